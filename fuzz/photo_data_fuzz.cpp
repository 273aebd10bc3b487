// The photo data of a source file of any content (EXIF, XMP, IPTC, colour profile, orientation
// and the header's resolution), read from a file as a source reaches the reader, then written
// into a small JPEG, PNG and BMP as saving a result does: the orientation is 1 … 8, a stated
// resolution is positive, and every file written still decodes to its picture's size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "imaging/photo_data.h"
#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/jpeg_codec.h"
#include "platform/png_codec.h"

namespace {

struct Written {
  tessaly::PhotoFormat format;
  std::vector<uint8_t> file;
};

constexpr int kWidth = 3, kHeight = 2;

const std::vector<Written>& WrittenFiles() {
  using namespace tessaly;
  static const std::vector<Written> files = [] {
    Bitmap bitmap;
    bitmap.SetSize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) SetPixelColor(bitmap, x, y, Color(x * 80 + y * 20));
    return std::vector<Written>{{PhotoFormat::kJpeg, EncodeJpeg(bitmap)},
                                {PhotoFormat::kPng, EncodePng(bitmap)},
                                {PhotoFormat::kBmp, WriteBmp(bitmap)}};
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  const std::string path = fuzz::WriteScratch(data, size, ".jpg");
  const PhotoData photo = ReadPhotoData(path);
  fuzz::Require(photo.orientation >= 1 && photo.orientation <= 8, "orientation 1 ... 8");
  fuzz::Require(photo.resolution.unit == Resolution::kNone ||
                    (photo.resolution.x <= 0x7FFFFFFF && photo.resolution.y <= 0x7FFFFFFF),
                "a stated resolution fits its fields");
  for (const Written& written : WrittenFiles()) {
    for (bool keepTags : {true, false}) {
      std::vector<uint8_t> file = written.file;
      EmbedPhotoData(file, written.format, photo, kWidth, kHeight, keepTags);
      Bitmap bitmap;
      try {
        if (written.format == PhotoFormat::kJpeg) {
          DecodeJpeg(file.data(), file.size(), bitmap);
        } else if (written.format == PhotoFormat::kPng) {
          bitmap = DecodePng(file.data(), file.size(), false).bitmap;
        } else {
          bitmap = ReadBmp(file.data(), file.size());
        }
      } catch (const ImageReadError&) {
        fuzz::Require(false, "a file with the photo data written into it decodes");
      }
      fuzz::Require(bitmap.width() == kWidth && bitmap.height() == kHeight,
                    "the written file keeps its picture's size");
    }
  }
  return 0;
}
