#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "platform/outline.h"
#include "support/support.h"

namespace tessaly {
namespace {

std::vector<uint8_t> Bytes(const Bitmap& b) { return {b.data(), b.data() + b.stride() * size_t(b.height())}; }

// The set of pixels whose colour differs between two pictures of one size.
std::set<std::pair<int, int>> Changed(const Bitmap& a, const Bitmap& b) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (PixelColor(a, x, y) != PixelColor(b, x, y)) out.insert({x, y});
  return out;
}

TEST(Outline, NotXorRedKeepsRedInvertsGreenAndBlue) {
  Bitmap b = test::MakePattern(6, 5);
  const Bitmap before = b;
  DrawOutlineRect(b, 1, 1, 4, 4);
  const Color was = PixelColor(before, 1, 1);
  EXPECT_EQ(PixelColor(b, 1, 1), RGB(RedOf(was), uint8_t(~GreenOf(was)), uint8_t(~BlueOf(was))));
}

TEST(Outline, HollowWithoutRightColumnAndBottomRow) {
  Bitmap white;
  white.SetSize(8, 7);
  Bitmap b = white;
  DrawOutlineRect(b, 5, 5, 1, 2);  // corners in any order
  std::set<std::pair<int, int>> want;
  for (int x = 1; x <= 4; ++x) want.insert({x, 2}), want.insert({x, 4});
  want.insert({1, 3});
  want.insert({4, 3});
  EXPECT_EQ(Changed(white, b), want);
  EXPECT_EQ(PixelColor(b, 1, 2), clRed);  // white under the pen turns red
}

TEST(Outline, ThinAndEmptyRectangles) {
  Bitmap white;
  white.SetSize(5, 5);
  Bitmap b = white;
  DrawOutlineRect(b, 2, 0, 3, 4);  // one column wide: each pixel once
  EXPECT_EQ(Changed(white, b), (std::set<std::pair<int, int>>{{2, 0}, {2, 1}, {2, 2}, {2, 3}}));
  Bitmap c = white;
  DrawOutlineRect(c, 2, 2, 2, 4);  // no width: nothing
  EXPECT_TRUE(Changed(white, c).empty());
}

TEST(Outline, ClippedToThePicture) {
  Bitmap white;
  white.SetSize(4, 4);
  Bitmap b = white;
  DrawOutlineRect(b, -2, 1, 10, 3);  // sides outside, top and bottom rows inside
  std::set<std::pair<int, int>> want;
  for (int x = 0; x < 4; ++x) want.insert({x, 1}), want.insert({x, 2});
  EXPECT_EQ(Changed(white, b), want);
  Bitmap far = white;
  DrawOutlineRect(far, 100, 100, -100, -100);  // encloses the picture: nothing visible
  EXPECT_TRUE(Changed(white, far).empty());
  Bitmap extreme = white;
  DrawOutlineRect(extreme, INT_MIN, INT_MIN, INT_MIN, INT_MAX);  // no width at the end of the range
  DrawOutlineRect(extreme, INT_MIN, 0, INT_MAX, 1);              // one row across everything
  std::set<std::pair<int, int>> row;
  for (int x = 0; x < 4; ++x) row.insert({x, 0});
  EXPECT_EQ(Changed(white, extreme), row);
}

TEST(Outline, DrawingTwiceRestoresEveryFormat) {
  for (PixelFormat f : {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit,
                        PixelFormat::pf15bit, PixelFormat::pf24bit, PixelFormat::pf32bit}) {
    Bitmap b = test::MakePattern(9, 7);
    b.SetPixelFormat(f);
    const auto before = Bytes(b);
    DrawOutlineRect(b, 7, 0, 1, 9);
    EXPECT_NE(Bytes(b), before) << int(f);
    DrawOutlineRect(b, 1, 9, 7, 0);
    EXPECT_EQ(Bytes(b), before) << int(f);
  }
}

}  // namespace
}  // namespace tessaly
