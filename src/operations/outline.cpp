#include "operations/outline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imaging/image_file.h"
#include "operations/colour.h"
#include "platform/errors.h"
#include "platform/kit_ops.h"
#include "platform/numbers.h"

namespace tessaly {

namespace {

// The grey values of a kit picture, rows from the top. Deep pictures are read straight from their
// rows with the kit's weights; palette pictures through their palette colours.
class GreyReader {
 public:
  explicit GreyReader(const KitImage& picture) : picture_(picture), deep_(picture.bitsPerPixel() == 24) {}
  int at(int x, int y) const {
    if (deep_) {
      const uint8_t* p = picture_.Row(y) + 3 * size_t(x);
      return (117 * p[0] + 601 * p[1] + 306 * p[2]) >> 10;
    }
    return GreyOf(picture_.PixelColor(x, y));
  }

 private:
  const KitImage& picture_;
  bool deep_;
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
  const GreyReader grey(picture);
  auto content = [&](int x, int y) { return !band.contains(grey.at(x, y)); };

  ContentBox box;
  // Bottom: the last row with content. None there means none anywhere.
  bool found = false;
  for (int y = y1; y >= y0 && !found; --y) {
    for (int x = x0; x <= x1; ++x) {
      if (content(x, y)) {
        box.bottom = y;
        found = true;
        break;
      }
    }
  }
  if (!found) return std::nullopt;
  // Top: the first row with content; the bottom row has some, so the scan ends there at the latest.
  found = false;
  for (int y = y0; y <= box.bottom && !found; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (content(x, y)) {
        box.top = y;
        found = true;
        break;
      }
    }
  }
  // Left and right: column by column. Rows outside top … bottom hold no content, so the columns
  // are read only between them.
  found = false;
  for (int x = x0; x <= x1 && !found; ++x) {
    for (int y = box.top; y <= box.bottom; ++y) {
      if (content(x, y)) {
        box.left = x;
        found = true;
        break;
      }
    }
  }
  found = false;
  for (int x = x1; x >= box.left && !found; --x) {
    for (int y = box.top; y <= box.bottom; ++y) {
      if (content(x, y)) {
        box.right = x;
        found = true;
        break;
      }
    }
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
  source_.Empty();
  result_.Empty();
  if (!source_.Load(source, code)) return;  // unreadable: counted, not written
  if (const auto box = FindContentBox(source_, margin_, band_)) {
    Crop(source_, result_, box->left, box->top, box->right + 1, box->bottom + 1);
  } else {
    result_ = source_;  // no content box: the picture stays whole
  }
  // An extension that names no format: the content's own format, never an empty file.
  const int writeCode = code != kKitNone ? code : source_.sourceType();
  result_.Save(OutputPath(outputFolder, source), writeCode);
}

}  // namespace tessaly
