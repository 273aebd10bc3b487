// Quarter turns of a 6000 × 4000 24-bit picture beside a plain copy of its pixels: the blocked
// copy of a turn (64 × 64 pixel tiles) should cost at most twice the copy. Every variant makes a
// new picture, as TransformPicture does for each file of a run; BM_NewPicture shows how much of
// each figure that allocation and its white fill take.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_pictures.h"
#include "operations/rotate.h"
#include "platform/bitmap.h"

namespace tessaly {
namespace {

// The transforms copy pixels whatever their values; a photo-like picture keeps the cache behaviour
// of a real one.
const Bitmap& Picture6000x4000() {
  static const Bitmap picture = bench::PhotoPicture(6000, 4000);
  return picture;
}

// The reference: a new picture of the same size and its rows copied in, the way a flip fills
// its result.
void BM_PlainCopy6000x4000(benchmark::State& state) {
  const Bitmap& source = Picture6000x4000();
  for (auto _ : state) {
    Bitmap copy;
    copy.SetSize(source.width(), source.height());
    for (int y = 0; y < source.height(); ++y) {
      std::memcpy(copy.ScanLine(y), source.ScanLine(y), size_t(source.width()) * 3);
    }
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_PlainCopy6000x4000)->Unit(benchmark::kMillisecond);

// What both share: allocating the new picture, which starts white.
void BM_NewPicture6000x4000(benchmark::State& state) {
  for (auto _ : state) {
    Bitmap picture;
    picture.SetSize(6000, 4000);
    benchmark::DoNotOptimize(picture.data());
  }
}
BENCHMARK(BM_NewPicture6000x4000)->Unit(benchmark::kMillisecond);

void BM_Transform6000x4000(benchmark::State& state) {
  const Bitmap& source = Picture6000x4000();
  const int index = int(state.range(0));
  for (auto _ : state) {
    Bitmap result = TransformPicture(source, index);
    benchmark::DoNotOptimize(result.data());
  }
}
// 0 and 1 are the quarter turns; 2 to 4 the half turn and the flips.
BENCHMARK(BM_Transform6000x4000)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly
