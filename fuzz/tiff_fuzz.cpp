// TIFF data of any content: the first page decoded into a whole picture, or refused with
// ImageReadError.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/tiff_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  if (fuzz::ClaimsHugeDecode(TiffClaimedSize, data, size)) return 0;
  try {
    const DecodedPicture picture = DecodeTiff(data, size, true);
    fuzz::TouchDecoded(picture);
  } catch (const ImageReadError&) {
  }
  return 0;
}
