#pragma once
// The quantised DCT coefficients and quantisation tables of a JPEG, read with libjpeg's
// coefficient reader: what a lossless transform moves and a re-quantisation scales.
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

// jpeglib.h expects the standard C headers above it.
#include <jpeglib.h>

namespace tessaly::test {

// Every component's sampling, block counts, quantisation table and blocks, and the picture's size.
struct Coefficients {
  struct Component {
    int hSampling = 0, vSampling = 0;
    int blocksWide = 0, blocksHigh = 0;
    std::array<int, 64> quant{};   // natural order, row by row
    std::vector<int16_t> blocks;   // blocksWide × blocksHigh blocks of 64, natural order
    int At(int bx, int by, int k) const { return blocks[(size_t(by) * blocksWide + bx) * 64 + k]; }
  };
  int width = 0, height = 0;
  std::vector<Component> components;
};

// libjpeg reading `jpeg` (a test's own well-formed file), its header read.
struct Decompressor {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  explicit Decompressor(const std::vector<uint8_t>& jpeg) {
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), (unsigned long)jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
  }
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

// The coefficients of `jpeg` (a test's own well-formed file).
Coefficients ReadCoefficients(const std::vector<uint8_t>& jpeg);

}  // namespace tessaly::test
