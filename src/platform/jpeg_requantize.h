#pragma once
// A JPEG encoded again at another quality without decoding its pixels: the quantised DCT
// coefficients are read, each is scaled from the source's quantisation table to the table of the
// new quality (rounded to the nearest step) and entropy-coded again. No inverse or forward DCT,
// colour conversion or chroma resampling happens, so the only loss is the coarser steps, and the
// picture keeps its size, its chroma subsampling and its colour model (grey stays grey).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaly {

struct RequantizedJpeg {
  std::vector<uint8_t> data;  // a complete baseline JPEG file without markers of the source
  int width = 0;
  int height = 0;
};

// Re-encodes the JPEG data `data[0 .. size)` at `quality` (1 … 100, the IJG scale: the tables
// the pixel encoder uses at that quality) into `out`, baseline with standard Huffman tables as
// the pixel encoder writes. False, leaving `out` empty, for data whose colours are not YCbCr or
// grey of 8 bits (CMYK and YCCK are turned into colour by the pixel path). Throws ImageReadError
// for data that is no decodable JPEG (damaged or truncated data included) and "the picture is too
// large (W × H)" when its coefficients would take more than the decoders' limit.
bool RequantizeJpeg(const uint8_t* data, size_t size, int quality, RequantizedJpeg& out);

// The memory the coefficients of a `width` × `height` picture take while it is re-encoded, at
// most (three components, no subsampling).
uint64_t RequantizeWorkingBytes(int width, int height);

}  // namespace tessaly
