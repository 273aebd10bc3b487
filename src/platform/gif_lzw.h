#pragma once
// The LZW compression of a GIF frame's pixels, made by our own encoder: the codes giflib's
// encoder writes (the same greedy longest match, a clear code first and whenever the table of
// 4096 codes is full, codes one bit wider as soon as the next code needs it), so the files are
// byte for byte those giflib makes, at a fraction of its table look-ups.
#include <cstddef>
#include <cstdint>

namespace tessaly {

// Takes each finished data sub-block (its length byte, at most 255, then as many bytes); false
// stops the compression.
using GifBlockSink = bool (*)(void* context, const uint8_t* block);

// Compresses `count` palette indices (each below 2^codeSize) with the LZW minimum code size
// `codeSize` (2 … 8) into GIF data sub-blocks, given to `sink` one at a time as they fill
// (without the empty block that ends them). False when the sink stopped it.
bool CompressGifIndices(const uint8_t* indices, size_t count, int codeSize, GifBlockSink sink, void* context);

}  // namespace tessaly
