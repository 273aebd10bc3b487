/*
 * Checks how a picture is reduced to a thumbnail and how the previews of its five transforms are
 * built from it. The first tests give MakeThumbnail pictures in memory and look at the factor, the
 * size and the averaged colours. The later ones go through BuildRotaThumbnails, which loads a file
 * by its extension, reduces it and transforms the small picture. They also separate a path that
 * names no picture, which gives empty images, from a picture file that cannot be read, which
 * throws.
 */
#include "dialogs/rotaview.h"

#include <gtest/gtest.h>

#include <string>

#include "imaging/image_file.h"
#include "platform/errors.h"
#include "support/support.h"

namespace tessaly {
namespace {

struct ThumbCase {
  int width, height;
  // In these rows the factor is the larger of width / 203 and height / 177 in whole division: 1000
  // × 800 gives 4 and 4, so the thumbnail is 250 × 200 and may exceed 203 × 177. A factor of 0
  // means the picture is smaller both ways and, as with 1, keeps its size.
  int factor;
  int thumbWidth, thumbHeight;
};

// The factor is whole: a picture up to nearly twice an image's size keeps its own size.
const ThumbCase kThumbCases[] = {
    {203, 177, 1, 203, 177},   {2030, 100, 10, 203, 10}, {100, 1770, 10, 10, 177},
    {405, 300, 1, 405, 300},   {1000, 800, 4, 250, 200}, {406, 10, 2, 203, 5},
    {12, 7, 0, 12, 7},         {202, 176, 0, 202, 176},
};

class ThumbnailTest : public testing::TestWithParam<ThumbCase> {};

TEST_P(ThumbnailTest, ReducesByAWholeFactor) {
  const ThumbCase& c = GetParam();
  EXPECT_EQ(ThumbnailFactor(c.width, c.height), c.factor);
  const Bitmap thumb = MakeThumbnail(test::MakePattern(c.width, c.height));
  EXPECT_EQ(thumb.width(), c.thumbWidth);
  EXPECT_EQ(thumb.height(), c.thumbHeight);
  // The format is 24-bit whether or not the picture was reduced.
  EXPECT_EQ(thumb.format(), PixelFormat::pf24bit);
}

INSTANTIATE_TEST_SUITE_P(RotaView, ThumbnailTest, testing::ValuesIn(kThumbCases),
                         [](const auto& info) {
                           // The size becomes the test's name, as in "1000x800". Names must be
                           // unique within the suite, so no two rows may share a size.
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

TEST(Thumbnail, SmallPicturesKeepTheirPixels) {
  const Bitmap source = test::MakePattern(12, 7);
  const Bitmap thumb = MakeThumbnail(source);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 12; ++x) ASSERT_EQ(PixelColor(thumb, x, y), PixelColor(source, x, y));
  }
  // An empty picture has no size to divide and comes back empty, without an error.
  EXPECT_TRUE(MakeThumbnail(Bitmap()).empty());
}

// Each thumbnail pixel is the mean of the f × f block under it: blocks of one colour each keep it.
TEST(Thumbnail, AveragesTheBlockUnderEachPixel) {
  const Bitmap blocks = test::MakePattern(203, 10);
  Bitmap source;
  source.SetSize(2030, 100);
  for (int y = 0; y < 100; ++y) {
    // Pixel (579, 35) takes the colour of block (57, 3). The factor for 2030 × 100 is 10, so the
    // thumbnail's blocks fall exactly on these.
    for (int x = 0; x < 2030; ++x) SetPixelColor(source, x, y, PixelColor(blocks, x / 10, y / 10));
  }
  const Bitmap thumb = MakeThumbnail(source);
  ASSERT_EQ(thumb.width(), 203);
  // The first and last pixels and one inside; (202, 9) covers the source columns 2020 to 2029 and
  // rows 90 to 99.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{57, 3}, std::pair{202, 9}}) {
    EXPECT_EQ(PixelColor(thumb, x, y), PixelColor(blocks, x, y)) << x << ", " << y;
  }
}

TEST(BuildRotaThumbnails, ShowsTheFiveTransformsOfTheThumbnail) {
  test::TempDir dir;
  const std::string path = dir.file("p.bmp");
  // 406 / 203 and 354 / 177 are both 2, which gives the 203 × 177 thumbnail expected below.
  SaveBitmapByExt(test::MakePattern(406, 354), ".bmp", path);
  const RotaThumbnails t = BuildRotaThumbnails(path, OutputOptions{});
  ASSERT_EQ(t.original.width(), 203);
  ASSERT_EQ(t.original.height(), 177);
  for (int k = 0; k < kTransformCount; ++k) {
    // The expected picture is made from the returned thumbnail, so this checks that entry k holds
    // transform k, whatever the reduction did.
    const Bitmap expected = TransformPicture(t.original, k);
    const Bitmap& got = t.transformed[size_t(k)];
    ASSERT_EQ(got.width(), expected.width()) << k;
    ASSERT_EQ(got.height(), expected.height()) << k;
    EXPECT_EQ(PixelColor(got, 0, 0), PixelColor(expected, 0, 0)) << k;
    // Row 5 exists in upright and turned pictures alike, and a second point tells apart transforms
    // that agree in the first pixel.
    EXPECT_EQ(PixelColor(got, got.width() - 1, 5), PixelColor(expected, got.width() - 1, 5)) << k;
  }
  EXPECT_EQ(t.transformed[kTurnLeft].width(), 177);
  EXPECT_EQ(t.transformed[kTurnLeft].height(), 203);
}

TEST(BuildRotaThumbnails, NoPictureGivesSixEmptyImages) {
  test::TempDir dir;
  test::WriteTextFile(dir.file("notes.txt"), "text");
  // An empty path and an extension that is not a picture's both mean there is nothing to show, so
  // neither throws.
  for (const std::string& path : {std::string(), dir.file("notes.txt")}) {
    const RotaThumbnails t = BuildRotaThumbnails(path, OutputOptions{});
    EXPECT_TRUE(t.original.empty());
    for (const Bitmap& b : t.transformed) EXPECT_TRUE(b.empty());
  }
  test::WriteTextFile(dir.file("bad.jpg"), "not a picture");
  EXPECT_THROW(BuildRotaThumbnails(dir.file("bad.jpg"), OutputOptions{}), ImageReadError);
}

}  // namespace
}  // namespace tessaly
