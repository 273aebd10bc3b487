// The unsharp mask against a straightforward computation of its formula, pixel by pixel with the
// two-dimensional kernel, on small pictures: grey, colour, with alpha, 1 x 1, at the edges; and
// the job on files.
#include "operations/sharpen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "imaging/image_file.h"
#include "platform/kit_image.h"
#include "support/support.h"

namespace tessaly {
namespace {

// The expected value of channel `ch` of pixel (x, y) of a picture of `channels` bytes a pixel,
// straight from the formula: the weights round(4096 exp(-i^2 / 2 sigma^2)), the product kernel
// over the square of reach r, coordinates outside the picture moved to its nearest edge.
uint8_t Expected(const std::vector<uint8_t>& p, int w, int h, int channels, int x, int y, int ch,
                 const SharpenParams& s) {
  const double sigma = s.radius / 10.0;
  const int r = std::max(1, int(std::ceil(3 * sigma)));
  std::vector<long long> k;
  for (int i = -r; i <= r; ++i) k.push_back(std::llround(4096.0 * std::exp(-double(i * i) / (2 * sigma * sigma))));
  long long sum = 0, total = 0;
  for (int j = -r; j <= r; ++j) {
    for (int i = -r; i <= r; ++i) {
      const int xx = std::min(std::max(x + i, 0), w - 1), yy = std::min(std::max(y + j, 0), h - 1);
      const long long weight = k[size_t(i + r)] * k[size_t(j + r)];
      sum += weight * p[size_t((yy * w + xx) * channels + ch)];
      total += weight;
    }
  }
  const long long blur = (sum + total / 2) / total;
  const int value = p[size_t((y * w + x) * channels + ch)];
  const long long diff = value - blur;
  if (std::llabs(diff) < s.threshold) return uint8_t(value);
  // Halves away from zero.
  const double step = double(diff) * s.amount / 100.0;
  const long long rounded = step >= 0 ? (long long)std::floor(step + 0.5) : -(long long)std::floor(-step + 0.5);
  return uint8_t(std::min<long long>(255, std::max<long long>(0, value + rounded)));
}

// A picture of `channels` bytes a pixel with an edge, a spot and a ramp: values the mask moves.
std::vector<uint8_t> Fixture(int w, int h, int channels) {
  std::vector<uint8_t> p(size_t(w * h * channels));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < channels; ++c) {
        int v = x < w / 2 ? 40 : 200;
        if (x == w / 3 && y == h / 2) v = 250;
        v = (v + 17 * c + 3 * y) % 256;
        p[size_t((y * w + x) * channels + c)] = uint8_t(v);
      }
    }
  }
  return p;
}

Bitmap ToPicture(const std::vector<uint8_t>& p, int w, int h, int channels) {
  Bitmap picture;
  if (channels == 1) {
    picture.ResetForDecoding(PixelFormat::pf8bit);
    picture.SetSizeForDecoding(w, h);
    picture.palette.resize(256);
    for (int i = 0; i < 256; ++i) picture.palette[size_t(i)] = RGB(uint8_t(i), uint8_t(i), uint8_t(i));
  } else {
    picture.SetSize(w, h);
  }
  for (int y = 0; y < h; ++y) {
    std::copy_n(p.data() + size_t(y * w * channels), size_t(w * channels), picture.ScanLine(y));
  }
  return picture;
}

struct SharpenCase {
  const char* name;
  int width, height, channels;
  SharpenParams params;
};

class SharpenFormula : public testing::TestWithParam<SharpenCase> {};

