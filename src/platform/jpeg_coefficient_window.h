#pragma once
// A JPEG transcode (libjpeg's decoder handing quantised coefficients to its encoder) that holds a
// few rows of blocks at a time instead of the whole picture's coefficients. libjpeg reads every
// coefficient of a file into arrays of the picture's size (18 MB for 3000 × 2000) and writes them
// out afterwards; here the encoder asks for each row of blocks as it writes, and the decoder is
// fed just enough of the file to have decoded that row. The rows pass through per-thread buffers
// reused from file to file, so a run touches no fresh memory per file and its workers do not
// contend for the kernel's page tables. Only files of one sequential scan (baseline or extended
// Huffman, every component in the scan) can be read in order like this; the others take the
// whole arrays.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/jpeg_steps.h"

namespace tessaly {

struct CoefficientWindowState;

// What the encoder writes: per component, the source's rows of blocks from `firstGroup` (in
// groups of v-sampling rows, one iMCU row) and blocks from `firstBlock`, each group handed to
// `prepare` (when set) before the encoder reads it, once.
struct CoefficientView {
  JDIMENSION firstGroup = 0;
  JDIMENSION firstBlock = 0;
};
using PrepareBlocks = void (*)(void* arg, int component, JBLOCKARRAY rows, int rowCount,
                               JDIMENSION blocks);

// Owns the window's buffers (outside the libjpeg step, as RunJpegStep asks); one per transcode.
class CoefficientWindow {
 public:
  CoefficientWindow();
  ~CoefficientWindow();
  CoefficientWindow(const CoefficientWindow&) = delete;
  CoefficientWindow& operator=(const CoefficientWindow&) = delete;

  // True when `in`, its header read, can be read in order (one sequential scan of every
  // component, 8-bit samples).
  static bool Fits(const jpeg_decompress_struct& in);

  // Sets `in` (whose source must be this window's: UseSource before jpeg_read_header) and `out`
  // up so that jpeg_read_coefficients makes window arrays and the encoder pulls rows through
  // them. Call after jpeg_read_header, then jpeg_read_coefficients(in) (which returns at once,
  // nothing decoded), then jpeg_copy_critical_parameters and jpeg_write_coefficients(out,
  // Views(...)), then jpeg_finish_compress. Runs inside the step.
  void UseSource(jpeg_decompress_struct& in, const uint8_t* data, size_t size);
  void Attach(jpeg_decompress_struct& in, jpeg_compress_struct& out, PrepareBlocks prepare,
              void* prepareArg);
  // Makes `out` write into `bytes` (which must outlive the step; WriteJpegInto): the decoder's
  // errors come while the encoder writes.
  void WriteInto(jpeg_compress_struct& out, std::vector<uint8_t>& bytes);
  // The arrays to give jpeg_write_coefficients, one per component of `in`, each showing
  // `views[ci]`.
  jvirt_barray_ptr* Views(const CoefficientView* views);
  // Feeds the rest of the file to the decoder so that it reaches the end of the scan (and sees
  // damage after the last row written).
  void DecodeToEnd();

 private:
  CoefficientWindowState* state_;
};

}  // namespace tessaly
