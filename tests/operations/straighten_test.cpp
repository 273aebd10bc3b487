/*
 * Checks straightening at three levels: the preview that changes a picture in place, the function
 * that returns the result, and the job that writes files. The preview is a slight tilt onto a
 * larger white canvas, while the result and the written file are whole-pixel transforms taken from
 * TransformPicture, so the two are checked with different sizes and pixels. The job tests write a
 * source into a temporary folder, hand it to HandleFile, and then either read the output back or
 * require that the output folder stayed empty.
 */
#include "operations/straighten.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image_file.h"
#include "platform/blit.h"
#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

Bitmap Solid(int w, int h, Color c) {
  Bitmap b;
  b.SetSize(w, h);
  FillRect(b, {0, 0, w, h}, c);
  return b;
}

// Compares channel by channel: each of red, green and blue may differ by up to the tolerance,
// inclusive.
bool Near(Color a, Color b, int tolerance) {
  return std::abs(RedOf(a) - RedOf(b)) <= tolerance && std::abs(GreenOf(a) - GreenOf(b)) <= tolerance &&
         std::abs(BlueOf(a) - BlueOf(b)) <= tolerance;
}

// The 15° turn: 100 × 50 grows to the turned bounding box, white in the corners, the picture's
// colour in the middle.
TEST(StraightenPreview, TurnsByFifteenDegreesIntoALargerPicture) {
  const Color colour = RGB(200, 30, 40);
  for (int index : {kCorrectHorizontal, kCorrectVertical}) {
    Bitmap picture = Solid(100, 50, colour);
    StraightenPreview(picture, index);
    // The box is 100·cos 15° + 50·sin 15° = 109.5 wide and 100·sin 15° + 50·cos 15° = 74.2 high,
    // which round to 110 and 74.
    ASSERT_EQ(picture.width(), 110) << index;
    ASSERT_EQ(picture.height(), 74) << index;
    EXPECT_EQ(picture.format(), PixelFormat::pf24bit);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{109, 0}, std::pair{0, 73}, std::pair{109, 73}}) {
      EXPECT_EQ(PixelColor(picture, x, y), clWhite) << index << " corner " << x << ", " << y;
    }
    EXPECT_TRUE(Near(PixelColor(picture, 55, 37), colour, 1)) << index;
  }
}

// Clockwise lifts the top-left corner onto the top edge; counter-clockwise the top-right one.
TEST(StraightenPreview, HorizontalTurnsClockwiseAndVerticalCounterClockwise) {
  Bitmap clockwise = Solid(100, 50, clBlack);
  StraightenPreview(clockwise, kCorrectHorizontal);
  // Turned clockwise, the top edge runs from about (13, 0) down to (110, 26). At x = 20 it is near
  // y = 2, so y = 5 is inside the picture; at x = 89 it is near y = 20, so y = 5 is still
  // background. The counter-clockwise checks mirror this, as 109 - 20 = 89.
  EXPECT_TRUE(Near(PixelColor(clockwise, 20, 5), clBlack, 8));
  EXPECT_EQ(PixelColor(clockwise, 89, 5), clWhite);
  Bitmap counter = Solid(100, 50, clBlack);
  StraightenPreview(counter, kCorrectVertical);
  EXPECT_EQ(PixelColor(counter, 20, 5), clWhite);
  EXPECT_TRUE(Near(PixelColor(counter, 89, 5), clBlack, 8));
}

TEST(StraightenPreview, OtherIndexesLeaveThePicture) {
  const Bitmap source = test::MakePattern(7, 5);
  for (int index : {-1, 2, 4}) {
    Bitmap picture = source;
    StraightenPreview(picture, index);
    ASSERT_EQ(picture.width(), 7);
    ASSERT_EQ(picture.height(), 5);
    EXPECT_EQ(PixelColor(picture, 6, 4), PixelColor(source, 6, 4));
  }
  Bitmap empty;
  StraightenPreview(empty, kCorrectHorizontal);
  EXPECT_TRUE(empty.empty());
}

TEST(StraightenResult, WritesTheFirstFourTransformsOnly) {
  const Bitmap source = test::MakePattern(3, 2);
  for (int index = 0; index < 4; ++index) {
    const Bitmap expected = TransformPicture(source, index);
    const Bitmap result = StraightenResult(source, index);
    ASSERT_EQ(result.width(), expected.width());
    ASSERT_EQ(result.height(), expected.height());
    // A 3 × 2 source gives 3 × 2 or 2 × 3, so (1, 1) exists in every result.
    EXPECT_EQ(PixelColor(result, 0, 0), PixelColor(expected, 0, 0)) << index;
    EXPECT_EQ(PixelColor(result, 1, 1), PixelColor(expected, 1, 1)) << index;
  }
  // Index 4 is a valid transform for TransformPicture, yet here it gives an empty picture just as
  // -1 and 5 do.
  for (int index : {4, -1, 5}) EXPECT_TRUE(StraightenResult(source, index).empty()) << index;
}

class StraightenJobTest : public testing::Test {
 protected:
  test::TempDir dir;
  std::string out = dir.file("out");
  // The folder has to exist even when a job writes nothing, because fs::is_empty throws on a
  // missing path.
  void SetUp() override { fs::create_directory(out); }
  std::string Write(const std::string& name, const Bitmap& picture) {
    const std::string path = dir.file(name);
    SaveBitmapByExt(picture, LowerExt(name), path);
    return path;
  }
};

TEST_F(StraightenJobTest, HorizontalWritesTheLeftQuarterTurn) {
  const Bitmap source = test::MakePattern(100, 50);
  StraightenJob job({kCorrectHorizontal, {}});
  job.HandleFile(Write("p.png", source), out);
  Bitmap written;
  LoadBitmapByExt(out + "/p.png", written, OutputOptions{});
  ASSERT_EQ(written.width(), 50);
  ASSERT_EQ(written.height(), 100);
  // A left turn takes (x, y) from source (w - 1 - y, x), so (0, 0) comes from (99, 0).
  EXPECT_EQ(PixelColor(written, 0, 0), PixelColor(source, 99, 0));
}

TEST_F(StraightenJobTest, IndexesWithoutATransformWriteNothing) {
  StraightenJob none({-1, {}});
  EXPECT_NO_THROW(none.HandleFile(Write("a.bmp", test::MakePattern(4, 3)), out));
  // A chooser's "垂直翻转" has no straighten transform; the next file's choice still counts.
  std::vector<int> offered;
  StraightenJob chosen({kCorrectVertical, [&](int current, const std::string&) {
                          offered.push_back(current);
                          // The size is read after the push, so 1 means the first file; later
                          // files keep the index they are offered.
                          return offered.size() == 1 ? kFlipVertical : current;
                        }});
  chosen.HandleFile(Write("b.bmp", test::MakePattern(4, 3)), out);
  EXPECT_TRUE(fs::is_empty(out));
  chosen.HandleFile(Write("c.bmp", test::MakePattern(4, 3)), out);
  EXPECT_TRUE(fs::is_empty(out));
  // The second offer is the first file's choice: an index that wrote nothing is still carried
  // over.
  EXPECT_EQ(offered, (std::vector<int>{kCorrectVertical, kFlipVertical}));
}

}  // namespace
}  // namespace tessaly