TEST_P(SharpenFormula, EveryValueIsTheFormulas) {
  const SharpenCase& c = GetParam();
  const std::vector<uint8_t> source = Fixture(c.width, c.height, c.channels);
  Bitmap picture = ToPicture(source, c.width, c.height, c.channels);
  SharpenBitmap(picture, c.params);
  ASSERT_EQ(picture.width(), c.width);
  ASSERT_EQ(picture.height(), c.height);
  int changed = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      for (int ch = 0; ch < c.channels; ++ch) {
        changed += picture.ScanLine(y)[x * c.channels + ch] != source[size_t((y * c.width + x) * c.channels + ch)];
        ASSERT_EQ(int(picture.ScanLine(y)[x * c.channels + ch]),
                  int(Expected(source, c.width, c.height, c.channels, x, y, ch, c.params)))
            << "(" << x << ", " << y << ") channel " << ch;
      }
    }
  }
  // Every picture but a single pixel has edges the mask moves.
  if (c.params.amount > 0 && c.width * c.height > 1 && c.params.radius > 1) {
    EXPECT_GT(changed, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharpenFormula,
    testing::Values(SharpenCase{"Grey", 7, 5, 1, {100, 10, 0}},
                    SharpenCase{"Colour", 9, 6, 3, {150, 10, 0}},
                    SharpenCase{"OnePixel", 1, 1, 3, {300, 20, 0}},
                    SharpenCase{"OneRow", 11, 1, 3, {100, 10, 0}},
                    SharpenCase{"OneColumn", 1, 9, 1, {100, 10, 0}},
                    // A kernel wider than the picture: every neighbour is an edge pixel.
                    SharpenCase{"ReachBeyondEveryEdge", 4, 3, 3, {200, 40, 0}},
                    SharpenCase{"Threshold", 8, 8, 3, {250, 15, 30}},
                    SharpenCase{"StrongClamps", 6, 6, 1, {500, 25, 0}},
                    SharpenCase{"NoAmount", 6, 5, 3, {0, 10, 0}},
                    SharpenCase{"TinyRadius", 6, 5, 3, {100, 1, 0}}),
    [](const testing::TestParamInfo<SharpenCase>& info) { return std::string(info.param.name); });

TEST(SharpenTest, NoAmountAndAFlatPictureChangeNothing) {
  Bitmap photo = test::MakePhoto(13, 9);
  Bitmap same = photo;
  SharpenBitmap(same, {0, 30, 0});
  for (int y = 0; y < photo.height(); ++y) {
    EXPECT_TRUE(std::equal(photo.ScanLine(y), photo.ScanLine(y) + 39, same.ScanLine(y)));
  }
  Bitmap flat;
  flat.SetSize(5, 4);  // white
  SharpenBitmap(flat, {500, 50, 0});
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 15; ++x) EXPECT_EQ(flat.ScanLine(y)[x], 255);
  }
}

TEST(SharpenTest, AlphaStaysAndColoursAreSharpened) {
  const std::vector<uint8_t> source = Fixture(6, 4, 3);
  KitImage picture = KitImage::FromBitmap(ToPicture(source, 6, 4, 3));
  picture.AddAlpha(255);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) picture.AlphaRow(y)[x] = uint8_t(40 * x + y);
  }
  const SharpenParams params{120, 10, 0};
  SharpenPicture(picture, params);
  ASSERT_TRUE(picture.hasAlpha());
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(picture.AlphaRow(y)[x], uint8_t(40 * x + y));
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(picture.Row(y)[3 * x + ch], Expected(source, 6, 4, 3, x, y, ch, params));
      }
    }
  }
}

TEST(SharpenTest, APalettePictureBecomesColourAndKeepsItsAlpha) {
  Bitmap palette = test::MakePattern(5, 4);
  palette.SetPixelFormat(PixelFormat::pf4bit);
  KitImage picture = KitImage::FromBitmap(palette);
  picture.AddAlpha(77);
  SharpenPicture(picture, {200, 10, 0});
  EXPECT_EQ(picture.bitsPerPixel(), 24);
  EXPECT_EQ(picture.width(), 5);
  ASSERT_TRUE(picture.hasAlpha());
  EXPECT_EQ(picture.PixelAlpha(4, 3), 77);
}

// The job writes a sharpened PNG with its alpha plane as it was, and counts a file that does not
// load without writing it.
TEST(SharpenTest, TheJobKeepsAPngsAlphaAndSkipsWhatDoesNotLoad) {
  test::TempDir dir;
  std::vector<uint8_t> rgba(size_t(5 * 3 * 4));
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i % 4 == 3 ? 10 * i : 37 * i);
  SavePngRgbaFrom(5, 3, rgba.data(), dir.file("a.png"), "", OutputOptions{});
  test::WriteTextFile(dir.file("bad.png"), "no picture");
  std::filesystem::create_directory(dir.file("out"));
  SharpenJob job({150, 10, 0});
  job.HandleFile(dir.file("a.png"), dir.file("out"));
  EXPECT_TRUE(job.quietSkip().empty());
  KitImage written;
  ASSERT_TRUE(written.Load(dir.file("out/a.png"), kKitPng));
  ASSERT_TRUE(written.hasAlpha());
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(written.PixelAlpha(x, y), rgba[size_t((y * 5 + x) * 4 + 3)]);
  }
  job.HandleFile(dir.file("bad.png"), dir.file("out"));
  EXPECT_FALSE(job.quietSkip().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/bad.png")));
}

TEST(SharpenTest, TheKernelIsSymmetricAndReachesThreeSigmas) {
  EXPECT_EQ(SharpenKernel(10), (std::vector<int32_t>{46, 554, 2484, 4096, 2484, 554, 46}));
  EXPECT_EQ(SharpenKernel(1).size(), 3u);    // the least reach is one pixel
  EXPECT_EQ(SharpenKernel(100).size(), 61u);  // 10 pixels: 30 each side
}

}  // namespace
}  // namespace tessaly
