/*
 * Checks the operations that change whole KitImages (paste, crop, rotate) and the grey values read
 * from them. The tests paint tiny pictures through SetPixel or Solid, run one operation and
 * compare single pixels with values worked out by hand. Paste and Rotate change their first
 * argument in place, while Crop fills a separate result and returns false when nothing is left to
 * copy. Two row orders meet here: pixel access and GreyRow count from the top, GreyValue from the
 * bottom.
 */
#include "platform/kit_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/support.h"

namespace tessaly {
namespace {

// Writes three bytes in blue, green, red order, so the picture must be 24 bits deep and (x, y)
// inside it. On a palette picture the same bytes would land on indexes.
void SetPixel(KitImage& p, int x, int y, Color c) {
  uint8_t* q = p.Row(y) + 3 * x;
  q[0] = BlueOf(c), q[1] = GreenOf(c), q[2] = RedOf(c);
}

// Paints every pixel, so the tests do not depend on what Create leaves in a new picture.
KitImage Solid(int w, int h, Color c) {
  KitImage p = KitImage::Create(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) SetPixel(p, x, y, c);
  return p;
}

KitImage Pattern(int w, int h) { return KitImage::FromBitmap(test::MakePattern(w, h)); }

// ---- paste ----

TEST(PasteTest, ChannelsBlendByTheWatermarkAlpha) {
  const Color under = RGB(200, 100, 0), over = RGB(0, 50, 255);
  // Results are truncated, not rounded: at alpha 1 green is (100·254 + 50·1) div 255 = 25450 div
  // 255 = 99, although the exact value is 99.8.
  const struct { uint8_t a; Color expected; } cases[] = {
      {255, RGB(0, 50, 255)},  // opaque replaces
      {0, RGB(200, 100, 0)},   // alpha 0 leaves the picture
      // (200·127 + 0·128) div 255 = 99; (100·127 + 50·128) div 255 = 74; (255·128) div 255 = 128
      {128, RGB(99, 74, 128)},
      {1, RGB(199, 99, 1)},
  };
  for (const auto& c : cases) {
    KitImage picture = Solid(1, 1, under);
    KitImage mark = Solid(1, 1, over);
    mark.AddAlpha(c.a);
    PasteWithAlpha(picture, mark, 0, 0);
    EXPECT_EQ(picture.PixelColor(0, 0), c.expected) << int(c.a);
    EXPECT_FALSE(picture.hasAlpha()) << "the picture gains no alpha";
  }
}

// Pasted over pixels that are not opaque, the watermark follows the "over" rule: over alpha 0 it
// shows as it is, with its own alpha; opaque pixels blend as above and stay opaque.
TEST(PasteTest, PixelsThatAreNotOpaqueTakeTheWatermarkOverThem) {
  const Color under = RGB(200, 100, 0), over = RGB(0, 50, 255);
  // A markAlpha of -1 means no alpha plane at all. Mixing over a partly transparent pixel rounds
  // to the nearest value: in the 128 over 128 row red is 25400/382 = 66.49 and green 25450/382 =
  // 66.62, giving 66 and 67. The opaque row keeps the truncating blend, where red 25400/255 = 99.6
  // gives 99. One formula for both would break a row. With both alphas 0 the weights add up to 0,
  // and the pixel stays as it was.
  const struct { uint8_t pictureAlpha; int markAlpha; Color expected; uint8_t alphaAfter; } cases[] = {
      {0, -1, RGB(0, 50, 255), 255},  // a watermark without alpha
      {0, 255, RGB(0, 50, 255), 255},
      {0, 128, RGB(0, 50, 255), 128},
      {0, 0, RGB(200, 100, 0), 0},
      // 128 + 128·127/255 = 191.75; red (0·128·255 + 200·128·127) / (128·255 + 128·127) = 66.5
      {128, 128, RGB(66, 67, 170), 192},
      {64, 255, RGB(0, 50, 255), 255},
      {255, 128, RGB(99, 74, 128), 255},
  };
  for (const auto& c : cases)
    for (bool palette : {false, true}) {
      // Made anew in each pass because the paste changes it in place.
      KitImage picture = Solid(1, 1, under);
      picture.AddAlpha(c.pictureAlpha);
      // A palette watermark takes the general path; its one entry is the same colour.
      KitImage mark = palette ? KitImage::Create(1, 1, 8, {over}) : Solid(1, 1, over);
      if (c.markAlpha >= 0) mark.AddAlpha(uint8_t(c.markAlpha));
      PasteWithAlpha(picture, mark, 0, 0);
      EXPECT_EQ(picture.PixelColor(0, 0), c.expected) << int(c.pictureAlpha) << " " << c.markAlpha;
      EXPECT_EQ(picture.PixelAlpha(0, 0), c.alphaAfter) << int(c.pictureAlpha) << " " << c.markAlpha;
    }
}

TEST(PasteTest, TransparentColourPixelsLeaveThePicture) {
  KitImage picture = Solid(2, 1, clWhite);
  KitImage mark = Solid(2, 1, RGB(1, 2, 3));
  SetPixel(mark, 1, 0, RGB(9, 9, 9));
  // This watermark has no alpha plane, so the colour match alone keeps pixel 0 out.
  mark.transparent = true;
  mark.transparentColor = RGB(1, 2, 3);
  PasteWithAlpha(picture, mark, 0, 0);
  EXPECT_EQ(picture.PixelColor(0, 0), clWhite);
  EXPECT_EQ(picture.PixelColor(1, 0), RGB(9, 9, 9));
}

// A 2 × 2 opaque watermark on a 4 × 3 picture: which pixels change at each edge.
TEST(PasteTest, ClippedAtEveryEdge) {
  // changed counts the black pixels and firstX, firstY is the first one in reading order, or -1,
  // -1 if there is none. At (3, 0) the mark's left column lands on column 3 in rows 0 and 1, so 2
  // pixels change. At (-1, -1) just the mark's pixel (1, 1) arrives, at (0, 0). The INT32 limits
  // check that clipping survives offsets where adding the mark's size would overflow an int.
  const struct { int left, top; int changed; int firstX, firstY; } cases[] = {
      {0, 0, 4, 0, 0},   {1, 1, 4, 1, 1},   {-1, 0, 2, 0, 0},  {0, -1, 2, 0, 0},
      {3, 0, 2, 3, 0},   {0, 2, 2, 0, 2},   {3, 2, 1, 3, 2},   {-1, -1, 1, 0, 0},
      {4, 0, 0, -1, -1}, {0, 3, 0, -1, -1}, {-2, 0, 0, -1, -1}, {0, -2, 0, -1, -1},
      {INT32_MIN, 0, 0, -1, -1}, {0, INT32_MIN, 0, -1, -1}, {INT32_MAX, INT32_MAX, 0, -1, -1},
  };
  for (const auto& c : cases) {
    KitImage picture = Solid(4, 3, clWhite);
    const KitImage mark = Solid(2, 2, clBlack);
    PasteWithAlpha(picture, mark, c.left, c.top);
    int changed = 0, fx = -1, fy = -1;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        if (picture.PixelColor(x, y) == clBlack) {
          if (changed++ == 0) fx = x, fy = y;
          // 2LL makes the sum 64-bit, so the check itself cannot overflow for offsets near
          // INT32_MAX.
          EXPECT_TRUE(x >= c.left && x < c.left + 2LL && y >= c.top && y < c.top + 2LL);
        }
    EXPECT_EQ(changed, c.changed) << c.left << "," << c.top;
    EXPECT_EQ(fx, c.firstX);
    EXPECT_EQ(fy, c.firstY);
  }
}

TEST(PasteTest, WatermarkPixelsLandAtTheirOffset) {
  KitImage picture = Solid(6, 5, clWhite);
  const KitImage mark = Pattern(3, 2);
  // The mark covers x 2 to 4 and y 3 to 4, touching the bottom edge; the pixel just left of it is
  // checked to be untouched.
  PasteWithAlpha(picture, mark, 2, 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(picture.PixelColor(2 + x, 3 + y), mark.PixelColor(x, y));
  EXPECT_EQ(picture.PixelColor(1, 3), clWhite);
}

TEST(PasteTest, PalettePicturesReceiveTheNearestEntry) {
  const std::vector<Color> palette = {clBlack, clWhite, RGB(0, 0, 200)};
  KitImage picture = KitImage::Create(2, 1, 8, palette);
  // Of the three entries (0, 0, 200) is nearest to this colour, with differences of 10, 10 and 50.
  KitImage mark = Solid(2, 1, RGB(10, 10, 250));
  mark.AddAlpha(255);
  mark.AlphaRow(0)[1] = 0;
  PasteWithAlpha(picture, mark, 0, 0);
  EXPECT_EQ(picture.bitsPerPixel(), 8);
  EXPECT_EQ(picture.PixelColor(0, 0), RGB(0, 0, 200));
  // Alpha 0 leaves the pixel as Create made it. Nothing has written to it, so the expectation
  // rests on a new picture starting out on its white entry, here index 1 and not index 0.
  EXPECT_EQ(picture.PixelColor(1, 0), clWhite);
  // A palette watermark is read through its palette.
  KitImage paletteMark = KitImage::Create(1, 1, 1, {clBlack, RGB(0, 0, 210)});
  // The leftmost pixel of a 1-bit row sits in the highest bit.
  paletteMark.Row(0)[0] = 0x80;  // index 1
  KitImage target = Solid(1, 1, clWhite);
  PasteWithAlpha(target, paletteMark, 0, 0);
  EXPECT_EQ(target.PixelColor(0, 0), RGB(0, 0, 210));
}

// ---- crop ----

TEST(CropTest, BoundsAreClampedAndRightBottomExclusive) {
  // The last four fields are the source area expected in the result. {5, 3, 100, 100} is clamped
  // to right 7 and bottom 5, leaving 2 × 2. {-5, -5, 0, 0} is clamped to an empty area and
  // refused. In the last row r - l does not fit an int, so the bounds have to be clamped before a
  // width is taken.
  const struct { int l, t, r, b; bool ok; int x, y, w, h; } cases[] = {
      {1, 1, 4, 3, true, 1, 1, 3, 2},   {0, 0, 7, 5, true, 0, 0, 7, 5},
      {-3, -2, 2, 2, true, 0, 0, 2, 2}, {5, 3, 100, 100, true, 5, 3, 2, 2},
      {6, 4, 7, 5, true, 6, 4, 1, 1},   {3, 1, 3, 4, false, 0, 0, 0, 0},
      {4, 1, 2, 4, false, 0, 0, 0, 0},  {7, 0, 9, 5, false, 0, 0, 0, 0},
      {0, 5, 7, 9, false, 0, 0, 0, 0},  {-5, -5, 0, 0, false, 0, 0, 0, 0},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, true, 0, 0, 7, 5},
  };
  const KitImage source = Pattern(7, 5);
  for (const auto& c : cases) {
    // A 1 × 1 picture that shows whether a refused crop touched the result.
    KitImage result = Solid(1, 1, RGB(1, 2, 3));
    EXPECT_EQ(Crop(source, result, c.l, c.t, c.r, c.b), c.ok) << c.l << "," << c.t;
    if (!c.ok) {
      EXPECT_EQ(result.width(), 1) << "a refused crop leaves the result alone";
      continue;
    }
    ASSERT_EQ(result.width(), c.w);
    ASSERT_EQ(result.height(), c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        EXPECT_EQ(result.PixelColor(x, y), source.PixelColor(c.x + x, c.y + y));
  }
}

TEST(CropTest, KeepsDepthPaletteAlphaAndTransparency) {
  for (int bits : {1, 4, 8}) {
    std::vector<Color> palette;
    // i * 17 wraps beyond entry 15, so entry 16 has red 16; green equals i and keeps all 256
    // entries distinct.
    for (int i = 0; i < (1 << bits); ++i) palette.push_back(RGB(uint8_t(i * 17), uint8_t(i), 7));
    KitImage source = KitImage::Create(11, 3, bits, palette);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 11; ++x) {
        // Shifting the pattern by 3 per row makes a crop that starts on the wrong row show up.
        const int index = (x + 3 * y) % (1 << bits);
        uint8_t* row = source.Row(y);
        // Pixels fill a byte from its high bits down. At 4 bits x = 3 starts at bit 12, giving
        // byte 1 and shift 8 - 4 - 4 = 0, the low half. At 1 bit x = 3 gives byte 0 and shift 4.
        const int shift = bits == 8 ? 0 : 8 - bits - (x * bits) % 8;
        // Clears this pixel's bits before setting them, leaving its neighbours in the byte alone.
        row[x * bits / 8] = uint8_t((row[x * bits / 8] & ~(((1 << bits) - 1) << shift)) | (index << shift));
      }
    source.AddAlpha(77);
    source.transparent = true;
    source.transparentColor = palette[1];
    KitImage result;
    ASSERT_TRUE(Crop(source, result, 3, 1, 10, 3));  // an odd start inside a byte
    EXPECT_EQ(result.bitsPerPixel(), bits);
    EXPECT_EQ(result.palette(), source.palette());
    EXPECT_TRUE(result.hasAlpha());
    EXPECT_EQ(result.PixelAlpha(0, 0), 77);
    EXPECT_TRUE(result.transparent);
    EXPECT_EQ(result.transparentColor, palette[1]);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 7; ++x) EXPECT_EQ(result.PixelColor(x, y), source.PixelColor(3 + x, 1 + y)) << bits;
  }
}

TEST(CropTest, ResultMayBeTheSource) {
  KitImage p = Pattern(5, 4);
  // Read before the crop, because afterwards p holds the smaller picture.
  const Color kept = p.PixelColor(2, 1);
  ASSERT_TRUE(Crop(p, p, 2, 1, 4, 3));
  EXPECT_EQ(p.width(), 2);
  EXPECT_EQ(p.PixelColor(0, 0), kept);
}

// ---- rotate ----

TEST(RotateTest, ResultTakesTheTurnedBoundingBox) {
  // Sizes are rounded to the nearest pixel. For 15 degrees the width is 100·cos 15 + 50·sin 15 =
  // 96.6 + 12.9 = 109.5, so 110, and the height is 50·cos 15 + 100·sin 15 = 48.3 + 25.9 = 74.2, so
  // 74. 375 degrees must match 15.
  const struct { int w, h; double degrees; int ow, oh; } cases[] = {
      {100, 50, 15, 110, 74},  {100, 50, -15, 110, 74}, {100, 50, 90, 50, 100},
      {100, 50, 180, 100, 50}, {100, 50, 270, 50, 100}, {100, 50, -90, 50, 100},
      {100, 50, 0, 100, 50},   {100, 50, 360, 100, 50}, {100, 50, 45, 106, 106},
      {1, 1, 30, 1, 1},        {3, 2, 89.99, 2, 3},     {100, 50, 375, 110, 74},
      {100, 50, 1e300, 100, 50},
  };
  for (const auto& c : cases) {
    int ow = 0, oh = 0;
    // RotatedSize and Rotate are held to the same numbers, so a caller can rely on the size before
    // turning the picture.
    RotatedSize(c.w, c.h, c.degrees, ow, oh);
    EXPECT_EQ(ow, c.ow) << c.degrees;
    EXPECT_EQ(oh, c.oh) << c.degrees;
    KitImage p = Solid(c.w, c.h, RGB(10, 20, 30));
    Rotate(p, c.degrees);
    EXPECT_EQ(p.width(), c.ow) << c.degrees;
    EXPECT_EQ(p.height(), c.oh) << c.degrees;
  }
}

// Quarter turns are exact copies: clockwise takes (x, y) from (y, H − 1 − x).
TEST(RotateTest, RightAnglesAreExactCopies) {
  const KitImage source = Pattern(3, 2);
  // 90.001 and -0.004 are near enough to a right angle to count as one, so they too must copy
  // pixels without mixing.
  const struct { double degrees; int quarters; } cases[] = {
      {90, 1}, {180, 2}, {270, 3}, {-90, 3}, {450, 1}, {0, 0}, {90.001, 1}, {-0.004, 0}};
  for (const auto& c : cases) {
    KitImage p = source;
    Rotate(p, c.degrees);
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x) {
        int sx = x, sy = y;
        // The source is 3 × 2, so H − 1 is 1 and W − 1 is 2. A clockwise quarter takes result
        // pixel (0, 0) from the source's bottom-left pixel (0, 1).
        if (c.quarters == 1) sx = y, sy = 1 - x;
        if (c.quarters == 2) sx = 2 - x, sy = 1 - y;
        if (c.quarters == 3) sx = 2 - y, sy = x;
        EXPECT_EQ(p.PixelColor(x, y), source.PixelColor(sx, sy)) << c.degrees << " " << x << "," << y;
      }
  }
  KitImage four = Pattern(5, 3);
  // Four quarter turns lead back to the start, so size and pixels must equal the original.
  for (int i = 0; i < 4; ++i) Rotate(four, 90);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(four.PixelColor(x, y), Pattern(5, 3).PixelColor(x, y));
}

