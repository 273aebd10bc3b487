// WebP data of any content: decoded (with the RGBA copy of the header's size when the picture has
// alpha), or refused with ImageReadError.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/webp_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  if (fuzz::ClaimsHugeDecode(WebpClaimedSize, data, size)) return 0;
  try {
    const DecodedPicture picture = DecodeWebp(data, size, true);
    fuzz::TouchDecoded(picture);
    fuzz::Require(picture.bitmap.format() == PixelFormat::pf24bit, "WebP gives 24 bit");
  } catch (const ImageReadError&) {
  }
  return 0;
}
