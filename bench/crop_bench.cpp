// The crop run on one 3000 × 2000 photo-like JPEG and PNG at display scale 0.5: the whole
// per-file work (read, cut, write) beside the read alone, so the cut's own share shows; and the
// cut of the pixels by itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench_pictures.h"
#include "imaging/image_file.h"
#include "operations/crop.h"
#include "platform/bitmap.h"
#include "platform/jpeg_codec.h"
#include "platform/png_codec.h"

namespace tessaly {
namespace {

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// A folder holding photo.jpg and photo.png, and an output folder, made once.
struct Files {
  std::string in, out;
  Files() {
    const std::string base = std::filesystem::temp_directory_path() /
                             ("tessaly-crop-bench-" + std::to_string(getpid()));
    in = base + "/in";
    out = base + "/out";
    std::filesystem::create_directories(in);
    std::filesystem::create_directories(out);
    const Bitmap photo = bench::PhotoPicture(kWidth, kHeight);
    SaveBitmapByExt(photo, ".jpg", in + "/photo.jpg");
    SaveBitmapByExt(photo, ".png", in + "/photo.png");
  }
  ~Files() { std::filesystem::remove_all(std::filesystem::path(in).parent_path()); }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

// A 1000 × 800 preview-pixel rectangle at (100, 100): a 2000 × 1600 cut of the file.
CropParams Params() {
  CropParams p;
  p.cutX = p.cutY = 100;
  p.cutWidth = 1000;
  p.cutHeight = 800;
  p.scale = 0.5f;
  return p;
}

void BM_CropJobJpeg(benchmark::State& state) {
  const Files& files = TheFiles();  // made before the timing starts
  CropJob job(Params());
  for (auto _ : state) job.HandleFile(files.in + "/photo.jpg", files.out);
}
BENCHMARK(BM_CropJobJpeg)->Unit(benchmark::kMillisecond);

void BM_ReadJpegOnly(benchmark::State& state) {
  const Files& files = TheFiles();
  for (auto _ : state) {
    Bitmap b;
    LoadBitmapByExt(files.in + "/photo.jpg", b, OutputOptions{});
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_ReadJpegOnly)->Unit(benchmark::kMillisecond);

void BM_CropJobPng(benchmark::State& state) {
  const Files& files = TheFiles();
  CropJob job(Params());
  for (auto _ : state) job.HandleFile(files.in + "/photo.png", files.out);
}
BENCHMARK(BM_CropJobPng)->Unit(benchmark::kMillisecond);

void BM_ReadPngRgbaOnly(benchmark::State& state) {
  const Files& files = TheFiles();
  for (auto _ : state) {
    PngPicture p = ReadPngFile(files.in + "/photo.png", true);
    benchmark::DoNotOptimize(p.rgba.data());
  }
}
BENCHMARK(BM_ReadPngRgbaOnly)->Unit(benchmark::kMillisecond);

void BM_CutBitmap(benchmark::State& state) {
  static const Bitmap photo = bench::PhotoPicture(kWidth, kHeight);
  for (auto _ : state) {
    Bitmap cut = CutBitmap(photo, {200, 200, 2000, 1600});
    benchmark::DoNotOptimize(cut.data());
  }
}
BENCHMARK(BM_CutBitmap)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly
