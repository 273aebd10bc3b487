/*
 * Turns a picture into one unpadded run of 24-bit pixels and back. Both directions copy row by row
 * through ScanLine, so the layout of the bitmap's own rows never shows in the bytes. Reading
 * settles every question of size before it creates the bitmap.
 */
#include "platform/packed_pixels.h"

#include <cstdint>
#include <cstring>

#include "platform/decode_limit.h"
#include "platform/errors.h"

namespace tessaly {

std::string PackedPixels(const Bitmap& picture) {
  if (picture.empty()) return {};
  Bitmap converted;
  const Bitmap* source = &picture;
  if (picture.format() != PixelFormat::pf24bit) {
    // Converted in a copy, so the caller's picture keeps its format; a 24-bit one is read in
    // place.
    converted = picture;
    converted.SetPixelFormat(PixelFormat::pf24bit);
    source = &converted;
  }
  const size_t row = size_t(source->width()) * 3;
  std::string bytes(row * size_t(source->height()), '\0');
  for (int y = 0; y < source->height(); ++y) std::memcpy(bytes.data() + row * size_t(y), source->ScanLine(y), row);
  return bytes;
}

Bitmap FromPackedPixels(int64_t width, int64_t height, std::string_view bytes) {
  if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) throw ImageReadError("the picture's size is not a size");
  if (width == 0 || height == 0) {
    if (!bytes.empty()) throw ImageReadError("the picture's pixels do not match its size");
    return Bitmap();
  }
  // Checked before anything is multiplied out or allocated.
  if (uint64_t(width) > MaxDecodedPictureBytes() / 3 / uint64_t(height)) {
    throw ImageReadError(TooLargeMessage(uint64_t(width), uint64_t(height)));
  }
  const size_t row = size_t(width) * 3;
  // The division above keeps width × height × 3 within the limit, so this product cannot wrap; a 2
  // × 2 picture needs exactly 12 bytes.
  if (bytes.size() != row * size_t(height)) throw ImageReadError("the picture's pixels do not match its size");
  Bitmap picture;
  picture.SetSizeForDecoding(int(width), int(height));
  for (int y = 0; y < int(height); ++y) std::memcpy(picture.ScanLine(y), bytes.data() + row * size_t(y), row);
  return picture;
}

}  // namespace tessaly
