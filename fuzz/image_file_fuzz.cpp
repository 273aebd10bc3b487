// Reading a picture file by its extension: the first byte picks the extension, the rest is the
// file. Decoded, or refused with ImageReadError / FileError.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "imaging/image_file.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  if (size == 0) return 0;
  static const char* const kExts[] = {".bmp", ".jpg", ".JPEG", ".png", ".webp", ".TIF", ".gif", ".heic", ".pcx"};
  const char* ext = kExts[data[0] % (sizeof kExts / sizeof kExts[0])];
  if (fuzz::ClaimsHugePicture(data + 1, size - 1)) return 0;
  const std::string path = fuzz::WriteScratch(data + 1, size - 1, ext);
  Bitmap bitmap;
  try {
    LoadBitmapByExt(path, bitmap);
    fuzz::TouchBitmap(bitmap);
  } catch (const ImageReadError&) {
  } catch (const FileError&) {
  }
  return 0;
}
