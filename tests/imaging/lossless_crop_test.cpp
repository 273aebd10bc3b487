#include "imaging/lossless_crop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "imaging/image_file.h"
#include "operations/crop.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "support/jpeg_coefficients.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

using test::Coefficients;
using test::ReadCoefficients;

TEST(LosslessCrop, TheBlocksGiveTheRectangleOnTheGridOrMovedOntoIt) {
  struct Case {
    const char* name;
    BlockCut wanted;
    int gridX, gridY;
    LosslessCrop mode;
    BlockCut expected;  // width 0: none
  };
  const Case cases[] = {
      {"on the grid", {16, 8, 20, 13}, 8, 8, LosslessCrop::kOnGrid, {16, 8, 20, 13}},
      {"off the grid, not moved", {17, 8, 20, 13}, 8, 8, LosslessCrop::kOnGrid, {}},
      {"off the grid, moved", {21, 11, 20, 13}, 16, 8, LosslessCrop::kMoveToGrid, {16, 8, 25, 16}},
      {"to the far edges", {32, 32, 68, 68}, 16, 16, LosslessCrop::kOnGrid, {32, 32, 68, 68}},
      {"past the right edge", {32, 0, 69, 10}, 8, 8, LosslessCrop::kMoveToGrid, {}},
      {"left of the picture", {-8, 0, 16, 16}, 8, 8, LosslessCrop::kMoveToGrid, {}},
      {"empty", {8, 8, 0, 5}, 8, 8, LosslessCrop::kOnGrid, {}},
      {"off", {0, 0, 16, 16}, 8, 8, LosslessCrop::kOff, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BlockCut got = BlockCutFor(c.wanted, 100, 100, c.gridX, c.gridY, c.mode);
    EXPECT_EQ(got.width, c.expected.width);
    if (c.expected.width == 0) continue;
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
    EXPECT_EQ(got.height, c.expected.height);
  }
}

std::vector<uint8_t> Samples(int width, int height, int components) {
  std::vector<uint8_t> samples(size_t(width) * height * components);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t((i * 37 + i / 97 * 11) % 251);
  return samples;
}

// The cut's blocks are those jpegtran -crop gives for the same rectangle (it moves a corner off
// the grid up and left the same way), for subsampled, grey and progressive files and for a file
// large enough that its rows below the cut are never read; the photo data is the source's.
TEST(LosslessCrop, TheBlocksAreThoseJpegtranCuts) {
  test::TempDir dir;
  struct Case {
    BlockCut wanted;
    LosslessCrop mode;
  };
  const std::vector<Case> cases = {{{16, 32, 40, 29}, LosslessCrop::kOnGrid},
                                   {{21, 5, 30, 30}, LosslessCrop::kMoveToGrid},
                                   {{0, 0, 83, 61}, LosslessCrop::kOnGrid}};
  // Deep in a file of several hundred kilobytes (with restart markers), whose rows pass through
  // the decoder a piece at a time: the cut's rows come after many pieces, and the last one ends
  // at the picture's corner.
  const std::vector<Case> deepCases = {{{304, 400, 161, 97}, LosslessCrop::kOnGrid},
                                       {{333, 250, 40, 40}, LosslessCrop::kMoveToGrid},
                                       {{592, 496, 9, 7}, LosslessCrop::kOnGrid}};
  struct Source {
    const char* name;
    std::vector<uint8_t> jpeg;
    const std::vector<Case>& cases;
  };
  const Source sources[] = {
      {"small", EncodeJpeg(test::MakePhoto(83, 61), 88), cases},
      {"large", EncodeJpeg(test::MakePhoto(640, 480), 95), cases},
      {"grey", test::WriteRawJpeg(83, 61, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, Samples(83, 61, 1)), cases},
      {"progressive", test::EncodeProgressiveJpeg(test::MakePhoto(83, 61)), cases},
      {"noisy", test::WriteRawJpeg(601, 503, 3, JCS_RGB, JCS_YCbCr, false, Samples(601, 503, 3), 0, 0, false, 5),
       deepCases},
  };
  for (const Source& from : sources) {
    SCOPED_TRACE(from.name);
    const std::string source = dir.file(std::string(from.name) + ".jpg");
    test::WriteBytesFile(source, from.jpeg);
    test::PhotoTagsSpec tags;
    tags.dateTaken = "2026:07:08 09:10:11";
    test::WritePhotoTags(source, tags);
    for (const Case& c : from.cases) {
      const BlockCut& w = c.wanted;
      const std::string name = std::string(from.name) + std::to_string(w.x) + "_" + std::to_string(w.y);
      SCOPED_TRACE(name);
      const std::string ours = dir.file(name + ".jpg");
      ASSERT_TRUE(SaveLosslessJpegCrop(source, w, c.mode, ours, OutputOptions{}));
      const std::string theirs = dir.file(name + "-jpegtran.jpg");
      const std::string command = "jpegtran -copy none -crop " + std::to_string(w.width) + "x" +
                                  std::to_string(w.height) + "+" + std::to_string(w.x) + "+" +
                                  std::to_string(w.y) + " -outfile '" + theirs + "' '" + source + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      const Coefficients a = ReadCoefficients(ReadWholeFile(ours));
      const Coefficients b = ReadCoefficients(ReadWholeFile(theirs));
      EXPECT_EQ(a.width, b.width);
      EXPECT_EQ(a.height, b.height);
      ASSERT_EQ(a.components.size(), b.components.size());
      for (size_t i = 0; i < a.components.size(); ++i) {
        EXPECT_EQ(a.components[i].quant, b.components[i].quant);
        EXPECT_EQ(a.components[i].blocks, b.components[i].blocks);
      }
      EXPECT_EQ(test::ReadPhotoTags(ours).dateTaken, "2026:07:08 09:10:11");
    }
  }
  const std::string source = dir.file("small.jpg");
  EXPECT_FALSE(SaveLosslessJpegCrop(source, {21, 5, 30, 30}, LosslessCrop::kOnGrid, dir.file("no.jpg"), OutputOptions{}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("no.jpg")));
}

// A file that ends early: a cut whose rows are all there is whole (the rows below it are never
// needed); a cut reaching into the missing rows is no cut of blocks, and the decoded path then
// names the damage.
TEST(LosslessCrop, AFileThatEndsEarlyGivesOnlyTheCutsItHolds) {
  test::TempDir dir;
  const std::vector<uint8_t> jpeg = EncodeJpeg(test::MakePhoto(640, 480), 95);
  const std::string source = dir.file("cut.jpg");
  test::WriteBytesFile(source, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 3 / 4)));
  EXPECT_TRUE(SaveLosslessJpegCrop(source, {0, 0, 64, 32}, LosslessCrop::kOnGrid, dir.file("top.jpg"), OutputOptions{}));
  const Coefficients top = ReadCoefficients(ReadWholeFile(dir.file("top.jpg")));
  const Coefficients whole = ReadCoefficients(jpeg);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(top.components[0].At(3, 3, k), whole.components[0].At(3, 3, k));
  EXPECT_FALSE(SaveLosslessJpegCrop(source, {0, 400, 64, 64}, LosslessCrop::kOnGrid, dir.file("bottom.jpg"), OutputOptions{}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("bottom.jpg")));
}

