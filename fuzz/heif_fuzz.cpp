// HEIC and AVIF data of any content: the primary picture decoded, or refused with ImageReadError.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/heif_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  try {
    const DecodedPicture picture = DecodeHeif(data, size, true);
    fuzz::TouchBitmap(picture.bitmap);
    fuzz::Require(!picture.hasAlpha || picture.rgba.size() == size_t(picture.bitmap.width()) *
                                                                size_t(picture.bitmap.height()) * 4,
                  "RGBA copy has the picture's size");
  } catch (const ImageReadError&) {
  }
  return 0;
}
