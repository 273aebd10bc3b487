/*
 * Checks claimed picture sizes, blends RGBA pixels over white into a 24-bit bitmap and picks the
 * bit depth for a palette.
 */
#include "platform/decoded_picture.h"

#include "platform/decode_limit.h"
#include "platform/errors.h"
#include "platform/jpeg_codec.h"

namespace tessaly {

void CheckDecodedSize(uint64_t width, uint64_t height, uint64_t bytesPerPixel, const char* format) {
  if (width == 0 || height == 0) {
    throw ImageReadError(std::string(format) + ": the picture has no pixels");
  }
  // The side checks run first to keep the product from wrapping: two sides below 2^31 multiply to
  // less than 2^62, which leaves room for 4 bytes a pixel.
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
      width * height * bytesPerPixel > MaxDecodedPictureBytes()) {
    throw ImageReadError(TooLargeMessage(width, height));
  }
}

void CompositeOverWhite(int width, int height, const uint8_t* rgba, Bitmap& bitmap) {
  bitmap.ResetForDecoding(PixelFormat::pf24bit);
  bitmap.SetSizeForDecoding(width, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = rgba + size_t(y) * size_t(width) * 4;
    uint8_t* out = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
      const unsigned a = in[3];
      const unsigned white = 255 * (255 - a);
      // Output bytes run B, G, R. Adding 127 rounds to nearest: black at alpha 128 gives (0 +
      // 32385 + 127) / 255 = 127.
      out[0] = uint8_t((in[2] * a + white + 127) / 255);
      out[1] = uint8_t((in[1] * a + white + 127) / 255);
      out[2] = uint8_t((in[0] * a + white + 127) / 255);
    }
  }
}

PixelFormat PaletteFormatFor(size_t colors) {
  if (colors <= 2) return PixelFormat::pf1bit;
  if (colors <= 16) return PixelFormat::pf4bit;
  return PixelFormat::pf8bit;
}

}  // namespace tessaly
