// The codecs on a 3000 × 2000 photo-like picture: JPEG decode into a bitmap and encode at
// quality 90, each beside a bare libjpeg-turbo run on a plain buffer (the cost floor), and the
// PNG decode with and without the RGBA copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <jpeglib.h>

#include "bench_pictures.h"
#include "platform/bitmap.h"
#include "platform/jpeg_codec.h"
#include "platform/png_codec.h"

namespace tessaly {
namespace {

// Times JPEG and PNG encoding and decoding of one shared photo, with bare libjpeg runs to set the
// JPEG figures against. The decode runs take their input from compressed copies held in
// function-local statics, and the encode runs take the bitmap itself. Every benchmark fetches its
// input before its timing loop, so building the photo or its compressed form is not measured.
// Throughput counts the 3 bytes per pixel of the uncompressed picture, which keeps encode and
// decode rates comparable.
constexpr int kWidth = bench::kPhotoWidth;
constexpr int kHeight = bench::kPhotoHeight;

const Bitmap& Photo() { return bench::Photo3000x2000(); }

// Encoded on the first call and kept, since the library may enter a benchmark function several
// times while it settles on an iteration count. Both JPEG decoders read these same bytes.
const std::vector<uint8_t>& PhotoJpeg() {
  static const std::vector<uint8_t> data = EncodeJpeg(Photo(), 90);
  return data;
}

const std::vector<uint8_t>& PhotoPng() {
  static const std::vector<uint8_t> data = EncodePng(Photo());
  return data;
}

void BM_JpegDecodeIntoBitmap(benchmark::State& state) {
  const std::vector<uint8_t>& data = PhotoJpeg();
  for (auto _ : state) {
    // Constructed inside the loop so that each pass starts from an empty bitmap, as the bare run
    // starts from a new vector.
    Bitmap bitmap;
    DecodeJpeg(data.data(), data.size(), bitmap);
    benchmark::DoNotOptimize(bitmap.data());
  }
  // One pass is 3000 × 2000 × 3 = 18,000,000 bytes, so 120 passes already exceed a 32-bit int; the
  // cast comes first to keep the whole product in 64 bits.
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_JpegDecodeIntoBitmap)->Unit(benchmark::kMillisecond);

// libjpeg-turbo alone: the same file into a freshly allocated plain B, G, R buffer.
void BM_JpegDecodeBare(benchmark::State& state) {
  const std::vector<uint8_t>& data = PhotoJpeg();
  for (auto _ : state) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), data.size());
    jpeg_read_header(&cinfo, TRUE);
    // Must stand between the header read, which sets a default output colour space, and the start
    // of decompression, which fixes it.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * 3;
    std::vector<uint8_t> pixels(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW rows[16];
      const int count = std::min<int>(16, int(cinfo.output_height - cinfo.output_scanline));
      // Row pointers are rebuilt from output_scanline on each round, because the library may
      // return fewer rows than asked for.
      for (int i = 0; i < count; ++i) rows[i] = pixels.data() + (cinfo.output_scanline + i) * stride;
      jpeg_read_scanlines(&cinfo, rows, JDIMENSION(count));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_JpegDecodeBare)->Unit(benchmark::kMillisecond);

void BM_JpegEncodeQuality90(benchmark::State& state) {
  const Bitmap& photo = Photo();
  size_t size = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> data = EncodeJpeg(photo, 90);
    size = data.size();
    benchmark::DoNotOptimize(data.data());
  }
  state.counters["file_bytes"] = double(size);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_JpegEncodeQuality90)->Unit(benchmark::kMillisecond);

// libjpeg-turbo alone: the same settings from a plain buffer into its memory destination.
void BM_JpegEncodeBare(benchmark::State& state) {
  const Bitmap& photo = Photo();
  std::vector<uint8_t> plain(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    // Copied row by row, so the packed 9000-byte rows do not depend on how the bitmap spaces its
    // own.
    std::copy_n(photo.ScanLine(y), size_t(kWidth) * 3, plain.data() + size_t(y) * kWidth * 3);
  }
  for (auto _ : state) {
    const std::vector<uint8_t> data = bench::BareJpegEncode(plain.data(), kWidth, kHeight, size_t(kWidth) * 3, 90);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_JpegEncodeBare)->Unit(benchmark::kMillisecond);

void BM_PngDecode(benchmark::State& state) {
  const std::vector<uint8_t>& data = PhotoPng();
  const bool keepRgba = state.range(0) != 0;
  for (auto _ : state) {
    PngPicture picture = DecodePng(data, keepRgba);
    benchmark::DoNotOptimize(picture.bitmap.data());
  }
  // Counts 3 bytes per pixel with rgba at 0 and at 1, so the two rates differ only by time.
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_PngDecode)->ArgName("rgba")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PngEncode(benchmark::State& state) {
  const Bitmap& photo = Photo();
  size_t size = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> data = EncodePng(photo);
    size = data.size();
    benchmark::DoNotOptimize(data.data());
  }
  state.counters["file_bytes"] = double(size);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_PngEncode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly
