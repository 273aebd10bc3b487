#include "platform/jpeg_requantize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "imaging/image_file.h"
#include "operations/filesize.h"
#include "platform/decode_limit.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "support/jpeg_coefficients.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

using test::Coefficients;
using test::ReadCoefficients;

// The sources a re-quantisation meets: our own 4:2:0 files, 4:4:4 and 4:2:2 colour, grey, a
// progressive file (read whole, written baseline), and files of several hundred kilobytes, one
// with restart markers, which pass through the window of rows a piece at a time.
struct Source {
  const char* name;
  std::vector<uint8_t> (*make)();
};

std::vector<uint8_t> Samples(int width, int height, int components) {
  std::vector<uint8_t> samples(size_t(width) * height * components);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t((i * 37 + i / 97 * 11) % 251);
  return samples;
}

const Source kSources[] = {
    {"ours420", [] { return EncodeJpeg(test::MakePhoto(67, 45), 95); }},
    {"colour444",
     [] { return test::WriteRawJpeg(41, 35, 3, JCS_RGB, JCS_YCbCr, false, Samples(41, 35, 3), 1, 1); }},
    {"colour422",
     [] { return test::WriteRawJpeg(35, 39, 3, JCS_RGB, JCS_YCbCr, false, Samples(35, 39, 3), 2, 1); }},
    {"grey",
     [] { return test::WriteRawJpeg(33, 17, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, Samples(33, 17, 1)); }},
    {"progressive", [] { return test::EncodeProgressiveJpeg(test::MakePhoto(50, 30)); }},
    {"large420",
     [] { return test::WriteRawJpeg(601, 503, 3, JCS_RGB, JCS_YCbCr, false, Samples(601, 503, 3)); }},
    {"large422restarts",
     [] {
       return test::WriteRawJpeg(517, 611, 3, JCS_RGB, JCS_YCbCr, false, Samples(517, 611, 3), 2, 1,
                                 false, 7);
     }},
};

// A coefficient moved from the step `from` to the step `to`, rounded half away from zero, in
// integers.
int Rescaled(int c, int from, int to) {
  const long value = long(std::abs(c)) * from;
  const int magnitude = int((2 * value + to) / (2 * long(to)));
  return c < 0 ? -magnitude : magnitude;
}

std::vector<uint8_t> Requantized(const std::vector<uint8_t>& jpeg, int quality) {
  RequantizedJpeg out;
  EXPECT_TRUE(RequantizeJpeg(jpeg.data(), jpeg.size(), quality, out));
  return out.data;
}

TEST(RequantizeJpeg, EveryCoefficientIsScaledToTheTablesOfTheNewQuality) {
  for (const Source& source : kSources) {
    SCOPED_TRACE(source.name);
    const std::vector<uint8_t> jpeg = source.make();
    const Coefficients before = ReadCoefficients(jpeg);
    for (const int quality : {75, 30}) {
      SCOPED_TRACE(quality);
      const Coefficients after = ReadCoefficients(Requantized(jpeg, quality));
      // The pixel encoder's tables at that quality: luminance, then chrominance.
      const Coefficients encoder = ReadCoefficients(EncodeJpeg(test::MakePhoto(16, 16), quality));
      ASSERT_EQ(after.width, before.width);
      ASSERT_EQ(after.height, before.height);
      ASSERT_EQ(after.components.size(), before.components.size());
      for (size_t c = 0; c < before.components.size(); ++c) {
        const Coefficients::Component& from = before.components[c];
        const Coefficients::Component& to = after.components[c];
        EXPECT_EQ(to.hSampling, from.hSampling);
        EXPECT_EQ(to.vSampling, from.vSampling);
        EXPECT_EQ(to.quant, encoder.components[c == 0 ? 0 : 1].quant);
        ASSERT_EQ(to.blocks.size(), from.blocks.size());
        int wrong = 0;
        for (size_t i = 0; i < from.blocks.size(); ++i) {
          const size_t k = i % 64;
          wrong += to.blocks[i] != Rescaled(from.blocks[i], from.quant[k], to.quant[k]);
        }
        EXPECT_EQ(wrong, 0) << "component " << c;
      }
    }
  }
}

double Psnr(const Bitmap& a, const Bitmap& b) {
  double squares = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width() * 3; ++x) {
      const double d = double(a.ScanLine(y)[x]) - b.ScanLine(y)[x];
      squares += d * d;
    }
  const double mean = squares / (double(a.width()) * a.height() * 3);
  return 10 * std::log10(255.0 * 255.0 / std::max(mean, 1e-9));
}

Bitmap Decoded(const std::vector<uint8_t>& jpeg) {
  Bitmap picture = DecodeJpeg(jpeg);
  picture.SetPixelFormat(PixelFormat::pf24bit);
  return picture;
}

