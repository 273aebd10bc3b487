#include "imaging/lossless_turn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "imaging/image_file.h"
#include "operations/rotate.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/orient.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

using test::ScopedOutputOptions;
using test::TempDir;

OutputOptions Lossless() {
  OutputOptions o;
  o.losslessJpegTurns = true;
  return o;
}

Bitmap Load(const std::string& path) {
  Bitmap b;
  LoadBitmapByExt(path, b);
  return b;
}

// The largest difference of one colour sample between two pictures of one size, and the sum of
// all differences.
struct Difference {
  int largest = 0;
  long total = 0;
};
Difference Compare(const Bitmap& a, const Bitmap& b) {
  Difference d;
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
  for (int y = 0; y < std::min(a.height(), b.height()); ++y)
    for (int x = 0; x < std::min(a.width(), b.width()) * 3; ++x) {
      const int one = std::abs(int(a.ScanLine(y)[x]) - int(b.ScanLine(y)[x]));
      d.largest = std::max(d.largest, one);
      d.total += one;
    }
  return d;
}

// The moved blocks hold the source's coefficients exactly. Decoded, they are the exact turn of
// the source's decode up to the decoder's own rounding, which is not symmetric (its inverse DCT
// works rows before columns, its chroma upsampling rounds left and right pixels differently): a
// few levels at most, where re-encoding the turned decode loses far more. A vertical flip moves
// no rounding and is exact.
TEST(LosslessTurn, EveryTurnOfAWholeBlockJpegIsTheTurnOfItsDecode) {
  TempDir dir;
  const std::string source = dir.file("photo.jpg");
  WriteJpegFile(test::MakePhoto(64, 48), source, 85);
  const Bitmap decoded = Load(source);
  for (int index = kTurnLeft; index <= kFlipVertical; ++index) {
    SCOPED_TRACE(index);
    const Bitmap exact = TransformPicture(decoded, index);
    const std::string out = dir.file("out" + std::to_string(index));
    const std::string reencoded = dir.file("re" + std::to_string(index));
    std::filesystem::create_directory(out);
    std::filesystem::create_directory(reencoded);
    RotateJob(RotateParams{index, {}}).HandleFile(source, reencoded);
    {
      ScopedOutputOptions scoped(Lossless());
      RotateJob(RotateParams{index, {}}).HandleFile(source, out);
    }
    const Difference lossless = Compare(Load(out + "/photo.jpg"), exact);
    const Difference again = Compare(Load(reencoded + "/photo.jpg"), exact);
    EXPECT_LE(lossless.largest, 3);
    EXPECT_LT(lossless.total * 2, again.total);
    if (index == kFlipVertical) {
      EXPECT_EQ(lossless.total, 0);
    }
  }
}

TEST(LosslessTurn, FourQuarterTurnsGiveTheSourceBack) {
  TempDir dir;
  const std::string first = dir.file("a/photo.jpg");
  std::filesystem::create_directories(dir.file("a"));
  WriteJpegFile(test::MakePhoto(64, 48), first, 90);
  ScopedOutputOptions scoped(Lossless());
  std::string at = first;
  for (int turn = 1; turn <= 4; ++turn) {
    const std::string folder = dir.file(std::to_string(turn));
    std::filesystem::create_directory(folder);
    RotateJob(RotateParams{kTurnRight, {}}).HandleFile(at, folder);
    at = folder + "/photo.jpg";
  }
  EXPECT_TRUE(test::SamePixels(Load(at), Load(first)));
}

TEST(LosslessTurn, APartialBlockOnTheMovingEdgeTakesTheNormalPath) {
  TempDir dir;
  // 4:2:0 blocks are 16 × 16: a width of 70 is partial, a height of 48 is whole.
  const std::string source = dir.file("odd.jpg");
  WriteJpegFile(test::MakePhoto(70, 48), source, 85);
  const std::vector<uint8_t> bytes = ReadWholeFile(source);
  int w = 0, h = 0;
  EXPECT_TRUE(LosslessJpegTransform(bytes, 2, w, h).empty());     // mirror left-right: partial
  EXPECT_FALSE(LosslessJpegTransform(bytes, 4, w, h).empty());    // top-bottom: whole rows
  EXPECT_EQ(w, 70);
  ScopedOutputOptions scoped(Lossless());
  // written all the same, by decoding and encoding again
  std::filesystem::create_directory(dir.file("out"));
  RotateJob(RotateParams{kFlipHorizontal, {}}).HandleFile(source, dir.file("out"));
  Bitmap expected = TransformPicture(Load(source), kFlipHorizontal);
  EXPECT_TRUE(test::SamePixels(Load(dir.file("out/odd.jpg")), DecodeJpeg(EncodeJpeg(expected))));
}

TEST(LosslessTurn, APhotoStoredSidewaysIsTurnedUprightAndThenByTheTab) {
  TempDir dir;
  const std::string source = dir.file("phone.jpg");
  WriteJpegFile(test::MakePhoto(64, 48), source, 85);
  test::PhotoTagsSpec spec;
  spec.orientation = 6;
  spec.dateTaken = "2021:07:08 09:10:11";
  test::WritePhotoTags(source, spec);
  const Bitmap upright = Load(source);
  ASSERT_EQ(upright.width(), 48);
  ScopedOutputOptions scoped(Lossless());
  std::filesystem::create_directory(dir.file("out"));
  RotateJob(RotateParams{kFlipVertical, {}}).HandleFile(source, dir.file("out"));
  const std::string out = dir.file("out/phone.jpg");
  EXPECT_LE(Compare(Load(out), TransformPicture(upright, kFlipVertical)).largest, 3);
  const test::PhotoTagsRead tags = test::ReadPhotoTags(out);
  EXPECT_EQ(tags.orientation, 1);
  EXPECT_EQ(tags.dateTaken, spec.dateTaken);
}

}  // namespace
}  // namespace tessaly
