#include "operations/outline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imaging/image_file.h"
#include "imaging/jpeg_bands.h"
#include "imaging/photo_data.h"
#include "operations/colour.h"
#include "platform/errors.h"
#include "platform/kit_ops.h"
#include "platform/numbers.h"

namespace tessaly {

namespace {

// Tells content pixels from background pixels of one kit picture, rows from the top, and finds
// the first content pixel of a row segment from either end. Deep pictures are read straight from
// their rows with the kit's grey weights; runs of pixels byte-equal to a background pixel are
// skipped a block at a time (they have its grey value), so a uniform border costs little more
// than reading it. Palette pictures go through a table of their palette entries.
class ContentScanner {
 public:
  static constexpr int kBlock = 32;  // pixels compared at once against the background pattern

  // `sampleX`, `sampleY`: a pixel of the region to scan; when it is background, its bytes are the
  // pattern that whole blocks are compared with.
  ContentScanner(const KitImage& picture, const GreyBand& band, int sampleX, int sampleY)
      : picture_(picture), band_(band), bits_(picture.bitsPerPixel()) {
    if (bits_ == 24) {
      const uint8_t* sample = picture.Row(sampleY) + 3 * size_t(sampleX);
      if (!content(picture.Row(sampleY), sampleX)) {
        pattern_.resize(3 * kBlock);
        for (int i = 0; i < kBlock; ++i) std::memcpy(&pattern_[3 * size_t(i)], sample, 3);
      }
    } else {
      const std::vector<Color>& palette = picture.palette();
      for (int i = 0; i < 256; ++i) {
        const Color c = size_t(i) < palette.size() ? palette[size_t(i)] : clBlack;
        contentIndex_[i] = !band.contains(GreyOf(c));
      }
    }
  }

  bool content(const uint8_t* row, int x) const {
    if (bits_ == 24) {
      const uint8_t* p = row + 3 * size_t(x);
      return !band_.contains((117 * p[0] + 601 * p[1] + 306 * p[2]) >> 10);
    }
    if (bits_ == 8) return contentIndex_[row[x]];
    const unsigned bit = unsigned(x) * unsigned(bits_);
    const int index = (row[bit / 8] >> (8 - bits_ - int(bit % 8))) & ((1 << bits_) - 1);
    return contentIndex_[index];
  }

  // The first content pixel of row y in from … to (inclusive), or to + 1 when there is none.
  int firstFromLeft(int y, int from, int to) const {
    const uint8_t* row = picture_.Row(y);
    int x = from;
    if (!pattern_.empty()) {
      for (; x + kBlock - 1 <= to; x += kBlock) {
        if (std::memcmp(row + 3 * size_t(x), pattern_.data(), pattern_.size()) == 0) continue;
        for (int i = x; i < x + kBlock; ++i)
          if (content(row, i)) return i;
      }
    }
    for (; x <= to; ++x)
      if (content(row, x)) return x;
    return to + 1;
  }

  // The last content pixel of row y in from … to (inclusive), or from − 1 when there is none.
  int firstFromRight(int y, int from, int to) const {
    const uint8_t* row = picture_.Row(y);
    int x = to;
    if (!pattern_.empty()) {
      for (; x - kBlock + 1 >= from; x -= kBlock) {
        const int start = x - kBlock + 1;
        if (std::memcmp(row + 3 * size_t(start), pattern_.data(), pattern_.size()) == 0) continue;
        for (int i = x; i >= start; --i)
          if (content(row, i)) return i;
      }
    }
    for (; x >= from; --x)
      if (content(row, x)) return x;
    return from - 1;
  }

 private:
  const KitImage& picture_;
  GreyBand band_;
  int bits_;
  std::vector<uint8_t> pattern_;  // kBlock copies of a background pixel, or empty
  bool contentIndex_[256] = {};
};

// A whole number of the colour text: the integer rule of number fields, also with a bare "x" or
// "X" before hexadecimal digits.
bool TryColorNumber(const std::string& text, int& value) {
  std::string t = text;
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i < t.size() && (t[i] == 'x' || t[i] == 'X')) t.insert(i, "0");
  return TryStrToInt(t, value);
}

}  // namespace

GreyBand BackgroundBand(Color background) {
  // Extended precision throughout, with the factors as the nearest doubles: a grey (g, g, g)
  // gives g − 1, since the factors sum to slightly less than 1.
  const long double y = static_cast<long double>(0.299) * RedOf(background) +
                        static_cast<long double>(0.587) * GreenOf(background) +
                        static_cast<long double>(0.114) * BlueOf(background);
  const long double luma = std::trunc(y);
  const long double spread = luma * static_cast<long double>(0.03);
  return {int(std::trunc(luma - spread)), int(std::trunc(luma + spread))};
}

Color ParseOutlineColor(const std::string& text) {
  const std::string trimmed = Trim(text);
  std::string t = trimmed;
  // Only six digits after a lower-case "0x" count: the text is a colour of three bytes.
  if (t.size() >= 2 && t[0] == '0' && t[1] == 'x') t = "0x00" + t.substr(2, 6);
  Color value = 0;
  if (IdentToColor(t, value)) return value;
  int number = 0;
  if (!TryColorNumber(t, number)) throw ConversionError("'" + trimmed + "' is not a valid integer value");
  return Color(number);
}