// The crop tab with the option: a rectangle the blocks can give is cut from them; one reaching
// past the picture is cut from the decoded picture (its outside comes out white); the manual
// mode asks once whichever way the cut is made.
TEST(LosslessCrop, TheCropTabTakesTheBlocksWhereTheyGiveTheCut) {
  test::TempDir dir;
  const std::string source = dir.file("photo.jpg");
  WriteJpegFile(test::MakePhoto(64, 48), source, 90);
  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  const Coefficients whole = ReadCoefficients(ReadWholeFile(source));

  CropParams params;
  params.scale = 1.0f;
  params.cutX = 16;
  params.cutY = 16;
  params.cutWidth = 20;
  params.cutHeight = 20;
  params.lossless = LosslessCrop::kOnGrid;
  CropJob(params).HandleFile(source, out);
  const Coefficients cut = ReadCoefficients(ReadWholeFile(out + "/photo.jpg"));
  EXPECT_EQ(cut.width, 20);
  // The luminance's first block is the source's block (2, 2) as stored.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(cut.components[0].At(0, 0, k), whole.components[0].At(2, 2, k));

  int asked = 0;
  params.cutX = 56;  // reaches 12 pixels past the right edge
  params.confirm = [&](const CropConfirmRequest& request) {
    ++asked;
    return CropConfirmAnswer{request.rect.x, request.rect.y, "asked.jpg"};
  };
  CropJob(params).HandleFile(source, out);
  EXPECT_EQ(asked, 1);
  Bitmap decoded;
  LoadBitmapByExt(out + "/asked.jpg", decoded, OutputOptions{});
  ASSERT_EQ(decoded.width(), 20);
  const uint8_t* row = decoded.ScanLine(10);
  EXPECT_GT(row[19 * 3], 240);  // white beyond the picture
}

}  // namespace
}  // namespace tessaly
