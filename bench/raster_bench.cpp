// The raster layer's hot paths on a 3000 × 2000 photo-like picture: the 50 % area-average
// stretch of preview and resize, and the conversion to 8 bits with the half-tone palette.
// Compare with the JPEG decode of the same size in this program's run.
#include <benchmark/benchmark.h>


#include "bench_pictures.h"
#include "platform/bitmap.h"
#include "platform/stretch.h"

namespace tessaly {
namespace {

constexpr int kWidth = bench::kPhotoWidth;
constexpr int kHeight = bench::kPhotoHeight;

const Bitmap& Photo() { return bench::Photo3000x2000(); }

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