TEST(RotateTest, FifteenDegreesHasWhiteCornersAndKeepsTheInside) {
  KitImage p = Solid(100, 50, RGB(40, 80, 120));
  Rotate(p, 15);
  ASSERT_EQ(p.width(), 110);
  ASSERT_EQ(p.height(), 74);
  for (auto [x, y] : {std::pair{0, 0}, {109, 0}, {0, 73}, {109, 73}})
    EXPECT_EQ(p.PixelColor(x, y), clWhite) << x << "," << y;
  // Mixing equal colours must return that colour, so rounding drift in the resampling would show
  // here.
  EXPECT_EQ(p.PixelColor(55, 37), RGB(40, 80, 120)) << "a uniform inside stays exact";
  EXPECT_EQ(p.bitsPerPixel(), 24);
}

// Positive angles turn clockwise on the screen: a mark right of the centre moves down.
TEST(RotateTest, PositiveAnglesTurnClockwise) {
  for (double degrees : {15.0, 90.0, -15.0}) {
    KitImage p = Solid(41, 41, clWhite);
    // The mark is centred on (35, 20), 15 pixels right of the picture's centre at (20, 20), so it
    // starts at angle 0.
    for (int y = 19; y <= 21; ++y)
      for (int x = 34; x <= 36; ++x) SetPixel(p, x, y, clBlack);
    Rotate(p, degrees);
    // The centroid of the dark pixels.
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x) {
        // White weighs 0 and softened edge pixels count in part, which lets the centroid fall
        // between pixels.
        const double weight = 255 - GreyOf(p.PixelColor(x, y));
        sx += weight * x, sy += weight * y, n += weight;
      }
    // The centre is in pixel indexes: 41 / 2 - 0.5 = 20. As y grows downwards, atan2 gives
    // positive angles for clockwise turns.
    const double cx = p.width() / 2.0 - 0.5, cy = p.height() / 2.0 - 0.5;
    const double angle = std::atan2(sy / n - cy, sx / n - cx) * 180.0 / 3.14159265358979;
    EXPECT_NEAR(angle, degrees, 1.0) << degrees;
  }
}

