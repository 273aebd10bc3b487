#pragma once
// Helpers shared by the fuzz targets: a consistency check of decoded pictures (every row is read
// through, so a buffer shorter than the picture claims is caught by AddressSanitizer) and a
// per-process scratch file for the readers that take a path.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/bitmap.h"

namespace tessaly::fuzz {

// Stops the run with a message when `condition` does not hold (libFuzzer keeps the input).
inline void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Reads every byte of every row and the corner pixels of `bitmap`; aborts on a picture whose
// size, stride or palette does not fit its format.
inline uint32_t TouchBitmap(const Bitmap& bitmap) {
  Require(bitmap.width() >= 0 && bitmap.height() >= 0, "negative size");
  if (bitmap.empty()) return 0;
  Require(bitmap.stride() == RowStride(bitmap.width(), bitmap.format()), "stride of the format");
  if (HasPalette(bitmap.format()))
    Require(bitmap.palette.size() <= size_t(PaletteSize(bitmap.format())), "palette too long");
  uint32_t sum = 0;
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (size_t i = 0; i < bitmap.stride(); ++i) sum += row[i];
  }
  const int w = bitmap.width() - 1, h = bitmap.height() - 1;
  sum += PixelColor(bitmap, 0, 0) + PixelColor(bitmap, w, 0) + PixelColor(bitmap, 0, h) +
         PixelColor(bitmap, w, h);
  return sum;
}

// A file of this process's own with the extension `ext`, holding `data[0 .. size)`.
inline std::string WriteScratch(const uint8_t* data, size_t size, const std::string& ext) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaly-fuzz-" +
                           std::to_string(getpid()) + ext;
  FILE* file = std::fopen(path.c_str(), "wb");
  Require(file != nullptr, "scratch file cannot be created");
  if (size > 0) Require(std::fwrite(data, 1, size, file) == size, "scratch file write");
  std::fclose(file);
  return path;
}

}  // namespace tessaly::fuzz
