// PNG data of any content: decoded, with the RGBA copy of the size the header gives, or refused
// with ImageReadError.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/png_codec.h"

// Bytes that cannot be decoded are an accepted outcome, so ImageReadError is swallowed; any other
// exception leaves the function and ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  if (fuzz::ClaimsHugePicture(data, size)) return 0;
  try {
    const PngPicture picture = DecodePng(data, size, true);
    fuzz::TouchBitmap(picture.bitmap);
    fuzz::Require(picture.bitmap.width() == picture.width &&
                      picture.bitmap.height() == picture.height,
                  "bitmap has the header's size");
    // The factors are widened to size_t before they are multiplied; a 3 x 2 picture needs 3 * 2 *
    // 4 = 24 bytes.
    fuzz::Require(picture.rgba.size() == size_t(picture.width) * size_t(picture.height) * 4,
                  "RGBA copy has the header's size");
    fuzz::Require(picture.paletteAlpha.empty() ||
                      picture.paletteAlpha.size() == picture.palette.size(),
                  "one alpha per palette entry");
    // Reading each byte lets a memory checker notice a buffer shorter than its stated size.
    uint32_t sum = 0;
    for (uint8_t byte : picture.rgba) sum += byte;
    (void)sum;
  } catch (const ImageReadError&) {
  }
  return 0;
}