TEST(RotateTest, PalettePicturesTurnInColour) {
  KitImage p = KitImage::Create(4, 2, 8, {clBlack, RGB(0, 200, 0)});
  // Sets each index to 0 explicitly, four bytes a row at 8 bits, because a new picture need not
  // start on entry 0.
  for (int y = 0; y < 2; ++y) std::fill(p.Row(y), p.Row(y) + 4, uint8_t(0));
  p.Row(0)[0] = 1;
  Rotate(p, 90);
  EXPECT_EQ(p.bitsPerPixel(), 24);
  EXPECT_EQ(p.PixelColor(1, 0), RGB(0, 200, 0));  // (x, y) from (y, H − 1 − x) = (0, 0)
  EXPECT_EQ(p.PixelColor(0, 0), clBlack);
}

TEST(RotateTest, AnAlphaPlaneTurnsAlongWithOpaqueOutside) {
  for (double degrees : {15.0, 90.0}) {
    KitImage p = Solid(30, 20, RGB(5, 6, 7));
    p.AddAlpha(100);
    Rotate(p, degrees);
    ASSERT_TRUE(p.hasAlpha());
    EXPECT_EQ(p.PixelAlpha(p.width() / 2, p.height() / 2), 100) << degrees;
    // A quarter turn fills its bounding box exactly, so there is an outside to check at 15 degrees
    // but not at 90.
    if (degrees == 15.0) {
      EXPECT_EQ(p.PixelAlpha(0, 0), 255) << "outside counts as opaque white";
    }
  }
}

