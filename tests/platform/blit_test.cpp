/*
 * Checks the three drawing operations, CopyRect, FillRect and DrawBitmap, for clipping, format
 * conversion, overlap and transparency. Targets are prepared in one known colour by Solid, so a
 * pixel that was wrongly written or wrongly skipped shows up as a colour difference. The clipping
 * cases are table-driven: CopyCase states the call and the block expected to arrive, and one
 * parameterised test compares the whole target with it.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/blit.h"
#include "support/support.h"

namespace tessaly {
namespace {

// Filling happens at 24 bits and the conversion follows, so the colour survives exactly only if
// the requested format can show it. RGB(0, 0, 128) at pf4bit does, being a standard colour.
Bitmap Solid(int w, int h, Color c, PixelFormat f = PixelFormat::pf24bit) {
  Bitmap b;
  b.SetSize(w, h);
  FillRect(b, Rect{0, 0, w, h}, c);
  b.SetPixelFormat(f);
  return b;
}

// The source rectangle excludes its right and bottom edges: {1, 1, 4, 3} is 3 wide and 2 high. A
// zero width or height in the expected block means the target must stay untouched.
struct CopyCase {
  const char* name;
  int dstX, dstY;
  Rect src;
  // The block of source pixels that must arrive, and where.
  int fromX, fromY, toX, toY, width, height;
};

class CopyRectClip : public testing::TestWithParam<CopyCase> {};

TEST_P(CopyRectClip, CopiesExactlyTheVisiblePart) {
  const CopyCase& c = GetParam();
  const Bitmap src = test::MakePattern(6, 5);
  Bitmap dst = Solid(7, 6, clWhite);
  CopyRect(dst, c.dstX, c.dstY, src, c.src);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x) {
      const bool copied = x >= c.toX && x < c.toX + c.width && y >= c.toY && y < c.toY + c.height;
      // Maps a target pixel back to its source. In negativeTarget, target (0, 0) expects source
      // (2, 1), since two columns and one row fall off the top-left.
      const Color want = copied ? PixelColor(src, x - c.toX + c.fromX, y - c.toY + c.fromY) : clWhite;
      ASSERT_EQ(PixelColor(dst, x, y), want) << x << "," << y;
    }
}

// In overTargetEdge, a 7 × 6 target has 2 columns and 2 rows left from (5, 4). In
// sourceBeyondPicture the rectangle starts one pixel outside, so source (0, 0) lands on (1, 1).
// The extreme cases have edge differences that do not fit in an int; in extremeRect source column
// 0 would land at 2147483648, far outside the target.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyRectClip,
    testing::Values(CopyCase{"inside", 1, 1, {1, 1, 4, 3}, 1, 1, 1, 1, 3, 2},
                    CopyCase{"overTargetEdge", 5, 4, {0, 0, 6, 5}, 0, 0, 5, 4, 2, 2},
                    CopyCase{"negativeTarget", -2, -1, {0, 0, 6, 5}, 2, 1, 0, 0, 4, 4},
                    CopyCase{"sourceBeyondPicture", 0, 0, {-1, -1, 9, 9}, 0, 0, 1, 1, 6, 5},
                    CopyCase{"emptyRect", 0, 0, {3, 3, 3, 5}, 0, 0, 0, 0, 0, 0},
                    CopyCase{"farAway", 100, 100, {0, 0, 6, 5}, 0, 0, 0, 0, 0, 0},
                    CopyCase{"extremeCoordinates", INT_MIN, INT_MAX, {INT_MAX - 1, 0, INT_MAX, 5}, 0, 0, 0, 0, 0, 0},
                    CopyCase{"extremeRect", 0, 0, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CopyRect, PaletteIndexesCopyExactlyAtSubByteOffsets) {
  Bitmap src = Solid(11, 2, clBlack, PixelFormat::pf1bit);
  for (int x = 0; x < 11; x += 3) SetPixelColor(src, x, 1, clWhite);
  Bitmap dst = Solid(13, 2, clWhite, PixelFormat::pf1bit);
  // Source bit 1 goes to target bit 3, so whole bytes cannot simply be copied; the bits must be
  // shifted, and target bits 0 to 2 kept.
  CopyRect(dst, 3, 0, src, Rect{1, 0, 11, 2});
  for (int x = 0; x < 13; ++x) {
    const Color want0 = x >= 3 ? clBlack : clWhite;
    // Target x shows source x - 2, so the white source pixels 3, 6 and 9 appear at 5, 8 and 11.
    const Color want1 = (x >= 3 && (x - 2) % 3 == 0) || x < 3 ? clWhite : clBlack;
    EXPECT_EQ(PixelColor(dst, x, 0), want0) << x;
    EXPECT_EQ(PixelColor(dst, x, 1), want1) << x;
  }
}

TEST(CopyRect, BetweenFormatsKeepsColoursTheTargetCanShow) {
  Bitmap src = Solid(4, 1, clRed);
  SetPixelColor(src, 1, 0, RGB(0, 0, 128));
  SetPixelColor(src, 2, 0, RGB(1, 2, 3));
  Bitmap dst = Solid(4, 1, clWhite, PixelFormat::pf4bit);
  CopyRect(dst, 0, 0, src, Rect{0, 0, 4, 1});
  EXPECT_EQ(dst.format(), PixelFormat::pf4bit);
  EXPECT_EQ(PixelColor(dst, 0, 0), clRed);
  EXPECT_EQ(PixelColor(dst, 1, 0), RGB(0, 0, 128));
  EXPECT_EQ(PixelColor(dst, 2, 0), clBlack);  // nearest standard colour

  Bitmap deep = Solid(4, 1, clBlack, PixelFormat::pf32bit);
  // The way back goes through the palette of dst: its indexes have to become colours again.
  CopyRect(deep, 0, 0, dst, Rect{0, 0, 4, 1});
  EXPECT_EQ(PixelColor(deep, 1, 0), RGB(0, 0, 128));
}

TEST(CopyRect, OverlappingCopyWithinOnePicture) {
  Bitmap b = test::MakePattern(5, 1);
  const Bitmap before = b;
  // Source columns 0 to 3 overlap target columns 1 to 4. A plain left-to-right copy would read
  // pixels it had just overwritten and smear column 0 over the row.
  CopyRect(b, 1, 0, b, Rect{0, 0, 4, 1});
  for (int x = 1; x < 5; ++x) EXPECT_EQ(PixelColor(b, x, 0), PixelColor(before, x - 1, 0));
}

TEST(FillRect, FillsClippedRectangleInEveryFormat) {
  for (PixelFormat f : {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit,
                        PixelFormat::pf15bit, PixelFormat::pf24bit, PixelFormat::pf32bit}) {
    Bitmap b = Solid(9, 4, clWhite, f);
    // Clipped to the 9 × 4 picture this leaves columns 0 to 4 and rows 1 to 3. At 1 and 4 bits the
    // right edge falls inside a byte whose other pixels must stay white.
    FillRect(b, Rect{-3, 1, 5, 10}, clBlack);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 9; ++x)
        ASSERT_EQ(PixelColor(b, x, y), (y >= 1 && x < 5) ? clBlack : clWhite) << int(f) << " " << x << "," << y;
  }
  Bitmap b = Solid(2, 2, clWhite);
  FillRect(b, Rect{0, 0, 2, 2}, kSystemColorBase | RGB(1, 2, 3));  // only the low bytes count
  EXPECT_EQ(PixelColor(b, 1, 1), RGB(1, 2, 3));
}

TEST(DrawBitmap, MasksTransparentColourAndClips) {
  Bitmap src = Solid(3, 2, clRed);
  SetPixelColor(src, 1, 0, RGB(0, 255, 0));
  src.transparent = true;
  src.transparentColor = RGB(0, 255, 0);
  Bitmap dst = Solid(4, 3, clWhite);
  // Just source columns 0 and 1 fit at x = 2. The green pixel (1, 0) would land on (3, 1), which
  // therefore keeps the target's white.
  DrawBitmap(dst, 2, 1, src);
  EXPECT_EQ(PixelColor(dst, 2, 1), clRed);
  EXPECT_EQ(PixelColor(dst, 3, 1), clWhite);  // transparent pixel left out
  EXPECT_EQ(PixelColor(dst, 3, 2), clRed);
  EXPECT_EQ(PixelColor(dst, 1, 1), clWhite);

  src.transparent = false;
  // With the flag off, the same green pixel is drawn like the others, although transparentColor is
  // still set.
  DrawBitmap(dst, -1, 0, src);
  EXPECT_EQ(PixelColor(dst, 0, 0), RGB(0, 255, 0));
  EXPECT_EQ(PixelColor(dst, 1, 1), clRed);
}

TEST(DrawBitmap, TransparencyDecidedOnSourceColoursAcrossFormats) {
  Bitmap src = Solid(2, 1, RGB(0, 0, 128), PixelFormat::pf4bit);
  SetPixelColor(src, 0, 0, clWhite);
  src.transparent = true;
  src.transparentColor = clWhite;
  // A black target tells a skipped white pixel from a drawn one, and differs from the navy pixel
  // that must arrive.
  Bitmap dst = Solid(2, 1, clBlack);
  DrawBitmap(dst, 0, 0, src);
  EXPECT_EQ(PixelColor(dst, 0, 0), clBlack);
  EXPECT_EQ(PixelColor(dst, 1, 0), RGB(0, 0, 128));
}

}  // namespace
}  // namespace tessaly