// Against the decode of the source, the coefficient path loses no more than decoding and
// encoding the pixels again at the same quality (it skips the second rounding of the pixels and
// the chroma's second resampling).
TEST(RequantizeJpeg, LosesNoMoreThanThePixelPathAtTheSameQuality) {
  const std::vector<uint8_t> jpeg = EncodeJpeg(test::MakePhoto(160, 120), 95);
  const Bitmap source = Decoded(jpeg);
  for (const int quality : {90, 75, 50}) {
    SCOPED_TRACE(quality);
    const double coefficients = Psnr(source, Decoded(Requantized(jpeg, quality)));
    const double pixels = Psnr(source, Decoded(EncodeJpeg(source, quality)));
    EXPECT_GE(coefficients, pixels - 0.2);
  }
}

TEST(RequantizeJpeg, LeavesCmykToThePixelPathAndRefusesBrokenOrTooLargeData) {
  const std::vector<uint8_t> cmyk =
      test::WriteRawJpeg(16, 16, 4, JCS_CMYK, JCS_CMYK, true, Samples(16, 16, 4));
  RequantizedJpeg out;
  EXPECT_FALSE(RequantizeJpeg(cmyk.data(), cmyk.size(), 75, out));
  EXPECT_TRUE(out.data.empty());

  const std::vector<uint8_t> jpeg = EncodeJpeg(test::MakePhoto(64, 64), 90);
  const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
  EXPECT_THROW(RequantizeJpeg(cut.data(), cut.size(), 75, out), ImageReadError);
  // A large file ends after several pieces were decoded and written.
  const std::vector<uint8_t> large = kSources[5].make();
  ASSERT_GT(large.size(), size_t(300000));
  for (const size_t keep : {large.size() / 3, large.size() - 100}) {
    const std::vector<uint8_t> part(large.begin(), large.begin() + long(keep));
    EXPECT_THROW(RequantizeJpeg(part.data(), part.size(), 75, out), ImageReadError) << keep;
  }
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'};
  EXPECT_THROW(RequantizeJpeg(text.data(), text.size(), 75, out), ImageReadError);

  SetMaxDecodedPictureBytes(1000);
  try {
    RequantizeJpeg(jpeg.data(), jpeg.size(), 75, out);
    ADD_FAILURE() << "a picture over the limit was re-encoded";
  } catch (const ImageReadError& e) {
    EXPECT_NE(std::string(e.what()).find("too large (64"), std::string::npos) << e.what();
  }
  SetMaxDecodedPictureBytes(0);
}

// The file-size tab with the option: a JPEG's coefficients re-encoded with its photo data, the
// preview showing the same result; a PNG, and a JPEG that must be turned upright, take the
// pixel path.
TEST(RequantizeJpeg, TheFileSizeTabWritesTheCoefficientsAndKeepsThePhotoData) {
  test::TempDir dir;
  const std::string jpeg = dir.file("photo.jpg");
  WriteJpegFile(test::MakePhoto(48, 40), jpeg, 95);
  test::PhotoTagsSpec tags;
  tags.dateTaken = "2026:05:01 10:00:00";
  test::WritePhotoTags(jpeg, tags);
  const std::string sideways = dir.file("sideways.jpg");
  WriteJpegFile(test::MakePhoto(48, 40), sideways, 95);
  tags.orientation = 6;
  test::WritePhotoTags(sideways, tags);
  const std::string png = dir.file("flat.png");
  SaveBitmapByExt(test::MakePhoto(20, 10), ".png", png);
  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);

  FileSizeParams params;
  params.quality = 60;
  params.requantize = true;
  FileSizeJob job(params);
  for (const std::string& source : {jpeg, sideways, png}) job.HandleFile(source, out);

  const std::vector<uint8_t> source = ReadWholeFile(jpeg);
  const Coefficients expected = ReadCoefficients(Requantized(source, 60));
  const Coefficients written = ReadCoefficients(ReadWholeFile(out + "/photo.jpg"));
  ASSERT_EQ(written.components.size(), expected.components.size());
  for (size_t c = 0; c < expected.components.size(); ++c) {
    EXPECT_EQ(written.components[c].blocks, expected.components[c].blocks);
  }
  EXPECT_EQ(test::ReadPhotoTags(out + "/photo.jpg").dateTaken, "2026:05:01 10:00:00");

  Bitmap turned;
  LoadBitmapByExt(out + "/sideways.jpg", turned, OutputOptions{});
  EXPECT_EQ(turned.width(), 40);  // turned upright, so decoded and encoded again
  Bitmap flat;
  LoadBitmapByExt(out + "/flat.jpg", flat, OutputOptions{});
  EXPECT_EQ(flat.width(), 20);

  Bitmap preview;
  int64_t bytes = 0;
  ASSERT_TRUE(RequantizedPreview(jpeg, 60, preview, bytes, OutputOptions{}));
  EXPECT_EQ(bytes, int64_t(Requantized(source, 60).size()));
  const Bitmap decoded = Decoded(Requantized(source, 60));
  EXPECT_GT(Psnr(preview, decoded), 100);  // the same pixels
  EXPECT_FALSE(RequantizedPreview(sideways, 60, preview, bytes, OutputOptions{}));
  EXPECT_FALSE(RequantizedPreview(png, 60, preview, bytes, OutputOptions{}));
}

}  // namespace
}  // namespace tessaly
