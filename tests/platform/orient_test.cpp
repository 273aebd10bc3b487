#include "platform/orient.h"

#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace tessaly {
namespace {

// A 3 × 2 picture whose cells are the letters a … f, row by row (a b c / d e f), as grey levels.
Bitmap Letters() {
  Bitmap b;
  b.SetSize(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t v = uint8_t('a' + y * 3 + x);
      SetPixelColor(b, x, y, RGB(v, v, v));
    }
  return b;
}

// The cells of a picture made from Letters(), row by row, rows separated by "/".
std::string Cells(const Bitmap& b) {
  std::string s;
  for (int y = 0; y < b.height(); ++y) {
    if (y) s += '/';
    for (int x = 0; x < b.width(); ++x) s += char(RedOf(PixelColor(b, x, y)));
  }
  return s;
}

TEST(OrientBitmap, EachOrientationComesOutUpright) {
  // How a viewer shows a picture stored as "abc/def" with each EXIF orientation.
  const char* expected[9] = {nullptr,  "abc/def",  "cba/fed",  "fed/cba", "def/abc",
                             "ad/be/cf", "da/eb/fc", "fc/eb/da", "cf/be/ad"};
  for (int v = 1; v <= 8; ++v) {
    Bitmap b = Letters();
    OrientBitmap(b, v);
    EXPECT_EQ(Cells(b), expected[v]) << "orientation " << v;
    EXPECT_EQ(b.format(), PixelFormat::pf24bit);
  }
  Bitmap out = Letters();
  OrientBitmap(out, 9);  // not an orientation: left alone
  EXPECT_EQ(Cells(out), "abc/def");
}

TEST(OrientBitmap, PaletteAndGreyPicturesKeepTheirFormat) {
  Bitmap grey = Letters();
  grey.SetPixelFormat(PixelFormat::pf8bit);
  const std::vector<Color> palette = grey.palette;
  Bitmap turned = grey;
  OrientBitmap(turned, 6);
  EXPECT_EQ(turned.format(), PixelFormat::pf8bit);
  EXPECT_EQ(turned.palette, palette);
  EXPECT_EQ(turned.width(), 2);
  EXPECT_EQ(PixelColor(turned, 1, 0), PixelColor(grey, 0, 0));  // the top-left went top-right
}

TEST(CombineOrientations, TheCombinationDoesBothInTurn) {
  const Bitmap start = test::MakePattern(5, 3);
  for (int first = 1; first <= 8; ++first)
    for (int second = 1; second <= 8; ++second) {
      Bitmap twice = start;
      OrientBitmap(twice, first);
      OrientBitmap(twice, second);
      Bitmap once = start;
      OrientBitmap(once, CombineOrientations(first, second));
      EXPECT_TRUE(test::SamePixels(once, twice)) << first << " then " << second;
    }
}

}  // namespace
}  // namespace tessaly
