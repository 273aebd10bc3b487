#pragma once
// Pictures the benchmarks share, made in code so every run measures the same pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/bitmap.h"

namespace tessaly::bench {

// A photo-like 24-bit picture: smooth gradients with soft detail, so neighbouring pixels differ as
// in a photograph. With `border` > 0 the photo lies inside a white frame of that many pixels on
// every side (the uniform border an outline crop trims).
inline Bitmap PhotoPicture(int width, int height, int border = 0) {
  Bitmap b;
  b.SetSize(width, height);  // white
  for (int y = border; y < height - border; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = border; x < width - border; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      const double detail = 18.0 * std::sin(x * 0.21) * std::cos(y * 0.17) + 6.0 * std::sin(x * 1.7 + y * 2.3);
      row[3 * x + 2] = uint8_t(std::clamp(40 + 170 * u + detail, 0.0, 255.0));
      row[3 * x + 1] = uint8_t(std::clamp(60 + 120 * v + 0.5 * detail, 0.0, 255.0));
      row[3 * x + 0] = uint8_t(std::clamp(200 - 150 * u * v + 30 * std::sin(u * 9 + v * 5) - detail, 0.0, 255.0));
    }
  }
  return b;
}

// The size of the photo most benchmarks measure, and that photo, made once per run.
constexpr int kPhotoWidth = 3000;
constexpr int kPhotoHeight = 2000;
inline const Bitmap& Photo3000x2000() {
  static const Bitmap photo = PhotoPicture(kPhotoWidth, kPhotoHeight);
  return photo;
}

}  // namespace tessaly::bench
