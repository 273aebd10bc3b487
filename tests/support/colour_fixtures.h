#pragma once
// Pictures with colour profiles and container metadata the way cameras, scanners and editors
// write them: CMYK profiles, JPEG profiles in parts, HEIF files with their profile and tags; and
// written pictures read back as R, G, B, A values.
#include <libheif/heif.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/jpeg_codec.h"

namespace tessaly::test {

// A picture file read back as R, G, B, A bytes (rows top-down), opaque where the file holds no
// alpha.
struct RgbaPixels {
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  const uint8_t* at(int x, int y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
};
RgbaPixels ReadRgbaPixels(const std::string& path);

// A CMYK output profile (LittleCMS) whose colours are the simple ink model's with red and blue
// swapped, so a picture converted through it differs plainly from one that was not.
std::vector<uint8_t> MakeCmykProfile();
// A grey display profile (gamma 2.2).
std::vector<uint8_t> MakeGreyProfile();
// An RGB profile of about `size` bytes (MakeIccProfile with a long description), so a JPEG needs
// several APP2 parts for it.
std::vector<uint8_t> MakeLargeRgbProfile(size_t size);

// The APP2 segments that hold `icc` in parts of at most `part` bytes, numbered 1 … n of n.
std::vector<JpegSegment> ProfileSegments(const std::vector<uint8_t>& icc, size_t part = 65519);
// `jpeg` with `segments` put right after its start marker.
std::vector<uint8_t> WithSegments(std::vector<uint8_t> jpeg, const std::vector<JpegSegment>& segments);

// What EncodeHeif puts into the file besides the picture.
struct HeifExtras {
  std::vector<uint8_t> icc;   // an ICC `colr` box when not empty
  std::vector<uint8_t> exif;  // EXIF from its TIFF header on
  std::string xmp;
};
// A HEIF file of `picture`, encoded with libheif's encoder for `format` (lossy, quality 90); with
// `alpha`, the left half transparent. Empty when this system has no such encoder.
std::vector<uint8_t> EncodeHeif(const Bitmap& picture, heif_compression_format format, bool alpha,
                                const HeifExtras& extras = {});

}  // namespace tessaly::test
