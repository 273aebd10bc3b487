#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/stretch.h"
#include "support/support.h"

namespace tessaly {
namespace {

// A grey picture from rows of values.
Bitmap Grey(const std::vector<std::vector<int>>& rows) {
  Bitmap b;
  b.SetSize(int(rows[0].size()), int(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) {
      const auto v = uint8_t(rows[y][x]);
      SetPixelColor(b, int(x), int(y), RGB(v, v, v));
    }
  return b;
}

int GreyAt(const Bitmap& b, int x, int y) { return RedOf(PixelColor(b, x, y)); }

TEST(Stretch, HalfAveragesTwoByTwoBlocks) {
  // Checkerboard of 0 and 255 gives 127.5, rounded to 128; other blocks are exact means.
  const Bitmap src = Grey({{0, 255, 10, 20, 1, 2},
                           {255, 0, 30, 40, 2, 2}});
  const Bitmap half = StretchBitmap(src, 3, 1);
  ASSERT_EQ(half.width(), 3);
  ASSERT_EQ(half.height(), 1);
  EXPECT_EQ(half.format(), PixelFormat::pf24bit);
  EXPECT_EQ(GreyAt(half, 0, 0), 128);
  EXPECT_EQ(GreyAt(half, 1, 0), 25);
  EXPECT_EQ(GreyAt(half, 2, 0), 2);  // 7 / 4 = 1.75
}

TEST(Stretch, ThreeToTwoWeighsCoverage) {
  // Target pixel 0 covers source 0 fully and half of source 1: (2·0 + 90) / 3 = 30 per axis.
  const Bitmap src = Grey({{0, 90, 180}});
  const Bitmap out = StretchBitmap(src, 2, 1);
  EXPECT_EQ(GreyAt(out, 0, 0), 30);
  EXPECT_EQ(GreyAt(out, 1, 0), 150);
  const Bitmap column = Grey({{0}, {90}, {180}});
  const Bitmap outColumn = StretchBitmap(column, 1, 2);
  EXPECT_EQ(GreyAt(outColumn, 0, 0), 30);
  EXPECT_EQ(GreyAt(outColumn, 0, 1), 150);
}

TEST(Stretch, EnlargementSplitsPixels) {
  // Two pixels onto three: the middle one covers half of each.
  const Bitmap out = StretchBitmap(Grey({{0, 200}}), 3, 1);
  EXPECT_EQ(GreyAt(out, 0, 0), 0);
  EXPECT_EQ(GreyAt(out, 1, 0), 100);
  EXPECT_EQ(GreyAt(out, 2, 0), 200);
  const Bitmap doubled = StretchBitmap(Grey({{7}}), 4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GreyAt(doubled, x, y), 7);
}

TEST(Stretch, SameSizeIsExactCopyAndChannelsStaySeparate) {
  const Bitmap src = test::MakePattern(13, 7);
  const Bitmap out = StretchBitmap(src, 13, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(PixelColor(out, x, y), PixelColor(src, x, y));
}

TEST(Stretch, UniformAreaKeepsItsColourAtAnyScale) {
  Bitmap src;
  src.SetSize(37, 23);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) SetPixelColor(src, x, y, RGB(255, 1, 77));
  for (auto [w, h] : {std::pair{5, 3}, {36, 22}, {38, 24}, {100, 7}, {1, 1}}) {
    const Bitmap out = StretchBitmap(src, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(PixelColor(out, x, y), RGB(255, 1, 77)) << w << "x" << h;
  }
}

// The coverage-weighted mean of one channel, computed the slow way in doubles.
double ExactMean(const Bitmap& src, int w, int h, int tx, int ty, int channel) {
  const double sx = double(src.width()) / w, sy = double(src.height()) / h;
  double sum = 0, area = 0;
  for (int y = 0; y < src.height(); ++y) {
    const double oy = std::min(y + 1.0, (ty + 1) * sy) - std::max(double(y), ty * sy);
    if (oy <= 0) continue;
    for (int x = 0; x < src.width(); ++x) {
      const double ox = std::min(x + 1.0, (tx + 1) * sx) - std::max(double(x), tx * sx);
      if (ox <= 0) continue;
      sum += ox * oy * src.ScanLine(y)[3 * x + channel];
      area += ox * oy;
    }
  }
  return sum / area;
}

struct ScaleCase {
  int srcW, srcH, w, h;
  double tolerance;  // whole-factor reductions are exact means, rounded half up
};

class StretchMeans : public testing::TestWithParam<ScaleCase> {};

TEST_P(StretchMeans, EveryPixelIsTheCoverageWeightedMean) {
  const ScaleCase& c = GetParam();
  const Bitmap src = test::MakePattern(c.srcW, c.srcH);
  const Bitmap out = StretchBitmap(src, c.w, c.h);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        const double want = ExactMean(src, c.w, c.h, x, y, ch);
        const int got = out.ScanLine(y)[3 * x + ch];
        if (c.tolerance == 0) {
          ASSERT_EQ(got, int(std::floor(want + 0.5 + 1e-9))) << x << "," << y << " ch " << ch;
        } else {
          ASSERT_NEAR(got, want, c.tolerance) << x << "," << y << " ch " << ch;
        }
      }
}

INSTANTIATE_TEST_SUITE_P(Scales, StretchMeans,
                         testing::Values(ScaleCase{12, 8, 6, 4, 0}, ScaleCase{9, 4, 3, 4, 0},
                                         ScaleCase{5, 15, 5, 5, 0}, ScaleCase{15, 9, 3, 3, 0},
                                         ScaleCase{20, 6, 4, 3, 0}, ScaleCase{7, 5, 3, 2, 0.51},
                                         ScaleCase{13, 11, 9, 4, 0.51}, ScaleCase{5, 3, 7, 8, 0.51},
                                         ScaleCase{3, 2, 35, 39, 0.51}, ScaleCase{40, 3, 39, 2, 0.51},
                                         // reductions by hundreds: the exact mean, rounded
                                         ScaleCase{3001, 2, 7, 1, 0}, ScaleCase{2, 4999, 1, 3, 0},
                                         ScaleCase{1500, 300, 2, 1, 0}));

// One odd column among thousands still counts by its share, however many pixels one target pixel
// covers: the weights neither run out of bits nor all fall to the first pixel.
TEST(Stretch, ExtremeReductionsKeepTheMean) {
  const struct {
    int width;
    Color first, rest;
    int want;  // the rounded mean of the row
  } cases[] = {{20000, clBlack, clWhite, 255}, {70000, clBlack, clWhite, 255}, {70000, clWhite, clBlack, 0},
               {300, clBlack, clWhite, 254}, {1000, clWhite, clBlack, 0}};
  for (const auto& c : cases) {
    Bitmap src = test::MakeSolid(c.width, 2, c.rest);
    SetPixelColor(src, 0, 0, c.first);
    SetPixelColor(src, 0, 1, c.first);
    const Bitmap out = StretchBitmap(src, 1, 1);
    EXPECT_EQ(GreyAt(out, 0, 0), c.want) << c.width << " columns";
    Bitmap tall = test::MakeSolid(1, c.width, c.rest);
    SetPixelColor(tall, 0, 0, c.first);
    EXPECT_EQ(GreyAt(StretchBitmap(tall, 1, 1), 0, 0), c.want) << c.width << " rows";
  }
}

// A target used for one picture after the other holds what a fresh stretch gives each time,
// whole-factor reductions and general ones alike, down to the row padding.
TEST(Stretch, IntoAUsedTargetGivesWhatAFreshOneGives) {
  const struct {
    int srcW, srcH, w, h;
  } cases[] = {{120, 80, 60, 40}, {31, 17, 13, 9}, {120, 80, 121, 3}, {5, 5, 0, 4}, {9, 4, 9, 4}};
  Bitmap target;
  for (const auto& c : cases) {
    const Bitmap src = test::MakePattern(c.srcW, c.srcH);
    StretchBitmapInto(src, c.w, c.h, target);
    const Bitmap fresh = StretchBitmap(src, c.w, c.h);
    EXPECT_TRUE(test::SamePixels(target, fresh)) << c.srcW << "x" << c.srcH << " -> " << c.w << "x" << c.h;
    for (int y = 0; y < target.height(); ++y)
      for (size_t i = size_t(target.width()) * 3; i < target.stride(); ++i) EXPECT_EQ(target.ScanLine(y)[i], 0);
  }
}

TEST(Stretch, PaletteSourceAndDegenerateSizes) {
  Bitmap src = Grey({{0, 255}, {255, 0}});
  src.SetPixelFormat(PixelFormat::pf1bit);
  EXPECT_EQ(GreyAt(StretchBitmap(src, 1, 1), 0, 0), 128);
  EXPECT_TRUE(StretchBitmap(src, 0, 5).empty());
  EXPECT_TRUE(StretchBitmap(src, 4, -1).empty());
  const Bitmap fromEmpty = StretchBitmap(Bitmap(), 2, 2);
  EXPECT_EQ(fromEmpty.width(), 2);
  EXPECT_EQ(PixelColor(fromEmpty, 1, 1), clWhite);
}

}  // namespace
}  // namespace tessaly
