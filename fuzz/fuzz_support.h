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
#include "platform/decoded_picture.h"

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

// TouchBitmap on a decoded picture, and its RGBA copy (when it has alpha) of the bitmap's size.
inline void TouchDecoded(const DecodedPicture& picture) {
  TouchBitmap(picture.bitmap);
  Require(!picture.hasAlpha || picture.rgba.empty() ||
              picture.rgba.size() == size_t(picture.bitmap.width()) * size_t(picture.bitmap.height()) * 4,
          "RGBA copy has the picture's size");
}

// True when `claimedSize` reads a size of more than 2^22 pixels from the header: a few bytes may
// claim a huge picture, and filling it only slows the fuzzer down (the limits themselves are
// covered by the bad-files tests).
inline bool ClaimsHugeDecode(bool (*claimedSize)(const uint8_t*, size_t, ClaimedSize&), const uint8_t* data,
                             size_t size) {
  ClaimedSize claimed;
  return claimedSize(data, size, claimed) && claimed.width * claimed.height > (uint64_t(1) << 22);
}

// True when `data` is a BMP, PNG or JPEG header claiming more than 2^20 pixels but not so many
// that every decoder refuses at once. The decoders accept pictures of up to 1 GiB, and a few
// bytes of run-length codes (or a progressive JPEG, whose coefficients are all allocated) may claim
// that much; filling such pictures takes seconds under the sanitizers, so the fuzzers skip them
// to keep their pace (the size limits themselves are covered by the bad-files tests). Claims far
// beyond the limit are kept: their refusal is quick and is a path worth fuzzing.
inline bool ClaimsHugePicture(const uint8_t* data, size_t size) {
  constexpr uint64_t kMostPixels = uint64_t(1) << 20;
  // Above these every format is refused (1 GiB even at 1 bit per pixel; JPEG at 1 byte).
  constexpr uint64_t kRefusedBmpPng = uint64_t(1) << 34, kRefusedJpeg = uint64_t(1) << 30;
  auto slow = [&](uint64_t pixels, uint64_t refused) {
    return pixels > kMostPixels && pixels <= refused;
  };
  auto little = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | data[at + i];
    return v;
  };
  if (size >= 26 && data[0] == 'B' && data[1] == 'M') {
    const bool core = little(14, 4) == 12;
    int64_t w = core ? int16_t(little(18, 2)) : int32_t(little(18, 4));
    int64_t h = core ? int16_t(little(20, 2)) : int32_t(little(22, 4));
    if (w < 0) w = -w;
    if (h < 0) h = -h;
    return slow(uint64_t(w) * uint64_t(h), kRefusedBmpPng);
  }
  if (size >= 24 && data[0] == 0x89 && data[1] == 'P') {
    auto big = [&](size_t at) {
      return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
             data[at + 3];
    };
    return slow(uint64_t(big(16)) * uint64_t(big(20)), kRefusedBmpPng);
  }
  if (size >= 4 && data[0] == 0xFF && data[1] == 0xD8) {
    // The first frame header (SOF0 ... SOF15 but DHT, JPG and DAC) gives height and width.
    for (size_t i = 2; i + 8 < size; ++i) {
      const uint8_t m = data[i + 1];
      if (data[i] != 0xFF || m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC)
        continue;
      const uint64_t h = uint64_t(data[i + 5]) << 8 | data[i + 6];
      const uint64_t w = uint64_t(data[i + 7]) << 8 | data[i + 8];
      return slow(w * h, kRefusedJpeg);
    }
  }
  return false;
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
