// The kit's load of any file under any format code: the named decoder, then the one the content
// suggests; a picture or false, never a throw, and a loaded picture is whole.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/kit_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  if (size == 0) return 0;
  // The first byte picks the format code the caller passes, including codes the kit lacks.
  static const int kCodes[] = {kKitNone, kKitBmp, kKitJpeg, kKitPng, kKitTiff, kKitGif, kKitWebp, kKitHeif, 2, 9};
  const int code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
  if (fuzz::ClaimsHugePicture(data + 1, size - 1)) return 0;
  const std::string path = fuzz::WriteScratch(data + 1, size - 1, ".pic");
  KitImage picture;
  if (picture.Load(path, code)) {
    fuzz::Require(picture.valid(), "a loaded picture has pixels");
    fuzz::Require(picture.width() == picture.pixels().width() &&
                      picture.height() == picture.pixels().height(),
                  "kit size matches its pixels");
    fuzz::TouchBitmap(picture.pixels());
    if (picture.hasAlpha()) {
      uint32_t sum = 0;
      for (int y = 0; y < picture.height(); ++y) sum += picture.AlphaRow(y)[picture.width() - 1];
      (void)sum;
    }
    fuzz::TouchBitmap(ToBitmap(picture));
  } else {
    fuzz::Require(!picture.valid(), "a failed load leaves an empty picture");
  }
  return 0;
}
