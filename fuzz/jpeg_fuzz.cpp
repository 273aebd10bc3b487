// JPEG data of any content: decoded, or refused with ImageReadError (damaged or truncated data
// is refused, never padded).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/jpeg_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  if (fuzz::ClaimsHugePicture(data, size)) return 0;
  Bitmap bitmap;
  try {
    DecodeJpeg(data, size, bitmap);
    fuzz::TouchBitmap(bitmap);
  } catch (const ImageReadError&) {
  }
  return 0;
}
