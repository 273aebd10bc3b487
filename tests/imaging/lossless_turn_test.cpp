#include "imaging/lossless_turn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

// jpeglib.h expects the standard C headers above it.
#include <jpeglib.h>
#include <turbojpeg.h>

#include "imaging/image_file.h"
#include "operations/rotate.h"
#include "platform/decode_limit.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/orient.h"
#include "support/jpeg_coefficients.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

using test::Coefficients;
using test::Decompressor;
using test::ReadCoefficients;
using test::TempDir;

OutputOptions Lossless() {
  OutputOptions o;
  o.losslessJpegTurns = true;
  return o;
}

Bitmap Load(const std::string& path) {
  Bitmap b;
  LoadBitmapByExt(path, b, OutputOptions{});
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
    test::WithOutput(RotateJob(RotateParams{index, {}}), Lossless()).HandleFile(source, out);
    const Difference lossless = Compare(Load(out + "/photo.jpg"), exact);
    const Difference again = Compare(Load(reencoded + "/photo.jpg"), exact);
    EXPECT_LE(lossless.largest, 3);
    EXPECT_LT(lossless.total * 2, again.total);
    if (index == kFlipVertical) {
      EXPECT_EQ(lossless.total, 0);
    }
  }
}

// An orientation as OrientBitmap applies it: output (x, y) comes from (a, b) = (x, y), or (y, x)
// when it transposes, mirrored left-right (a → W − 1 − a) and top-bottom (b → H − 1 − b).
struct Turn {
  bool transpose, mirrorX, mirrorY;
};
Turn TurnOf(int orientation) {
  switch (orientation) {
    case 2: return {false, true, false};
    case 3: return {false, true, true};
    case 4: return {false, false, true};
    case 5: return {true, false, false};
    case 6: return {true, false, true};
    case 7: return {true, true, true};
    case 8: return {true, true, false};
    default: return {false, false, false};
  }
}

