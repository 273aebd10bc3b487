// TIFF data of any content: the first page decoded into a whole picture, or refused with
// ImageReadError.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/tiff_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  try {
    const DecodedPicture picture = DecodeTiff(data, size, true);
    fuzz::TouchBitmap(picture.bitmap);
    fuzz::Require(!picture.hasAlpha || picture.rgba.size() == size_t(picture.bitmap.width()) *
                                                                size_t(picture.bitmap.height()) * 4,
                  "RGBA copy has the picture's size");
  } catch (const ImageReadError&) {
  }
  return 0;
}
