#pragma once
// Whole-onto-whole stretching by area averaging (half-tone stretch).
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

}  // namespace tessaly
