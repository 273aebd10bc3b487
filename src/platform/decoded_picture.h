#pragma once
// What the decoders of the formats beyond BMP, JPEG and PNG give their callers, and the steps they
// share: each picture comes out in the pixel format a PNG of the same kind would give.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace tessaly {

struct DecodedPicture {
  // The picture as a bitmap, formats as for a PNG of the same kind:
  //   partial alpha                  → 24 bit, composited over white;
  //   a palette of 2 colours         → 1 bit, of up to 16 → 4 bit, of more → 8 bit, indices kept;
  //   grey of 1 bit → 1 bit, of 2 or 4 bits → 4 bit with a grey palette;
  //   everything else                → 24 bit (16-bit samples keep their high byte).
  // A palette picture with one transparent entry marks that entry's colour as transparent.
  Bitmap bitmap;
  // With partial alpha, when the caller asked for it: the pixels as R, G, B, A bytes, rows
  // top-down, 4 × width bytes per row, not composited. Empty otherwise.
  std::vector<uint8_t> rgba;
  bool hasAlpha = false;
  // False for files whose pixels went through a lossy compression (lossy WebP, HEIC, AVIF, TIFF
  // holding JPEG data).
  bool lossless = true;
};

// What a container holds besides the pixels, as stored: the colour profile, the EXIF data (from
// its TIFF header on) and the XMP packet. Each is empty when missing.
// A block of metadata a reader left out: what it is ("the colour profile") and the bytes it
// claimed (more than kMaxMetadataBlockBytes, or than the file holds).
struct LeftOutBlock {
  std::string what;
  uint64_t bytes = 0;
};

struct ContainerMetadata {
  std::vector<uint8_t> icc;
  std::vector<uint8_t> exif;
  std::string xmp;
  std::vector<LeftOutBlock> leftOut;
};

// The size a file's header claims, read without decoding anything.
struct ClaimedSize {
  uint64_t width = 0;
  uint64_t height = 0;
};

// Refuses a picture of `width` × `height` whose decoding needs `bytesPerPixel` bytes a pixel
// more than MaxDecodedPictureBytes() allows, or of no pixels: throws ImageReadError "the picture is
// too large (W × H)", or "<format>: the picture has no pixels".
void CheckDecodedSize(uint64_t width, uint64_t height, uint64_t bytesPerPixel, const char* format);

// Fills `bitmap` (24 bit) with the RGBA pixels composited over white, as PNG pictures with alpha
// are shown.
void CompositeOverWhite(int width, int height, const uint8_t* rgba, Bitmap& bitmap);

// The palette format for a palette of `colors` entries: 1 bit for 2, 4 bit up to 16, else 8 bit.
PixelFormat PaletteFormatFor(size_t colors);

}  // namespace tessaly