// A 64 × 48 photo as a JPEG of the given subsampling (TJSAMP_420, TJSAMP_444, TJSAMP_GRAY,
// TJSAMP_422, whose sampling factors a quarter turn swaps).
std::vector<uint8_t> PhotoJpeg(int subsampling) {
  const Bitmap photo = test::MakePhoto(64, 48);
  if (subsampling == TJSAMP_420) return EncodeJpeg(photo, 85);  // the program's own encoder
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int failed = tjCompress2(handle, photo.ScanLine(0), photo.width(), int(RowStride(photo.width(), photo.format())),
                                 photo.height(), TJPF_BGR, &out, &size, subsampling, 85, 0);
  std::vector<uint8_t> jpeg;
  if (!failed) jpeg.assign(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

// The exact guarantee of a lossless transform: each block of the result is a block of the
// source moved to where the turn puts it, its coefficients transposed when the turn transposes
// and those of odd horizontal (vertical) frequency negated when it mirrors left-right
// (top-bottom); the quantisation tables are the source's, transposed with the blocks.
TEST(LosslessTurn, EveryBlockHoldsTheSourceBlocksCoefficientsMovedExactly) {
  for (const int subsampling : {TJSAMP_420, TJSAMP_444, TJSAMP_GRAY, TJSAMP_422}) {
    const std::vector<uint8_t> jpeg = PhotoJpeg(subsampling);
    ASSERT_FALSE(jpeg.empty());
    const Coefficients source = ReadCoefficients(jpeg);
    for (int orientation = 2; orientation <= 8; ++orientation) {
      SCOPED_TRACE("subsampling " + std::to_string(subsampling) + ", orientation " +
                   std::to_string(orientation));
      int width = 0, height = 0;
      const std::vector<uint8_t> turned = LosslessJpegTransform(jpeg, orientation, width, height);
      ASSERT_FALSE(turned.empty());
      const Coefficients result = ReadCoefficients(turned);
      const Turn turn = TurnOf(orientation);
      EXPECT_EQ(result.width, turn.transpose ? source.height : source.width);
      EXPECT_EQ(result.height, turn.transpose ? source.width : source.height);
      ASSERT_EQ(result.components.size(), source.components.size());
      for (size_t c = 0; c < source.components.size(); ++c) {
        const Coefficients::Component& from = source.components[c];
        const Coefficients::Component& to = result.components[c];
        EXPECT_EQ(to.hSampling, turn.transpose ? from.vSampling : from.hSampling);
        EXPECT_EQ(to.blocksWide, turn.transpose ? from.blocksHigh : from.blocksWide);
        ASSERT_EQ(to.blocksHigh, turn.transpose ? from.blocksWide : from.blocksHigh);
        int wrong = 0, quantWrong = 0;
        for (int v = 0; v < 8; ++v)
          for (int u = 0; u < 8; ++u) {
            const int k = v * 8 + u, moved = turn.transpose ? u * 8 + v : k;
            quantWrong += to.quant[size_t(k)] != from.quant[size_t(moved)];
          }
        for (int by = 0; by < to.blocksHigh; ++by)
          for (int bx = 0; bx < to.blocksWide; ++bx) {
            const int a = turn.transpose ? by : bx, b = turn.transpose ? bx : by;
            const int sx = turn.mirrorX ? from.blocksWide - 1 - a : a;
            const int sy = turn.mirrorY ? from.blocksHigh - 1 - b : b;
            for (int v = 0; v < 8; ++v)
              for (int u = 0; u < 8; ++u) {
                // The source frequencies: horizontal p, vertical q.
                const int p = turn.transpose ? v : u, q = turn.transpose ? u : v;
                const int sign = ((turn.mirrorX && p % 2) ? -1 : 1) * ((turn.mirrorY && q % 2) ? -1 : 1);
                wrong += to.At(bx, by, v * 8 + u) != sign * from.At(sx, sy, q * 8 + p);
              }
          }
        EXPECT_EQ(quantWrong, 0) << "component " << c;
        EXPECT_EQ(wrong, 0) << "component " << c;
      }
    }
  }
}

// Every transform writes the bytes jpegtran writes for it (no marker copied), for each
// subsampling: the same blocks, tables, sampling and coding.
TEST(LosslessTurn, EveryTransformWritesWhatJpegtranWrites) {
  TempDir dir;
  const std::pair<int, const char*> transforms[] = {
      {2, "-flip horizontal"}, {3, "-rotate 180"}, {4, "-flip vertical"}, {5, "-transpose"},
      {6, "-rotate 90"},       {7, "-transverse"}, {8, "-rotate 270"}};
  for (const int subsampling : {TJSAMP_420, TJSAMP_444, TJSAMP_GRAY, TJSAMP_422}) {
    const std::vector<uint8_t> jpeg = PhotoJpeg(subsampling);
    const std::string source = dir.file("source" + std::to_string(subsampling) + ".jpg");
    test::WriteBytesFile(source, jpeg);
    for (const auto& [orientation, option] : transforms) {
      SCOPED_TRACE("subsampling " + std::to_string(subsampling) + ", " + option);
      int width = 0, height = 0;
      const std::vector<uint8_t> ours = LosslessJpegTransform(jpeg, orientation, width, height);
      const std::string theirs = dir.file("theirs.jpg");
      const std::string command =
          std::string("jpegtran -copy none ") + option + " -outfile '" + theirs + "' '" + source + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      EXPECT_TRUE(ours == ReadWholeFile(theirs));
    }
  }
}

// The source and the result decoded by libjpeg with a chosen inverse DCT and chroma
// upsampling, as 24-bit pictures.
Bitmap DecodeWith(const std::vector<uint8_t>& jpeg, J_DCT_METHOD method, bool fancy) {
  Decompressor reading(jpeg);
  jpeg_decompress_struct& cinfo = reading.cinfo;
  cinfo.out_color_space = JCS_EXT_BGR;
  cinfo.dct_method = method;
  cinfo.do_fancy_upsampling = fancy ? TRUE : FALSE;
  jpeg_start_decompress(&cinfo);
  Bitmap picture;
  picture.SetSize(int(cinfo.output_width), int(cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = picture.ScanLine(int(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return picture;
}

// Where the moved coefficients decode to exactly the turned decode of the source. Mirroring
// negates odd frequencies, and libjpeg's integer inverse DCT computes even and odd parts apart
// and rounds both ends alike, so every mirror and the half turn are exact, unless smoothed
// ("fancy") chroma upsampling is on for subsampled chroma: it rounds left and right neighbours
// differently (top and bottom alike, so the top-bottom mirror stays exact). The integer inverse
// DCT works columns before rows with rounding in between, so a transposing turn (a quarter turn,
// 5, 7) is off by up to 3 levels with it, also for 4:4:4 and grey. The floating-point inverse
// DCT, with simple upsampling, gives every turn of these fixtures exactly (its sums differ only
// in their order, far below the rounding of a sample).
TEST(LosslessTurn, TheResultDecodesToTheExactTurnWhereTheDecoderIsSymmetric) {
  const std::vector<int> mirrors = {2, 3, 4}, every = {2, 3, 4, 5, 6, 7, 8};
  struct Case {
    int subsampling;
    J_DCT_METHOD method;
    bool fancy;
    std::vector<int> orientations;
  };
  const Case cases[] = {
      {TJSAMP_420, JDCT_ISLOW, false, mirrors}, {TJSAMP_420, JDCT_ISLOW, true, {4}},
      {TJSAMP_444, JDCT_ISLOW, true, mirrors},  {TJSAMP_GRAY, JDCT_ISLOW, true, mirrors},
      {TJSAMP_420, JDCT_FLOAT, false, every},   {TJSAMP_444, JDCT_FLOAT, true, every},
      {TJSAMP_GRAY, JDCT_FLOAT, true, every},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> jpeg = PhotoJpeg(c.subsampling);
    ASSERT_FALSE(jpeg.empty());
    const Bitmap decoded = DecodeWith(jpeg, c.method, c.fancy);
    for (const int orientation : c.orientations) {
      SCOPED_TRACE("subsampling " + std::to_string(c.subsampling) + ", inverse DCT " +
                   std::to_string(int(c.method)) + (c.fancy ? ", smoothed" : ", simple") +
                   ", orientation " + std::to_string(orientation));
      int width = 0, height = 0;
      const std::vector<uint8_t> turned = LosslessJpegTransform(jpeg, orientation, width, height);
      ASSERT_FALSE(turned.empty());
      Bitmap exact = decoded;
      OrientBitmap(exact, orientation);
      EXPECT_EQ(Compare(DecodeWith(turned, c.method, c.fancy), exact).total, 0);
    }
  }
}

TEST(LosslessTurn, FourQuarterTurnsGiveTheSourceBack) {
  TempDir dir;
  const std::string first = dir.file("a/photo.jpg");
  std::filesystem::create_directories(dir.file("a"));
  WriteJpegFile(test::MakePhoto(64, 48), first, 90);
  std::string at = first;
  for (int turn = 1; turn <= 4; ++turn) {
    const std::string folder = dir.file(std::to_string(turn));
    std::filesystem::create_directory(folder);
    test::WithOutput(RotateJob(RotateParams{kTurnRight, {}}), Lossless()).HandleFile(at, folder);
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
  // Over the decode limit the blocks are not held either: the decode names the picture too large.
  SetMaxDecodedPictureBytes(1000);
  EXPECT_TRUE(LosslessJpegTransform(bytes, 4, w, h).empty());
  SetMaxDecodedPictureBytes(0);
  EXPECT_EQ(w, 70);
  // written all the same, by decoding and encoding again
  std::filesystem::create_directory(dir.file("out"));
  test::WithOutput(RotateJob(RotateParams{kFlipHorizontal, {}}), Lossless()).HandleFile(source, dir.file("out"));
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
  std::filesystem::create_directory(dir.file("out"));
  test::WithOutput(RotateJob(RotateParams{kFlipVertical, {}}), Lossless()).HandleFile(source, dir.file("out"));
  const std::string out = dir.file("out/phone.jpg");
  EXPECT_LE(Compare(Load(out), TransformPicture(upright, kFlipVertical)).largest, 3);
  const test::PhotoTagsRead tags = test::ReadPhotoTags(out);
  EXPECT_EQ(tags.orientation, 1);
  EXPECT_EQ(tags.dateTaken, spec.dateTaken);
}

}  // namespace
}  // namespace tessaly