std::optional<ContentBox> FindContentBox(const KitImage& picture, int margin, const GreyBand& band) {
  if (!picture.valid() || margin < 0) return std::nullopt;
  const int x0 = margin, x1 = picture.width() - 1 - margin;
  const int y0 = margin, y1 = picture.height() - 1 - margin;
  if (x0 > x1 || y0 > y1) return std::nullopt;
  // The first pixel the bottom scan reads: in a bordered picture, a pixel of the border.
  const ContentScanner scan(picture, band, x0, y1);

  ContentBox box;
  // Bottom: the last row with content. None there means none anywhere.
  int y = y1;
  while (y >= y0 && scan.firstFromLeft(y, x0, x1) > x1) --y;
  if (y < y0) return std::nullopt;
  box.bottom = y;
  // Top: the first row with content; the bottom row has some, so the scan ends there at the latest.
  y = y0;
  while (scan.firstFromLeft(y, x0, x1) > x1) ++y;
  box.top = y;
  // Left and right: the leftmost and rightmost content columns. Rows outside top … bottom hold no
  // content. Each row is read only up to the best column found so far: no further than a
  // column-by-column scan would read it, but in memory order.
  box.left = x1 + 1;
  for (y = box.top; y <= box.bottom && box.left > x0; ++y) {
    box.left = std::min(box.left, scan.firstFromLeft(y, x0, box.left - 1));
  }
  box.right = box.left;
  for (y = box.top; y <= box.bottom && box.right < x1; ++y) {
    box.right = std::max(box.right, scan.firstFromRight(y, box.right + 1, x1));
  }
  return box;
}

ContentBox ScaleBoxToPreview(const ContentBox& box, float scale, int shownWidth, int shownHeight) {
  const double s = scale;
  ContentBox shown;
  shown.left = std::min(int(std::trunc(box.left * s)), std::max(shownWidth - 1, 0));
  shown.top = std::min(int(std::trunc(box.top * s)), std::max(shownHeight - 1, 0));
  const int width = std::max(1, int(std::ceil(box.width() * s)));
  const int height = std::max(1, int(std::ceil(box.height() * s)));
  shown.right = std::min(shown.left + width, shownWidth) - 1;
  shown.bottom = std::min(shown.top + height, shownHeight) - 1;
  return shown;
}

Color PickColor(const Bitmap& picture, int x, int y) {
  if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height()) return 0xFFFFFFFF;
  return PixelColor(picture, x, y);
}

std::string PickedColorText(Color value) {
  std::string text = ColorToString(value);
  // "0x" + eight digits loses its two high digits: the field holds a colour of three bytes.
  if (text.rfind("0x", 0) == 0) text.erase(2, 2);
  return text;
}

void OutlineJob::HandleFile(const std::string& source, const std::string& outputFolder) {
  const int code = KitTypeByExt(LowerExt(source));
  result_.Empty();  // the source keeps its storage for the next decode
  if (!LoadKitPicture(source, code, source_, output())) {  // unreadable: counted, not written
    SkipQuietly("not written: " + source_.loadError());
    return;
  }
  // An extension that names no format: the content's own format, never an empty file.
  const int outputCode = KitTypeByExt(OutputExt(source, output()));
  const int writeCode = outputCode != kKitNone ? outputCode : source_.sourceType();
  const std::string target = OutputPath(outputFolder, source, output());
  const auto box = FindContentBox(source_, margin_, band_);
  if (box && SavedAsJpeg(writeCode) &&
      source_.pixels().format() == PixelFormat::pf24bit) {
    WriteBoxAsJpeg(source, target, *box);
    return;
  }
  if (box) {
    Crop(source_, result_, box->left, box->top, box->right + 1, box->bottom + 1);
  } else {
    result_ = source_;  // no content box: the picture stays whole
  }
  SaveKitPicture(result_, target, writeCode, source, output());
}

// The box's rows go to the encoder straight from the decoded picture, with no copy of the box:
// the file is the one its cut gives.
void OutlineJob::WriteBoxAsJpeg(const std::string& source, const std::string& target,
                                const ContentBox& box) const {
  const Bitmap& pixels = source_.pixels();
  const size_t left = size_t(box.left) * 3;
  WriteJpegInBands(source, target, box.width(), box.height(), output().jpegQuality, output(),
                   [&](JpegRowWriter& writer) {
                     constexpr int kRows = 16;
                     const uint8_t* rows[kRows];
                     for (int y0 = 0; y0 < box.height(); y0 += kRows) {
                       const int count = std::min(kRows, box.height() - y0);
                       for (int i = 0; i < count; ++i) rows[i] = pixels.ScanLine(box.top + y0 + i) + left;
                       writer.WriteRows(rows, count);
                     }
                   });
}

}  // namespace tessaly
