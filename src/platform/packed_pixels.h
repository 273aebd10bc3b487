#pragma once
// A decoded picture handed from one process to another (a confined worker decodes a file, the
// window shows it): its 24-bit pixels as plain bytes, rows top-down, three bytes a pixel in the
// order the picture stores them, no padding. The receiver trusts nothing of the sender but what
// it checks here: the size and the byte count.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bitmap.h"

namespace tessaly {

// The pixels of `picture` (any format, converted to 24 bit for the copy); none for an empty one.
std::string PackedPixels(const Bitmap& picture);

// The 24-bit picture of `width` × `height` whose pixels `bytes` holds as PackedPixels writes
// them. Throws ImageReadError when a side is negative, the picture is beyond the decoders' limit
// (MaxDecodedPictureBytes) or `bytes` is not exactly width × height × 3 bytes.
Bitmap FromPackedPixels(int64_t width, int64_t height, std::string_view bytes);

}  // namespace tessaly
