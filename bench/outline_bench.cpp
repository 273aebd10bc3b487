// The outline crop and the colour-depth reduction on a 3000 × 2000 photo-like picture, beside the
// JPEG decode of the same picture in this program's run: finding the content box inside a
// 300-pixel uniform border reads only the border strips, and the 8-bit reduction maps every pixel
// through the half-tone table.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_pictures.h"
#include "operations/colour.h"
#include "operations/outline.h"
#include "platform/jpeg_codec.h"
#include "platform/kit_image.h"

namespace tessaly {
namespace {

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;
constexpr int kBorder = 300;

const std::vector<uint8_t>& FramedJpeg() {
  static const std::vector<uint8_t> data = EncodeJpeg(bench::PhotoPicture(kWidth, kHeight, kBorder), 90);
  return data;
}

// The same photo without a border, for the depth reduction.
const std::vector<uint8_t>& PhotoJpeg() {
  static const std::vector<uint8_t> data = EncodeJpeg(bench::PhotoPicture(kWidth, kHeight), 90);
  return data;
}

// The picture as the kit reads it from the JPEG file.
const KitImage& FramedKit() {
  static const KitImage picture = KitImage::FromBitmap(DecodeJpeg(FramedJpeg()));
  return picture;
}

void DecodeLoop(benchmark::State& state, const std::vector<uint8_t>& data) {
  Bitmap picture;
  for (auto _ : state) {
    DecodeJpeg(data.data(), data.size(), picture);
    benchmark::DoNotOptimize(picture.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_JpegDecodeFramed3000x2000(benchmark::State& state) { DecodeLoop(state, FramedJpeg()); }
BENCHMARK(BM_JpegDecodeFramed3000x2000)->Unit(benchmark::kMillisecond);

void BM_JpegDecodePhoto3000x2000(benchmark::State& state) { DecodeLoop(state, PhotoJpeg()); }
BENCHMARK(BM_JpegDecodePhoto3000x2000)->Unit(benchmark::kMillisecond);

void BM_FindContentBox3000x2000Border300(benchmark::State& state) {
  const KitImage& picture = FramedKit();
  const GreyBand band = BackgroundBand(clWhite);
  for (auto _ : state) {
    auto box = FindContentBox(picture, 3, band);
    benchmark::DoNotOptimize(box);
  }
  const auto box = FindContentBox(picture, 3, band);
  state.counters["left"] = box ? box->left : -1;
  state.counters["width"] = box ? box->width() : -1;
  state.counters["height"] = box ? box->height() : -1;
}
BENCHMARK(BM_FindContentBox3000x2000Border300)->Unit(benchmark::kMillisecond);

void BM_ReduceTo8BitPhoto3000x2000(benchmark::State& state) {
  const Bitmap photo = DecodeJpeg(PhotoJpeg());
  for (auto _ : state) {
    state.PauseTiming();
    Bitmap picture = photo;
    state.ResumeTiming();
    ReduceColorDepth(picture, 2);
    benchmark::DoNotOptimize(picture.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_ReduceTo8BitPhoto3000x2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly
