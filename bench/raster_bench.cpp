// The raster layer's hot paths on a 3000 × 2000 photo-like picture: the 50 % area-average
// stretch of preview and resize, and the conversion to 8 bits with the half-tone palette.
// Compare with the JPEG decode of the same size in this program's run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "platform/bitmap.h"
#include "platform/stretch.h"

namespace tessaly {
namespace {

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// Smooth gradients with soft detail, so neighbouring pixels differ as in a photograph.
Bitmap PhotoPicture(int width, int height) {
  Bitmap b;
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      const double detail = 18.0 * std::sin(x * 0.21) * std::cos(y * 0.17) + 6.0 * std::sin(x * 1.7 + y * 2.3);
      row[3 * x + 2] = uint8_t(std::clamp(40 + 170 * u + detail, 0.0, 255.0));
      row[3 * x + 1] = uint8_t(std::clamp(60 + 120 * v + 0.5 * detail, 0.0, 255.0));
      row[3 * x + 0] = uint8_t(std::clamp(200 - 150 * u * v + 30 * std::sin(u * 9 + v * 5) - detail, 0.0, 255.0));
    }
  }
  return b;
}

const Bitmap& Photo() {
  static const Bitmap photo = PhotoPicture(kWidth, kHeight);
  return photo;
}

void BM_StretchHalf3000x2000(benchmark::State& state) {
  const Bitmap& photo = Photo();
  for (auto _ : state) {
    Bitmap half = StretchBitmap(photo, kWidth / 2, kHeight / 2);
    benchmark::DoNotOptimize(half.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_StretchHalf3000x2000)->Unit(benchmark::kMillisecond);

void BM_Convert24To8Bit3000x2000(benchmark::State& state) {
  const Bitmap& photo = Photo();
  for (auto _ : state) {
    state.PauseTiming();
    Bitmap picture = photo;
    state.ResumeTiming();
    picture.SetPixelFormat(PixelFormat::pf8bit);
    benchmark::DoNotOptimize(picture.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_Convert24To8Bit3000x2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly
