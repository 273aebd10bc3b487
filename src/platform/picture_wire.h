#pragma once
// Pictures between processes: a Bitmap, a KitImage or RGBA pixels as bytes and back, for a
// process that decodes a file and hands the picture to another (the window's confined decoder).
// The reading side trusts nothing it is given: the size, format, palette and lengths are checked
// against the bytes received before anything is allocated, so hostile bytes give an error, never
// a picture larger than what was sent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"
#include "platform/kit_image.h"

namespace tessaly {

// Appends `bitmap` (any format, palette and transparent colour included) to `bytes`.
void AppendBitmap(std::string& bytes, const Bitmap& bitmap);
// AppendBitmap in two parts, for a writer that sends the rows straight from the picture: what
// comes before the rows, then BitmapRows(bitmap) bytes from bitmap.data().
void AppendBitmapHeader(std::string& bytes, const Bitmap& bitmap);
uint64_t BitmapRows(const Bitmap& bitmap);
// The bitmap at `at` in `bytes`; `at` moves past it. Throws ImageReadError when the bytes there
// hold no bitmap (cut short, an unknown format, a palette too long, sizes that do not add up).
Bitmap ReadBitmapAt(std::string_view bytes, size_t& at);

// The same for a kit picture: its pixels, alpha plane, transparent colour, JPEG quality, WebP
// losslessness, the format it was loaded from and its load error.
void AppendKitImage(std::string& bytes, const KitImage& picture);
KitImage ReadKitImageAt(std::string_view bytes, size_t& at);

// R, G, B, A rows of `width` × `height` (4 × width bytes each).
void AppendRgba(std::string& bytes, const std::vector<uint8_t>& rgba, int width, int height);
void ReadRgbaAt(std::string_view bytes, size_t& at, std::vector<uint8_t>& rgba, int& width, int& height);

}  // namespace tessaly
