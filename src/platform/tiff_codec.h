#pragma once
// TIFF reading and writing through libtiff. Reading takes the first page of the file: grey of 1,
// 2, 4, 8 or 16 bits, palette, RGB, RGBA, CMYK, any compression libtiff knows; writing uses deflate.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/decoded_picture.h"
#include "platform/deep_picture.h"

namespace tessaly {

// Decodes the first page of the TIFF data `data[0 .. size)` (formats as DecodedPicture says;
// minimum-is-white grey is turned the right way round; CMYK inks become colour).
// Throws ImageReadError "Cannot read the TIFF picture: <reason>" for data that is no TIFF or is
// damaged, and "the picture is too large (W × H)" before allocating too much.
DecodedPicture DecodeTiff(const uint8_t* data, size_t size, bool keepRgba = true);

// True when the data begins with a TIFF or BigTIFF header.
bool IsTiffData(const uint8_t* data, size_t size);

// Encodes `bitmap` as a deflate-compressed TIFF: 1, 4 and 8 bits as palette pages of that depth
// (a black-and-white 1-bit picture as a grey page), deeper pictures as 8-bit RGB. Throws FileError "Cannot write the picture as TIFF: <reason>" (an empty picture).
std::vector<uint8_t> EncodeTiff(const Bitmap& bitmap);
// Encodes `width` × `height` R, G, B, A pixels (rows top-down, 4 × width bytes) as an RGBA TIFF.
std::vector<uint8_t> EncodeTiffRgba(int width, int height, const uint8_t* rgba);

// Decodes the first page of a TIFF of 16-bit unsigned grey or RGB samples (with or without an
// alpha sample) into `picture` with every sample kept; false, reading no pixel, for any other
// page. Throws as DecodeTiff.
bool DecodeTiffDeep(const uint8_t* data, size_t size, DeepPicture& picture);
// Encodes `picture` as a deflate-compressed TIFF of 16-bit samples: grey or RGB, with an alpha
// sample when the picture says it has one.
std::vector<uint8_t> EncodeTiffDeep(const DeepPicture& picture);

// What AddTiffFields puts into a TIFF's first page: its colour profile (tag 34675) when not
// empty, its resolution when resolutionUnit is not 0 (1 none, 2 per inch, 3 per centimetre), its
// orientation (1 … 8) when not 0.
struct TiffFields {
  uint16_t orientation = 0;
  std::vector<uint8_t> icc;
  float xResolution = 0;
  float yResolution = 0;
  uint16_t resolutionUnit = 0;
};
// Puts `fields` into the first page of `tiff`, a file EncodeTiff wrote; false, leaving it as it
// was, when libtiff cannot.
bool AddTiffFields(std::vector<uint8_t>& tiff, const TiffFields& fields);

// Reads the size of the first page of the TIFF data from its header; false when the header is not readable.
bool TiffClaimedSize(const uint8_t* data, size_t size, ClaimedSize& claimed);

}  // namespace tessaly
