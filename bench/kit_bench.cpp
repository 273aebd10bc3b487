// The imaging kit's per-file work for watermark, combine and straighten: drawing a 40-pixel text
// line and pasting a 400 × 300 picture with alpha onto a 3000 × 2000 picture, beside the JPEG
// decode of that picture (the two must cost well under 5 % of it: they touch only the
// watermark's area), and the 15° bicubic turn of a 1000 × 750 picture.
#include <benchmark/benchmark.h>

#include "bench_pictures.h"
#include "platform/jpeg_codec.h"
#include "platform/kit_image.h"
#include "platform/kit_ops.h"
#include "platform/text_render.h"

namespace tessaly {
namespace {

// A photo-like kit picture of 24 bits.
KitImage PhotoKit(int width, int height) { return KitImage::FromBitmap(bench::PhotoPicture(width, height)); }

const KitImage& Photo3000() {
  static const KitImage photo = PhotoKit(3000, 2000);
  return photo;
}

FontDescription WatermarkFont() {
  FontDescription font;
  font.face = "DejaVu Sans";
  font.pixelHeight = 40;
  return font;
}

const char* const kText = "Tessaly watermark 2026 水印文字";

// The reference: decoding the same 3000 × 2000 picture from a JPEG held in memory.
void BM_KitJpegDecode3000x2000(benchmark::State& state) {
  const std::vector<uint8_t> jpeg = EncodeJpeg(ToBitmap(Photo3000()), 90);
  Bitmap bitmap;
  for (auto _ : state) {
    DecodeJpeg(jpeg.data(), jpeg.size(), bitmap);
    benchmark::DoNotOptimize(bitmap.data());
  }
}
BENCHMARK(BM_KitJpegDecode3000x2000)->Unit(benchmark::kMillisecond);

// What a batch does per file: the text was rendered once for the run; it is blended in.
void BM_KitTextDrawPerFile3000x2000(benchmark::State& state) {
  KitImage picture = Photo3000();
  const TextMask mask = RenderText(WatermarkFont(), kText);
  for (auto _ : state) {
    DrawTextMask(picture, mask, RGB(255, 255, 255), 3000 - 10 - mask.width / 2, 2000 - 10);
    benchmark::DoNotOptimize(picture.Row(0));
  }
}
BENCHMARK(BM_KitTextDrawPerFile3000x2000)->Unit(benchmark::kMillisecond);

// Rendering and drawing in one call (a preview).
void BM_KitTextRenderAndDraw3000x2000(benchmark::State& state) {
  KitImage picture = Photo3000();
  const FontDescription font = WatermarkFont();
  const TextSize size = TextExtent(font, kText);
  for (auto _ : state) {
    DrawText(picture, font, kText, RGB(255, 255, 255), 3000 - 10 - size.width / 2, 2000 - 10);
    benchmark::DoNotOptimize(picture.Row(0));
  }
}
BENCHMARK(BM_KitTextRenderAndDraw3000x2000)->Unit(benchmark::kMillisecond);

void BM_KitPasteAlpha400x300On3000x2000(benchmark::State& state) {
  KitImage picture = Photo3000();
  KitImage mark = PhotoKit(400, 300);
  mark.AddAlpha();
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) mark.AlphaRow(y)[x] = uint8_t((x + y) % 256);
  for (auto _ : state) {
    PasteWithAlpha(picture, mark, 3000 - 400 - 10, 2000 - 300 - 10);
    benchmark::DoNotOptimize(picture.Row(0));
  }
}
BENCHMARK(BM_KitPasteAlpha400x300On3000x2000)->Unit(benchmark::kMillisecond);

void BM_KitRotate15Degrees1000x750(benchmark::State& state) {
  const KitImage source = PhotoKit(1000, 750);
  for (auto _ : state) {
    KitImage picture = source;
    Rotate(picture, 15.0);
    benchmark::DoNotOptimize(picture.Row(0));
  }
}
BENCHMARK(BM_KitRotate15Degrees1000x750)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly
