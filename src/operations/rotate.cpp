#include "operations/rotate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "imaging/frame_file.h"
#include "imaging/image_file.h"
#include "imaging/jpeg_bands.h"
#include "imaging/lossless_turn.h"
#include "imaging/photo_data.h"
#include "operations/each_frame.h"
#include "platform/orient.h"

namespace tessaly {

namespace {

constexpr size_t kPixelBytes = 3;
// Rows made at a time: 64 output rows of a turned photo stay in the second-level cache while
// they are filled column by column and then encoded.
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

// Output rows [y0, y1) of a quarter turn, row y written at out[y - y0]. Output column x of a
// clockwise turn is source row H - 1 - x read from left to right (output row y takes source
// column y); of a counter-clockwise turn, source row x read from right to left (output row y
// takes source column W - 1 - y). The columns are filled from left to right, each from a run of
// consecutive source pixels, while the band's rows stay in the cache; pixels move as words whose
// fourth byte the next column overwrites, except where that byte lies past a row.
void QuarterTurnRows(const Bitmap& src, bool clockwise, int y0, int y1, uint8_t* const* out) {
  const int w = src.width(), h = src.height();
  const int count = y1 - y0;
  // The band's last source column when turning clockwise (its first otherwise) is the row's last
  // pixel when the band reaches the turned picture's last row (first row): read only its 3 bytes.
  const bool endsAtLastColumn = clockwise ? y1 == w : y0 == 0;
  for (int x = 0; x < h; ++x) {
    const uint8_t* row = src.ScanLine(clockwise ? h - 1 - x : x);
    const size_t at = size_t(x) * kPixelBytes;
    if (x == h - 1) {
      for (int k = 0; k < count; ++k) {
        const int c = clockwise ? y0 + k : w - 1 - y0 - k;
        CopyPixel(out[k] + at, row + size_t(c) * kPixelBytes);
      }
      continue;
    }
    if (clockwise) {
      const uint8_t* p = row + size_t(y0) * kPixelBytes;
      const int words = endsAtLastColumn ? count - 1 : count;
      int k = 0;
      for (; k < words; ++k, p += kPixelBytes) CopyWord(out[k] + at, p);
      if (k < count) CopyPixel(out[k] + at, p);
    } else {
      const uint8_t* p = row + size_t(w - 1 - y0) * kPixelBytes;
      int k = 0;
      if (endsAtLastColumn) CopyPixel(out[k++] + at, p), p -= kPixelBytes;
      for (; k < count; ++k, p -= kPixelBytes) CopyWord(out[k] + at, p);
    }
  }
}

// One row with its pixels in reverse order.
void ReverseRow(uint8_t* out, const uint8_t* in, int width) {
  const uint8_t* from = in + size_t(width - 1) * kPixelBytes;
  for (int x = 0; x < width; ++x, out += kPixelBytes, from -= kPixelBytes) CopyPixel(out, from);
}

// Output rows [y0, y1) of transform `index` of the 24-bit `src`, row y written at out[y - y0].
void TransformRows(const Bitmap& src, int index, int y0, int y1, uint8_t* const* out) {
  const int w = src.width(), h = src.height();
  const size_t bytes = size_t(w) * kPixelBytes;
  switch (index) {
    case kTurnLeft: QuarterTurnRows(src, /*clockwise=*/false, y0, y1, out); return;
    case kTurnRight: QuarterTurnRows(src, /*clockwise=*/true, y0, y1, out); return;
    case kTurnHalf:
      for (int y = y0; y < y1; ++y) ReverseRow(out[y - y0], src.ScanLine(h - 1 - y), w);
      return;
    case kFlipHorizontal:
      for (int y = y0; y < y1; ++y) ReverseRow(out[y - y0], src.ScanLine(y), w);
      return;
    case kFlipVertical:
      for (int y = y0; y < y1; ++y) std::memcpy(out[y - y0], src.ScanLine(h - 1 - y), bytes);
      return;
  }
}

bool IsQuarterTurn(int index) { return index == kTurnLeft || index == kTurnRight; }

// Output rows [y0, y1) of transform `index` of the 8-bit `src`, row y written at out[y - y0],
// each index written as lookup[index].
void TransformIndexRows(const Bitmap& src, int index, int y0, int y1, const uint8_t* lookup,
                        uint8_t* const* out) {
  const int w = src.width(), h = src.height();
  switch (index) {
    case kTurnLeft:
    case kTurnRight: {
      // Output column x is a source row; the band's rows stay in the cache while it is filled.
      const bool clockwise = index == kTurnRight;
      for (int x = 0; x < h; ++x) {
        const uint8_t* row = src.ScanLine(clockwise ? h - 1 - x : x);
        if (clockwise) {
          for (int y = y0; y < y1; ++y) out[y - y0][x] = lookup[row[y]];
        } else {
          for (int y = y0; y < y1; ++y) out[y - y0][x] = lookup[row[w - 1 - y]];
        }
      }
      return;
    }
    case kTurnHalf:
    case kFlipHorizontal:
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = src.ScanLine(index == kTurnHalf ? h - 1 - y : y);
        uint8_t* to = out[y - y0];
        for (int x = 0; x < w; ++x) to[x] = lookup[row[w - 1 - x]];
      }
      return;
    case kFlipVertical:
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = src.ScanLine(h - 1 - y);
        uint8_t* to = out[y - y0];
        for (int x = 0; x < w; ++x) to[x] = lookup[row[x]];
      }
      return;
  }
}

