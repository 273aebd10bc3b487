// The memory estimate read from a picture's header, on any content: a header is a positive size
// whose working set is never below its decode, and whenever the data does decode, the picture
// has the header's size and its pixels fit the estimate (an estimate below the real decode would
// let a run over-commit).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "imaging/memory_budget.h"
#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/jpeg_codec.h"
#include "platform/gif_codec.h"
#include "platform/heif_codec.h"
#include "platform/png_codec.h"
#include "platform/tiff_codec.h"
#include "platform/webp_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  using namespace tessaly;
  // The first byte names the extension the header is read as; the rest is the file.
  if (inputSize < 1) return 0;
  const char* const kExtensions[] = {".jpg", ".png", ".bmp", ".JPEG", ".webp", ".tif", ".gif", ".heic", ".pcx"};
  const char* ext = kExtensions[input[0] % (sizeof kExtensions / sizeof kExtensions[0])];
  const uint8_t* data = input + 1;
  const size_t size = inputSize - 1;
  {
    const std::optional<PictureHeader> header = PictureHeaderOf(ext, data, size, size);
    if (!header) return 0;
    fuzz::Require(header->width > 0 && header->height > 0, "a header has a positive size");
    const uint64_t working = WorkingSetBytes(*header);
    fuzz::Require(working >= header->decodeBytes, "the working set holds the decode");
    fuzz::Require(WorkingSetBytes(*header, 5.0) >= working, "more copies need more memory");
    if (fuzz::ClaimsHugePicture(data, size)) return 0;
    try {
      Bitmap bitmap;
      const std::string e = ext;
      if (e == ".pcx") {
        fuzz::Require(false, "no header for an extension that is not read");
      } else if (e == ".webp" || e == ".tif" || e == ".gif" || e == ".heic") {
        if (uint64_t(header->width) * uint64_t(header->height) > (uint64_t(1) << 22)) return 0;
        bitmap = e == ".webp"  ? DecodeWebp(data, size, true).bitmap
                 : e == ".tif" ? DecodeTiff(data, size, true).bitmap
                 : e == ".gif" ? DecodeGif(data, size).bitmap
                               : DecodeHeif(data, size, true).bitmap;
      } else if (e == ".jpg" || e == ".JPEG") {
        DecodeJpeg(data, size, bitmap);
      } else if (e == ".png") {
        bitmap = DecodePng(data, size, true).bitmap;
      } else {
        bitmap = ReadBmp(data, size);
      }
      if (bitmap.empty()) return 0;
      fuzz::Require(bitmap.width() == header->width && bitmap.height() == header->height,
                    "the decoded picture has the header's size");
      fuzz::Require(uint64_t(bitmap.stride()) * uint64_t(bitmap.height()) <= header->decodeBytes,
                    "the decoded pixels fit the estimate");
    } catch (const ImageReadError&) {
    }
  }
  return 0;
}
