#pragma once
// GIF reading and writing through giflib. Reading takes the first frame with its transparent
// colour; writing keeps a palette picture's palette and gives deeper pictures a palette of their
// own colours, or an adaptive one (libimagequant) when they have more than 256.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bitmap.h"
#include "platform/decoded_picture.h"
#include "platform/frames.h"

namespace tessaly {

// Decodes the first frame of the GIF data `data[0 .. size)` onto its logical screen: a palette
// bitmap (1 bit for a colour table of 2 entries, 4 bit up to 16, else 8 bit) with the table as its
// palette; a transparent index marks its colour as the bitmap's transparent colour. Places of the
// screen the frame does not cover take the background index (the transparent one when there is
// one). Throws ImageReadError "Cannot read the GIF picture: <reason>" for data that is no GIF or
// is damaged, and "the picture is too large (W × H)".
// `storage` lends its pixel storage to the picture (reused when large enough).
DecodedPicture DecodeGif(const uint8_t* data, size_t size, Bitmap storage = {});

// Encodes `bitmap` as a one-frame GIF: 1, 4 and 8-bit pictures with their palette, deeper ones on
// a palette of their colours when they have at most 256, else on an adaptive palette (dithered).
// A transparent colour becomes the frame's transparent index, an entry of its own.
// Throws FileError "Cannot write the picture as GIF: <reason>" (an empty or oversized picture).
std::vector<uint8_t> EncodeGif(const Bitmap& bitmap);
// Encodes R, G, B, A pixels (rows top-down, 4 × width bytes) as EncodeGif does; pixels of alpha
// below 128 become transparent.
std::vector<uint8_t> EncodeGifRgba(int width, int height, const uint8_t* rgba);
// Encodes `width` × `height` palette indices (one byte each, rows top-down) as a one-frame GIF
// with `palette` as it is (2, 4, 8 … 256 entries, every index below its size) and the frame's
// transparent index (−1: none): the file EncodeGif writes for a picture it maps onto that palette.
// Throws as EncodeGif.
std::vector<uint8_t> EncodeGifIndices(int width, int height, const std::vector<Color>& palette,
                                      const std::vector<uint8_t>& indices, int transparentIndex);

// The frames of the GIF data, each drawn on the logical screen over what the frames before left
// (their disposal kept), with its delay and the file's looping block. Throws ImageReadError as
// DecodeGif does, for the header at once and for a frame when it is read.
std::unique_ptr<FrameReader> ReadGifFrames(const uint8_t* data, size_t size);
// The number of frames the GIF data holds, counted up to `atMost` without decoding any (0 for data
// that is no GIF; a damaged rest of the file ends the count).
size_t CountGifFrames(const uint8_t* data, size_t size, size_t atMost);
// An animated GIF of whole-screen frames, each on a palette of its own colours (adaptive beyond
// 256), pixels of alpha below 128 clear, with the frames' delays (in hundredths of a second) and
// `timing`'s looping block.
std::unique_ptr<FrameWriter> WriteGifFrames(const FrameTiming& timing);

// Reads the logical screen size of the GIF data from its header; false when the header is not readable.
bool GifClaimedSize(const uint8_t* data, size_t size, ClaimedSize& claimed);

}  // namespace tessaly
