// BMP files of any content: decoded or refused with ImageReadError, never a stray read or write.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "platform/bmp_codec.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  if (fuzz::ClaimsHugePicture(data, size)) return 0;
  try {
    const Bitmap bitmap = ReadBmp(data, size);
    fuzz::TouchBitmap(bitmap);
    // What was read can be written again in its own format and reads back at the same size.
    if (!bitmap.empty() && uint64_t(bitmap.stride()) * uint64_t(bitmap.height()) < (1u << 24)) {
      const std::vector<uint8_t> file = WriteBmp(bitmap);
      const Bitmap again = ReadBmp(file.data(), file.size());
      fuzz::Require(again.width() == bitmap.width() && again.height() == bitmap.height(),
                    "BMP round trip keeps the size");
    }
  } catch (const ImageReadError&) {
  }
  return 0;
}