// What each index of an 8-bit palette picture becomes when the picture is turned as 24-bit
// colours: its colour, and the entry that colour finds on the picture's palette again.
struct IndexColours {
  Color colour[256];
  uint8_t entry[256];
};

IndexColours ColoursOfIndices(const Bitmap& picture) {
  // The 256 indices in a row of their own go through the very conversions the picture would.
  Bitmap row;
  row.SetPixelFormat(PixelFormat::pf8bit, picture.palette);
  row.SetSize(256, 1);
  for (int i = 0; i < 256; ++i) row.ScanLine(0)[i] = uint8_t(i);
  row.SetPixelFormat(PixelFormat::pf24bit);
  IndexColours colours;
  for (int i = 0; i < 256; ++i) colours.colour[i] = PixelColor(row, i, 0) & 0xFFFFFF;
  row.SetPixelFormat(PixelFormat::pf8bit, picture.palette);
  std::memcpy(colours.entry, row.ScanLine(0), 256);
  return colours;
}

// Which of the 256 indices `picture` (8-bit) uses.
std::array<bool, 256> UsedIndices(const Bitmap& picture) {
  std::array<bool, 256> used{};
  for (int y = 0; y < picture.height(); ++y) {
    const uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < picture.width(); ++x) used[row[x]] = true;
  }
  return used;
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
  const bool quarter = IsQuarterTurn(index);
  // Every pixel is written below, so the storage is reused without a fill.
  result.ResetForDecoding(PixelFormat::pf24bit);
  result.SetSizeForDecoding(quarter ? src->height() : src->width(), quarter ? src->width() : src->height());
  const int height = result.height();
  uint8_t* rows[kTile];
  for (int y0 = 0; y0 < height; y0 += kTile) {
    const int y1 = std::min(height, y0 + kTile);
    for (int y = y0; y < y1; ++y) rows[y - y0] = result.ScanLine(y);
    TransformRows(*src, index, y0, y1, rows);
  }
  // The pixels move unchanged: a transparent colour still names the clear ones.
  result.transparent = source.transparent;
  result.transparentColor = source.transparentColor;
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
      output().losslessJpegTurns && (ext == ".jpg" || ext == ".jpeg");
  if (lossless) {
    // The blocks of the file are moved where its size allows; else it is turned as decoded.
    if (params_.choose) current_ = params_.choose(current_, source);
    if (!Writes(current_)) return;
    if (SaveLosslessJpegTurn(source, OrientationOfTurn(current_), OutputPath(outputFolder, source, output()), output())) {
      return;
    }
  }
  bool asked = lossless;
  if (!lossless && params_.choose && HoldsFrames(OutputExt(source, output())) && HasSeveralFrames(source)) {
    // Asked once for the whole animation; every frame is turned as chosen.
    current_ = params_.choose(current_, source);
    asked = true;
    if (!Writes(current_)) return;
    chosenForFrames_ = true;
    const bool handled = HandleEachFrame(*this, source, outputFolder);
    chosenForFrames_ = false;
    if (handled) return;
  }
  if (!lossless && HandleEachFrame(*this, source, outputFolder)) return;
  if (TurnKeepingLayout(source, outputFolder, asked)) return;
  // The picture before gives its storage to this one; an extension no codec reads loads nothing.
  if (IsKnownExt(ExtractFileExt(source))) {
    // The JPEG, TIFF and GIF decoders write into the storage they are given; for the others the
    // picture before is given back first, so a worker never holds two pictures while it decodes.
    if (ext != ".jpg" && ext != ".jpeg" && ext != ".tif" && ext != ".tiff" && ext != ".gif") picture_.Clear();
    LoadBitmapByExt(source, picture_, output());
  } else {
    picture_ = Bitmap();
  }
  if (params_.choose && !asked) current_ = params_.choose(current_, source);
  if (TurnPaletteIndices(source, outputFolder)) return;
  // With the source's layout kept, a palette picture turned is written on its own palette again.
  const PixelFormat loadedFormat = picture_.format();
  if (output().keepLayout && HasPalette(loadedFormat)) palette_ = picture_.palette;
  if (!picture_.empty()) picture_.SetPixelFormat(PixelFormat::pf24bit);
  if (!picture_.empty() && Writes(current_) && IsJpegOutputExt(OutputExt(source, output()))) {
    WhitenTransparentColour(picture_);  // a JPEG holds no transparent colour
    TurnIntoJpeg(source, OutputPath(outputFolder, source, output()));
    return;
  }
  Transform(picture_, current_, result_);
  // No transform for the index (or nothing loaded): nothing is written, the entry still counts.
  if (result_.empty()) return;
  if (output().keepLayout && HasPalette(loadedFormat) && HoldsPalette(OutputExt(source, output()))) {
    BackOntoPalette(result_, loadedFormat, palette_);
  }
  SaveBitmapByExt(result_, OutputExt(source, output()), OutputPath(outputFolder, source, output()), source, output());
}

