// GIF data of any content: the first frame on its screen as a palette picture, or refused with
// ImageReadError.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/gif_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  if (fuzz::ClaimsHugeDecode(GifClaimedSize, data, size)) return 0;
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
