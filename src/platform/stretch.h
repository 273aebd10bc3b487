#pragma once
// Whole-onto-whole stretching by area averaging (half-tone stretch).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bitmap.h"

namespace tessaly {

// A new 24-bit picture of width × height in which every pixel is the coverage-weighted mean of
// the source pixels it covers (separable, fixed point; a 2:1 reduction averages exact 2 × 2
// blocks, rounded; reductions by some hundreds and more take the exact mean, rounded, so a pixel
// keeps the mean of the pixels it covers at any factor). Works for reduction and enlargement, from any source format. A width or
// height of 0 or less gives an empty picture; an empty source gives a white one.
Bitmap StretchBitmap(const Bitmap& source, int width, int height);
// The same into `target` (not `source`), reusing its storage when it is large enough: a run
// scaling one photo after the other allocates the scaled picture once.
void StretchBitmapInto(const Bitmap& source, int width, int height, Bitmap& target);

// The same stretch of R, G, B, A pixels (4 × sourceWidth × sourceHeight bytes) to width × height
// (both at least 1): colours are averaged weighted by their alpha, so a clear pixel's hidden
// colour never bleeds into its neighbours; pixels left fully clear are white underneath.
std::vector<uint8_t> StretchRgba(const std::vector<uint8_t>& rgba, int sourceWidth, int sourceHeight,
                                 int width, int height);

// The same stretch one target row at a time, for pictures decoded and encoded in bands: a caller
// holds only the source rows the next target row covers, and gets the pixels StretchBitmapInto
// gives for a 24-bit source of sourceWidth × sourceHeight (all sizes at least 1).
class RowStretcher {
 public:
  RowStretcher(int sourceWidth, int sourceHeight, int width, int height);
  ~RowStretcher();
  RowStretcher(const RowStretcher&) = delete;
  RowStretcher& operator=(const RowStretcher&) = delete;

  // Target row `y` is made of the source rows FirstRow(y) … FirstRow(y) + RowCount(y) − 1; the
  // first and the last of them never decrease as `y` grows.
  int FirstRow(int y) const;
  int RowCount(int y) const;
  // The most source rows one target row is made of.
  int MaxRows() const;
  // Writes target row `y` (B, G, R, 3 × width bytes) from `rows[k]`, source row FirstRow(y) + k.
  void Row(int y, const uint8_t* const* rows, uint8_t* out);

 private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

}  // namespace tessaly
