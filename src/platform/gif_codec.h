#pragma once
// GIF reading and writing through giflib. Reading takes the first frame with its transparent
// colour; writing keeps a palette picture's palette and gives deeper pictures a palette of their
// own colours, or an adaptive one (libimagequant) when they have more than 256.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/decoded_picture.h"

namespace tessaly {

// Decodes the first frame of the GIF data `data[0 .. size)` onto its logical screen: a palette
// bitmap (1 bit for a colour table of 2 entries, 4 bit up to 16, else 8 bit) with the table as its
// palette; a transparent index marks its colour as the bitmap's transparent colour. Places of the
// screen the frame does not cover take the background index (the transparent one when there is
// one). Throws ImageReadError "Cannot read the GIF picture: <reason>" for data that is no GIF or
// is damaged, and "the picture is too large (W × H)".
DecodedPicture DecodeGif(const uint8_t* data, size_t size);

// Encodes `bitmap` as a one-frame GIF: 1, 4 and 8-bit pictures with their palette, deeper ones on
// a palette of their colours when they have at most 256, else on an adaptive palette (dithered).
// A transparent colour becomes the frame's transparent index, an entry of its own.
// Throws FileError "Cannot write the picture as GIF: <reason>" (an empty or oversized picture).
std::vector<uint8_t> EncodeGif(const Bitmap& bitmap);
// Encodes R, G, B, A pixels (rows top-down, 4 × width bytes) as EncodeGif does; pixels of alpha
// below 128 become transparent.
std::vector<uint8_t> EncodeGifRgba(int width, int height, const uint8_t* rgba);

// Reads the logical screen size of the GIF data from its header; false when the header is not readable.
bool GifClaimedSize(const uint8_t* data, size_t size, ClaimedSize& claimed);

}  // namespace tessaly
