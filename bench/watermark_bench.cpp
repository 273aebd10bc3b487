// A text-watermark run over ten JPEG files of 3000 × 2000 beside a plain decode and encode at
// quality 90 of the same files through the same kit calls. The text is measured and rendered once
// per run and drawing touches only its box, so the run should cost at most 1.15 × the plain pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "imaging/image_file.h"
#include "operations/watermark.h"
#include "platform/bitmap.h"
#include "platform/kit_image.h"

namespace tessaly {
namespace {

constexpr int kFiles = 10;

// The input files and an output folder, made once for the whole program and removed at its end.
struct BenchFiles {
  std::string folder;
  std::string output;
  std::vector<std::string> sources;
  BenchFiles() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessaly-watermark-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    output = folder + "/out";
    std::filesystem::create_directory(output);
    const Bitmap photo = bench::PhotoPicture(3000, 2000);
    for (int i = 0; i < kFiles; ++i) {
      sources.push_back(folder + "/photo" + std::to_string(i) + ".jpg");
      SaveBitmapByExt(photo, ".jpg", sources.back());
    }
  }
  ~BenchFiles() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
};

const BenchFiles& Files() {
  static const BenchFiles files;
  return files;
}

WatermarkParams BenchText() {
  WatermarkParams params;
  params.kind = kWatermarkText;
  params.text = "Tessaly batch watermark 2026 水印";
  params.font = MakeFontDescription("DejaVu Sans", 24);
  params.color = 0x00FFFFFF;
  params.position = kPosBottomRight;
  return params;
}

// The start button's work: prepare once, then every file loaded, watermarked and written.
void WatermarkRun(const BenchFiles& files) {
  WatermarkJob job(BenchText());
  job.Prepare();
  for (const std::string& source : files.sources) job.HandleFile(source, files.output);
}

// The floor: the same files decoded and encoded at quality 90 through the same kit calls.
void PlainRun(const BenchFiles& files) {
  KitImage picture;
  for (const std::string& source : files.sources) {
    picture.Empty();
    picture.Load(source, kKitJpeg);
    picture.Save(files.output + "/" + ExtractFileName(source), kKitJpeg);
  }
}

void BM_WatermarkTextRun(benchmark::State& state) {
  const BenchFiles& files = Files();
  for (auto _ : state) WatermarkRun(files);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_WatermarkTextRun)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WatermarkPlainDecodeEncode(benchmark::State& state) {
  const BenchFiles& files = Files();
  for (auto _ : state) PlainRun(files);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_WatermarkPlainDecodeEncode)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both passes alternated in one benchmark, so a busy machine slows both alike; the counter
// "ratio" is the watermark run's time over the plain pass's (the target is at most 1.15).
void BM_WatermarkRunOverPlain(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const BenchFiles& files = Files();
  double watermark = 0, plain = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    WatermarkRun(files);
    const auto t1 = Clock::now();
    PlainRun(files);
    const auto t2 = Clock::now();
    watermark += std::chrono::duration<double, std::milli>(t1 - t0).count();
    plain += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  state.counters["watermark_ms"] = watermark / double(state.iterations());
  state.counters["plain_ms"] = plain / double(state.iterations());
  state.counters["ratio"] = plain > 0 ? watermark / plain : 0;
}
BENCHMARK(BM_WatermarkRunOverPlain)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
}  // namespace tessaly