TEST(RotateTest, AnInvalidPictureStaysInvalid) {
  KitImage p;
  Rotate(p, 15);
  EXPECT_FALSE(p.valid());
}

// ---- grey values ----

TEST(GreyTest, WeightedSumShiftedByTen) {
  // The primaries give 76 + 149 + 29 = 254, yet white gives 255, so the shift has to come after
  // the channels are added. Equal channels must return their own value.
  const struct { Color c; int grey; } cases[] = {
      {clWhite, 255},           {clBlack, 0},           {RGB(255, 0, 0), 76},
      {RGB(0, 255, 0), 149},    {RGB(0, 0, 255), 29},   {RGB(76, 76, 76), 76},
      {RGB(246, 246, 246), 246}, {RGB(245, 245, 245), 245}, {RGB(100, 150, 200), 140},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GreyOf(c.c), c.grey) << std::hex << c.c;
    const KitImage p = Solid(1, 1, c.c);
    EXPECT_EQ(GreyValue(p, 0, 0), c.grey);
  }
}

TEST(GreyTest, RowsCountFromTheBottomAndOutsideGivesTheBottomLeftPixel) {
  KitImage p = Solid(3, 2, clWhite);
  // Red gives grey 76, which differs from the white and black used elsewhere, so an outside read
  // that returned another pixel would be noticed.
  SetPixel(p, 0, 1, RGB(255, 0, 0));  // bottom-left (row 1 from the top)
  SetPixel(p, 2, 0, clBlack);         // top-right
  EXPECT_EQ(GreyValue(p, 0, 0), 76);
  // Row 1 from the bottom of a two-row picture is the top row, where the black pixel is.
  EXPECT_EQ(GreyValue(p, 2, 1), 0);
  EXPECT_EQ(GreyValue(p, 1, 1), 255);
  for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, 2}, {0, -1}, {100, 100}})
    EXPECT_EQ(GreyValue(p, x, y), 76) << x << "," << y;
}

TEST(GreyTest, RowAccessorMatchesPixelAccess) {
  KitImage palette = KitImage::Create(5, 3, 4, {clBlack, clWhite, RGB(255, 0, 0), RGB(0, 0, 255)});
  // The high half of the byte is the left pixel: 2 selects red, 3 selects blue.
  palette.Row(1)[0] = 0x23;  // pixels 0 and 1 of the middle row: red, blue
  for (const KitImage& p : {Pattern(7, 4), palette}) {
    std::vector<uint8_t> row;
    for (int y = 0; y < p.height(); ++y) {
      GreyRow(p, y, row);
      ASSERT_EQ(row.size(), size_t(p.width()));
      // GreyRow counts y from the top, so GreyValue needs the mirrored row: in a 4-row picture row
      // 0 matches y = 3.
      for (int x = 0; x < p.width(); ++x) EXPECT_EQ(row[x], GreyValue(p, x, p.height() - 1 - y));
    }
  }
  std::vector<uint8_t> row;
  GreyRow(palette, 1, row);
  EXPECT_EQ(row[0], 76);
  EXPECT_EQ(row[1], 29);
}

}  // namespace
}  // namespace tessaly
