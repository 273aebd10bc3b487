#pragma once
// Windows bitmap files, read and written by our own code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace tessaly {

// Decodes a BMP file held in memory: 1, 4, 8, 16, 24 and 32 bits per pixel; uncompressed, RLE8,
// RLE4 and bit-field files; bottom-up and top-down rows; Windows and OS/2 headers; palettes with
// fewer entries than the depth allows. The picture keeps the stored format: 16-bit 5-5-5 gives
// pf15bit, 16-bit files with other colour masks give pf24bit, 32-bit files pf32bit.
// Throws ImageReadError "Bitmap image is not valid: <reason>" for data that is not a BMP file or
// is truncated or corrupt, and "the picture is too large (W × H)" when the pixels would need more
// than MaxDecodedPictureBytes().
Bitmap ReadBmp(const uint8_t* data, size_t size);

// Reads and decodes the BMP file at `path`. Throws FileError "Cannot open file \"<path>\". <reason>"
// when it cannot be read, and ImageReadError as ReadBmp.
Bitmap ReadBmpFile(const std::string& path);

// Encodes `bitmap` as a bottom-up, uncompressed BMP file in its current pixel format (15 bit as
// 16-bit 5-5-5, palette pictures with their palette). An empty picture gives a file of 0 × 0.
// Throws FileError when the picture is too large for the format's 32-bit sizes.
std::vector<uint8_t> WriteBmp(const Bitmap& bitmap);

// Writes WriteBmp(bitmap)'s bytes to `path` as they are made, the rows straight from the picture;
// an existing file is replaced only by a completely written
// one. Throws FileError "Cannot create file \"<path>\". <reason>" when the file cannot be
// written, or when the picture is too large for the format.
void WriteBmpFile(const Bitmap& bitmap, const std::string& path);

}  // namespace tessaly