bool RotateJob::ApplyToPicture(Bitmap& picture, const std::string&) {
  if (params_.choose && !chosenForFrames_) return false;
  if (!picture.empty()) picture.SetPixelFormat(PixelFormat::pf24bit);
  Transform(picture, current_, result_);  // empty for an index without a transform
  std::swap(picture, result_);
  return true;
}

bool RotateJob::ApplyToRgba(std::vector<uint8_t>& rgba, int& width, int& height) {
  if (params_.choose && !chosenForFrames_) return false;
  if (!Writes(current_)) {
    rgba.clear();  // no transform for the index: nothing is written
    width = height = 0;
    return true;
  }
  OrientRgba(rgba, width, height, OrientationOfTurn(current_));
  return true;
}

bool RotateJob::TurnKeepingLayout(const std::string& source, const std::string& outputFolder,
                                  bool asked) {
  if (!output().keepLayout) return false;
  // A 16-bit picture keeps every sample; written in 8 bits, each is rounded.
  DeepPicture deep;
  if (LoadDeepByExt(source, deep, output())) {
    if (params_.choose && !asked) current_ = params_.choose(current_, source);
    if (!Writes(current_)) return true;  // no transform for the index: nothing is written
    OrientDeep(deep, OrientationOfTurn(current_));
    SaveDeepByExt(deep, OutputExt(source, output()), OutputPath(outputFolder, source, output()), source, output());
    return true;
  }
  if (!HoldsAlpha(OutputExt(source, output()))) return false;
  int width = 0, height = 0;
  if (!LoadRgbaByExt(source, rgba_, width, height, output())) return false;
  if (params_.choose && !asked) current_ = params_.choose(current_, source);
  if (!Writes(current_)) return true;  // no transform for the index: nothing is written
  OrientRgba(rgba_, width, height, OrientationOfTurn(current_));
  SaveRgbaByExt(width, height, rgba_, OutputExt(source, output()), OutputPath(outputFolder, source, output()), source, output());
  return true;
}

