// GIF data of any content: the first frame on its screen as a palette picture, or refused with
// ImageReadError.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/gif_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  // The screen size sits in bytes 6 to 9; a few bytes may claim a huge one.
  if (size >= 10 && uint64_t(data[6] | data[7] << 8) * uint64_t(data[8] | data[9] << 8) > (uint64_t(1) << 22)) {
    return 0;
  }
  try {
    const DecodedPicture picture = DecodeGif(data, size);
    fuzz::TouchDecoded(picture);
    fuzz::Require(HasPalette(picture.bitmap.format()), "GIF gives a palette picture");
    fuzz::Require(picture.bitmap.palette.size() == size_t(PaletteSize(picture.bitmap.format())),
                  "one palette entry per index");
  } catch (const ImageReadError&) {
  }
  return 0;
}
