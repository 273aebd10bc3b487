#pragma once
// Whole-picture coefficient arrays for libjpeg's transcoding that live in per-thread buffers
// reused from file to file. libjpeg makes fresh arrays of the picture's size for every file (18 MB
// for 3000 × 2000), which the kernel maps, zeroes and unmaps again each time; with many workers
// in one process every unmapping also stops the others. A transform that needs every block at
// once (a quarter turn reads the source's columns) takes its arrays from here instead.
#include <cstddef>
#include <cstdint>

#include "platform/jpeg_steps.h"

namespace tessaly {

struct BlockArraysState;

// Owns the arrays (outside the libjpeg step, as RunJpegStep asks); one per transcode.
class PooledBlockArrays {
 public:
  PooledBlockArrays();
  ~PooledBlockArrays();
  PooledBlockArrays(const PooledBlockArrays&) = delete;
  PooledBlockArrays& operator=(const PooledBlockArrays&) = delete;

  // From here on jpeg_read_coefficients(in) reads into pooled arrays (zeroed, as the decoder
  // needs), and `out`'s encoder reads the pooled arrays it is given. Call inside the step, after
  // jpeg_read_header.
  void Attach(jpeg_decompress_struct& in, jpeg_compress_struct& out);
  // A pooled array of `rows` rows of `blocksPerRow` blocks, not zeroed (its user writes every
  // block the encoder reads); ends the step with libjpeg's out-of-memory error when there is no
  // memory. Inside the step.
  jvirt_barray_ptr Make(j_common_ptr cinfo, JDIMENSION blocksPerRow, JDIMENSION rows);
  // The rows of the pooled array `array`.
  JBLOCKARRAY Rows(jvirt_barray_ptr array) const;

 private:
  BlockArraysState* state_;
};

}  // namespace tessaly