// The 24-bit path turns the colours and then either maps them back onto the source's palette
// (the layout kept) or gives them to the GIF encoder, which numbers the colours in the order
// they first appear. Both only look at each pixel's colour, so the same is done here once for
// each of the 256 indices and the indices are moved instead.
bool RotateJob::TurnPaletteIndices(const std::string& source, const std::string& outputFolder) {
  if (picture_.empty() || picture_.format() != PixelFormat::pf8bit || !Writes(current_)) return false;
  const std::string ext = OutputExt(source, output());
  const bool keepPalette = output().keepLayout && HoldsPalette(ext);
  if (!keepPalette && ext != ".gif") return false;
  const IndexColours colours = ColoursOfIndices(picture_);
  uint8_t lookup[256];
  std::vector<Color> palette;
  int transparentIndex = -1;
  if (keepPalette) {
    // Back onto the palette only when every colour is on it; the highest entry used ends it.
    const std::array<bool, 256> used = UsedIndices(picture_);
    std::vector<Color> entries;
    for (Color c : picture_.palette) entries.push_back(c & 0xFFFFFF);
    std::sort(entries.begin(), entries.end());
    int highest = 0;
    for (int i = 0; i < 256; ++i) {
      if (!used[size_t(i)]) continue;
      if (!std::binary_search(entries.begin(), entries.end(), colours.colour[i])) return false;
      highest = std::max(highest, int(colours.entry[i]));
    }
    std::memcpy(lookup, colours.entry, sizeof lookup);
    palette = picture_.palette;
    if (palette.size() > size_t(highest) + 1) palette.resize(size_t(highest) + 1);
  } else {
    for (int i = 0; i < 256; ++i) lookup[i] = uint8_t(i);  // numbered below, as they first appear
  }
  const bool quarter = IsQuarterTurn(current_);
  const int width = quarter ? picture_.height() : picture_.width();
  const int height = quarter ? picture_.width() : picture_.height();
  if (keepPalette) {
    result_.ResetForDecoding(PixelFormat::pf8bit);
    result_.SetSizeForDecoding(width, height);
  } else {
    indices_.resize(size_t(width) * size_t(height));
  }
  // The GIF encoder's numbering: a transparent pixel is keyed apart from every colour.
  const Color clearKey = picture_.transparentColor & 0xFFFFFF;
  int number[256];
  std::fill(std::begin(number), std::end(number), -1);
  std::vector<uint32_t> keys;
  auto numberOf = [&](uint8_t index) {
    if (number[index] >= 0) return number[index];
    const bool clear = picture_.transparent && colours.colour[index] == clearKey;
    const uint32_t key = clear ? 0x01000000u : colours.colour[index];
    const auto at = std::find(keys.begin(), keys.end(), key);
    if (at != keys.end()) return number[index] = int(at - keys.begin());
    keys.push_back(key);
    palette.push_back(clear ? clWhite : key);  // a transparent entry shows white
    if (clear) transparentIndex = int(keys.size()) - 1;
    return number[index] = int(keys.size()) - 1;
  };
  uint8_t* rows[kTile];
  for (int y0 = 0; y0 < height; y0 += kTile) {
    const int y1 = std::min(height, y0 + kTile);
    for (int y = y0; y < y1; ++y) {
      rows[y - y0] = keepPalette ? result_.ScanLine(y) : indices_.data() + size_t(y) * size_t(width);
    }
    TransformIndexRows(picture_, current_, y0, y1, lookup, rows);
    if (keepPalette) continue;
    for (int y = y0; y < y1; ++y)
      for (uint8_t* p = rows[y - y0]; p != rows[y - y0] + width; ++p) *p = uint8_t(numberOf(*p));
  }
  const std::string target = OutputPath(outputFolder, source, output());
  if (keepPalette) {
    result_.palette = std::move(palette);
    result_.transparent = picture_.transparent;
    result_.transparentColor = picture_.transparentColor;
    SaveBitmapByExt(result_, ext, target, source, output());
    return true;
  }
  // A GIF colour table holds 2, 4, 8 … 256 entries.
  size_t size = 2;
  while (size < palette.size()) size *= 2;
  palette.resize(size, clBlack);
  SaveGifIndicesFrom(width, height, palette, indices_, transparentIndex, target, source, output());
  return true;
}

// Every transform a job writes is the rotate tab's transform of that index, so the result can be
// made a band of rows at a time as the encoder takes them; the turned picture is never held.
void RotateJob::TurnIntoJpeg(const std::string& source, const std::string& target) {
  result_.Clear();  // a picture kept from a file written in another format
  const bool quarter = IsQuarterTurn(current_);
  const int width = quarter ? picture_.height() : picture_.width();
  const int height = quarter ? picture_.width() : picture_.height();
  const size_t rowBytes = size_t(width) * kPixelBytes;
  const size_t need = rowBytes * kTile;
  // A band kept from a much wider picture is given back rather than held.
  if (band_.size() > 2 * need) std::vector<uint8_t>().swap(band_);
  band_.resize(need);
  uint8_t* rows[kTile];
  for (int i = 0; i < kTile; ++i) rows[i] = band_.data() + size_t(i) * rowBytes;
  WriteJpegInBands(source, target, width, height, output().jpegQuality, output(),
                   [&](JpegRowWriter& writer) {
                     for (int y0 = 0; y0 < height; y0 += kTile) {
                       const int y1 = std::min(height, y0 + kTile);
                       TransformRows(picture_, current_, y0, y1, rows);
                       writer.WriteRows(rows, y1 - y0);
                     }
                   });
}

}  // namespace tessaly
