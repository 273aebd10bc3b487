// HEIC and AVIF data of any content: the primary picture decoded, or refused with ImageReadError.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/heif_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  if (fuzz::ClaimsHugeDecode(HeifClaimedSize, data, size)) return 0;
  try {
    const DecodedPicture picture = DecodeHeif(data, size, true);
    fuzz::TouchDecoded(picture);
  } catch (const ImageReadError&) {
  }
  return 0;
}
