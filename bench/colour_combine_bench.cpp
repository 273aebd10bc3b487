// The colour and combine runs on one 3000 × 2000 photo-like JPEG: the job as it runs a file (in
// bands of rows) beside the whole-picture path the same file took before (decode, operate,
// encode), for each colour depth, a replacement and a picture combined onto a background.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench_pictures.h"
#include "imaging/image_file.h"
#include "operations/colour.h"
#include "operations/combine.h"
#include "platform/kit_image.h"

namespace tessaly {
namespace {

// photo.jpg (3000 × 2000), background.jpg (3600 × 2400) and an output folder, made once.
struct Files {
  std::string in, out;
  Files() {
    const std::string base = std::filesystem::temp_directory_path() /
                             ("tessaly-colour-bench-" + std::to_string(getpid()));
    in = base + "/in";
    out = base + "/out";
    std::filesystem::create_directories(in);
    std::filesystem::create_directories(out);
    SaveBitmapByExt(bench::Photo3000x2000(), ".jpg", in + "/photo.jpg");
    SaveBitmapByExt(bench::PhotoPicture(3600, 2400), ".jpg", in + "/background.jpg");
  }
  ~Files() { std::filesystem::remove_all(std::filesystem::path(in).parent_path()); }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

// Depth items 0 … 5, then 6 for a replacement of a colour the photo has.
ColourParams ColourCase(int64_t index) {
  ColourParams p;
  if (index < 6) {
    p.depthIndex = int(index);
  } else {
    p.mode = ColourMode::kReplace;
    p.from = RGB(120, 90, 180);
    p.to = clRed;
  }
  return p;
}

void BM_ColourJob(benchmark::State& state) {
  const Files& files = TheFiles();
  ColourJob job(ColourCase(state.range(0)));
  for (auto _ : state) job.HandleFile(files.in + "/photo.jpg", files.out);
}
BENCHMARK(BM_ColourJob)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_ColourWholePicture(benchmark::State& state) {
  const Files& files = TheFiles();
  const ColourParams params = ColourCase(state.range(0));
  Bitmap picture;  // kept from file to file, as the job keeps it
  for (auto _ : state) {
    LoadBitmapByExt(files.in + "/photo.jpg", picture, OutputOptions{});
    ApplyColour(picture, params.mode, params);
    SaveBitmapByExt(picture, ".jpg", files.out + "/photo.jpg", files.in + "/photo.jpg", OutputOptions{});
  }
}
BENCHMARK(BM_ColourWholePicture)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_CombineJob(benchmark::State& state) {
  const Files& files = TheFiles();
  CombineJob job({files.in + "/background.jpg", 300, 200});
  job.Prepare();
  for (auto _ : state) job.HandleFile(files.in + "/photo.jpg", files.out);
}
BENCHMARK(BM_CombineJob)->Unit(benchmark::kMillisecond);

void BM_CombineWholePicture(benchmark::State& state) {
  const Files& files = TheFiles();
  KitImage background, result, picture;
  LoadKitByExt(files.in + "/background.jpg", background, OutputOptions{});
  for (auto _ : state) {
    result = background;
    LoadKitByExt(files.in + "/photo.jpg", picture, OutputOptions{});
    CombineOnto(result, picture, 300, 200);
    SaveKitPicture(result, files.out + "/photo.jpg", kKitJpeg, files.in + "/photo.jpg", OutputOptions{});
  }
}
BENCHMARK(BM_CombineWholePicture)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly
