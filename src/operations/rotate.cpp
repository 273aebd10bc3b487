#include "operations/rotate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imaging/image_file.h"
#include "imaging/lossless_turn.h"
#include "imaging/photo_data.h"

namespace tessaly {

namespace {

constexpr size_t kPixelBytes = 3;
// Side of the square tiles of a quarter turn: 64 source rows of 64 pixels read while 64 output
// rows are written stay in the first-level cache together.
constexpr int kTile = 64;

inline void CopyPixel(uint8_t* dst, const uint8_t* src) {
  dst[0] = src[0];
  dst[1] = src[1];
  dst[2] = src[2];
}

// Four bytes at once: the pixel and one byte beside it, which the caller makes sure is written
// again later with its own value.
inline void CopyWord(uint8_t* dst, const uint8_t* src) {
  uint32_t word;
  std::memcpy(&word, src, sizeof word);
  std::memcpy(dst, &word, sizeof word);
}

// Copies source column `offset` of `count` rows into consecutive output pixels from `out`
// upwards. All but the last pixel go as words whose fourth byte the next pixel overwrites; `wide`
// says that the byte after each source pixel may be read (not the picture's last column).
inline void ColumnUp(uint8_t* out, const uint8_t* const* rows, size_t offset, int count, bool wide) {
  int r = 0;
  if (wide) {
    for (; r < count - 1; ++r, out += kPixelBytes) CopyWord(out, rows[r] + offset);
  }
  for (; r < count; ++r, out += kPixelBytes) CopyPixel(out, rows[r] + offset);
}

// A quarter turn, walked tile by tile so that reads down a column do not miss the cache every
// time. Output row y of a counter-clockwise turn is source column W - 1 - y read downwards; of a
// clockwise turn, source column y read upwards (source row r lands in output column H - 1 - r).
// For the clockwise turn a band's rows are listed bottom row first, so both turns write every
// output row from left to right.
void QuarterTurn(const Bitmap& src, Bitmap& dst, bool clockwise) {
  const int w = src.width(), h = src.height();
  const uint8_t* rows[kTile];
  for (int r0 = 0; r0 < h; r0 += kTile) {
    const int r1 = std::min(h, r0 + kTile);
    for (int r = r0; r < r1; ++r) rows[clockwise ? r1 - 1 - r : r - r0] = src.ScanLine(r);
    // Where this band's run starts in an output row.
    const size_t runStart = size_t(clockwise ? h - r1 : r0) * kPixelBytes;
    for (int c0 = 0; c0 < w; c0 += kTile) {
      const int c1 = std::min(w, c0 + kTile);
      for (int c = c0; c < c1; ++c) {
        uint8_t* out = dst.ScanLine(clockwise ? c : w - 1 - c) + runStart;
        ColumnUp(out, rows, size_t(c) * kPixelBytes, r1 - r0, c < w - 1);
      }
    }
  }
}

// One row with its pixels in reverse order.
void ReverseRow(uint8_t* out, const uint8_t* in, int width) {
  const uint8_t* from = in + size_t(width - 1) * kPixelBytes;
  for (int x = 0; x < width; ++x, out += kPixelBytes, from -= kPixelBytes) CopyPixel(out, from);
}

void TurnHalf(const Bitmap& src, Bitmap& dst) {
  const int w = src.width(), h = src.height();
  for (int y = 0; y < h; ++y) ReverseRow(dst.ScanLine(y), src.ScanLine(h - 1 - y), w);
}

void FlipHorizontal(const Bitmap& src, Bitmap& dst) {
  for (int y = 0; y < src.height(); ++y) ReverseRow(dst.ScanLine(y), src.ScanLine(y), src.width());
}

void FlipVertical(const Bitmap& src, Bitmap& dst) {
  const int h = src.height();
  const size_t bytes = size_t(src.width()) * kPixelBytes;
  for (int y = 0; y < h; ++y) std::memcpy(dst.ScanLine(y), src.ScanLine(h - 1 - y), bytes);
}

}  // namespace

void TransformPictureInto(const Bitmap& source, int index, Bitmap& result) {
  if (index < 0 || index >= kTransformCount || source.empty()) {
    result = Bitmap();
    return;
  }
  // The copies below move 24-bit pixels; other formats are turned as their 24-bit colours.
  Bitmap converted;
  const Bitmap* src = &source;
  if (source.format() != PixelFormat::pf24bit) {
    converted = source;
    converted.SetPixelFormat(PixelFormat::pf24bit);
    src = &converted;
  }
  const bool quarter = index == kTurnLeft || index == kTurnRight;
  // Every pixel is written below, so the storage is reused without a fill.
  result.ResetForDecoding(PixelFormat::pf24bit);
  result.SetSizeForDecoding(quarter ? src->height() : src->width(), quarter ? src->width() : src->height());
  switch (index) {
    case kTurnLeft: QuarterTurn(*src, result, /*clockwise=*/false); break;
    case kTurnRight: QuarterTurn(*src, result, /*clockwise=*/true); break;
    case kTurnHalf: TurnHalf(*src, result); break;
    case kFlipHorizontal: FlipHorizontal(*src, result); break;
    case kFlipVertical: FlipVertical(*src, result); break;
  }
}

Bitmap TransformPicture(const Bitmap& source, int index) {
  Bitmap result;
  TransformPictureInto(source, index, result);
  return result;
}

void RotateJob::Transform(const Bitmap& picture, int index, Bitmap& result) const {
  TransformPictureInto(picture, index, result);
}

bool RotateJob::Writes(int index) const { return OrientationOfTurn(index) != 0; }

void RotateJob::HandleFile(const std::string& source, const std::string& outputFolder) {
  const std::string ext = LowerExt(source);
  const bool lossless =
      ActiveOutputOptions().losslessJpegTurns && (ext == ".jpg" || ext == ".jpeg");
  if (lossless) {
    // The blocks of the file are moved where its size allows; else it is turned as decoded.
    if (params_.choose) current_ = params_.choose(current_, source);
    if (!Writes(current_)) return;
    if (SaveLosslessJpegTurn(source, OrientationOfTurn(current_), OutputPath(outputFolder, source))) {
      return;
    }
  }
  // The picture before gives its storage to this one; an extension no codec reads loads nothing.
  if (IsKnownExt(ExtractFileExt(source))) {
    // Only the JPEG decoder writes into the storage it is given; for the others the picture
    // before is given back first, so a worker never holds two pictures while it decodes.
    if (ext != ".jpg" && ext != ".jpeg") picture_.Clear();
    LoadBitmapByExt(source, picture_);
  } else {
    picture_ = Bitmap();
  }
  if (!picture_.empty()) picture_.SetPixelFormat(PixelFormat::pf24bit);
  if (params_.choose && !lossless) current_ = params_.choose(current_, source);
  Transform(picture_, current_, result_);
  // No transform for the index (or nothing loaded): nothing is written, the entry still counts.
  if (result_.empty()) return;
  SaveBitmapByExt(result_, OutputExt(source), OutputPath(outputFolder, source), source);
}

}  // namespace tessaly
