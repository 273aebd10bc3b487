// Resize and file-size reduction over a batch of large JPEGs: the resize stages timed apart
// (decode, area average, encode at 90) beside the whole per-file job, and the file-size job at
// quality 75 beside a bare libjpeg-turbo decode + encode of the same files.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "operations/filesize.h"
#include "operations/resize.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/stretch.h"

namespace tessaly {
namespace {

constexpr int kFiles = 50;
constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// A smooth picture with soft detail, close to what a camera gives the codec.
Bitmap PhotoLike(int width, int height, int seed) {
  Bitmap b;
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      const double detail = 18.0 * std::sin(x * 0.21 + seed) * std::cos(y * 0.17);
      row[3 * x + 2] = uint8_t(std::clamp(40 + 170 * u + detail, 0.0, 255.0));
      row[3 * x + 1] = uint8_t(std::clamp(60 + 120 * v + 0.5 * detail, 0.0, 255.0));
      row[3 * x + 0] =
          uint8_t(std::clamp(200 - 150 * u * v + 30 * std::sin(u * 9 + v * 5 + seed), 0.0, 255.0));
    }
  }
  return b;
}

// The input files, written once for the whole benchmark program, and the output folder.
class Batch {
 public:
  static Batch& Get() {
    static Batch batch;
    return batch;
  }
  const std::vector<std::string>& files() const { return files_; }
  const std::string& out() const { return out_; }
  ~Batch() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  Batch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    out_ = root_ + "/out";
    std::filesystem::create_directory(out_);
    // A few distinct pictures are enough; the files themselves are all distinct entries.
    std::vector<std::vector<uint8_t>> encoded;
    for (int s = 0; s < 5; ++s) encoded.push_back(EncodeJpeg(PhotoLike(kWidth, kHeight, s), 90));
    for (int i = 0; i < kFiles; ++i) {
      files_.push_back(root_ + "/p" + std::to_string(i) + ".jpg");
      WriteFileAtomic(files_.back(), encoded[i % encoded.size()]);
    }
  }
  std::string root_, out_;
  std::vector<std::string> files_;
};

void SetCounters(benchmark::State& state) {
  state.counters["per_file"] = benchmark::Counter(
      double(kFiles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ResizeStageDecode(benchmark::State& state) {
  const Batch& batch = Batch::Get();
  Bitmap picture;
  for (auto _ : state) {
    for (const std::string& file : batch.files()) {
      ReadJpegFile(file, picture);
      benchmark::DoNotOptimize(picture.data());
    }
  }
  SetCounters(state);
}

void BM_ResizeStageAreaAverage(benchmark::State& state) {
  const Bitmap picture = PhotoLike(kWidth, kHeight, 0);
  Bitmap scaled;
  for (auto _ : state) {
    for (int i = 0; i < kFiles; ++i) {
      ZoomByPercent(picture, scaled, 50);
      benchmark::DoNotOptimize(scaled.data());
    }
  }
  SetCounters(state);
}

void BM_ResizeStageEncode90(benchmark::State& state) {
  const Batch& batch = Batch::Get();
  Bitmap scaled;
  ZoomByPercent(PhotoLike(kWidth, kHeight, 0), scaled, 50);
  for (auto _ : state) {
    for (int i = 0; i < kFiles; ++i) {
      WriteJpegFile(scaled, batch.out() + "/p" + std::to_string(i) + ".jpg", 90);
    }
  }
  SetCounters(state);
}

void BM_ResizeJobWholeFile(benchmark::State& state) {
  const Batch& batch = Batch::Get();
  ResizeParams params;
  params.percent = 50;
  for (auto _ : state) {
    ResizeJob job(params);
    for (const std::string& file : batch.files()) job.HandleFile(file, batch.out());
  }
  SetCounters(state);
}

// As a run does it: into an emptied output folder, with the results flushed once at the end.
void BM_FileSizeJobQ75(benchmark::State& state) {
  const Batch& batch = Batch::Get();
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& entry : std::filesystem::directory_iterator(batch.out()))
      std::filesystem::remove(entry.path());
    state.ResumeTiming();
    DeferredFlush flush(batch.out(), DeferredFlush::Kind::kRunOutput);
    FileSizeJob job(FileSizeParams{75});
    for (const std::string& file : batch.files()) job.HandleFile(file, batch.out());
    flush.Finish();
  }
  SetCounters(state);
}

// The bare library: decode into a plain B, G, R buffer, encode it at 75 into memory, write it.
void BareDecodeEncode(const std::string& source, const std::string& target, int quality,
                      bool safeWrite) {
  std::FILE* in = std::fopen(source.c_str(), "rb");
  if (!in) throw std::runtime_error("cannot open " + source);
  jpeg_decompress_struct d;
  jpeg_error_mgr derr;
  d.err = jpeg_std_error(&derr);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, in);
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  const size_t stride = size_t(d.output_width) * 3;
  std::vector<uint8_t> pixels(stride * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = pixels.data() + stride * d.output_scanline;
    jpeg_read_scanlines(&d, &row, 1);
  }
  const JDIMENSION width = d.output_width, height = d.output_height;
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(in);

  jpeg_compress_struct c;
  jpeg_error_mgr cerr;
  c.err = jpeg_std_error(&cerr);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = pixels.data() + stride * c.next_scanline;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  if (safeWrite) {
    WriteFileAtomic(target, buffer, size);
  } else {
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot create " + target);
    std::fwrite(buffer, 1, size, out);
    std::fclose(out);
  }
  std::free(buffer);
}

// state.range(0): 0 writes with a plain fwrite, 1 with the same safe replacement the program uses
// (temporary file, fsync, rename), which separates the cost of the write rule from the job's own.
void BM_BareDecodeEncodeQ75(benchmark::State& state) {
  const Batch& batch = Batch::Get();
  for (auto _ : state) {
    for (size_t i = 0; i < batch.files().size(); ++i) {
      BareDecodeEncode(batch.files()[i], batch.out() + "/bare" + std::to_string(i) + ".jpg", 75,
                       state.range(0) == 1);
    }
  }
  SetCounters(state);
}

BENCHMARK(BM_ResizeStageDecode)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ResizeStageAreaAverage)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ResizeStageEncode90)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ResizeJobWholeFile)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareDecodeEncodeQ75)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FileSizeJobQ75)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tessaly
