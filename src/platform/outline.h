#pragma once
// The crop rectangle drawn on the preview: a hollow rectangle that a second drawing removes.
#include "platform/bitmap.h"

namespace tessaly {

// Draws the outline of the rectangle with corners (x1, y1) and (x2, y2), given in any order,
// with a red pen of width 1 in NOT-XOR mode (pixel = NOT (pen XOR pixel)). The rectangle covers
// columns min … max − 1 and rows min … max − 1: its right column and bottom row are left out,
// and a rectangle without width or height draws nothing. Every outline pixel is changed once, so
// drawing the same rectangle again restores the picture; pixels outside the picture are skipped.
// On 24 and 32 bits red stays and green and blue are inverted; on 15 bits the same on 5-bit
// channels; palette pictures apply the rule to the index of their palette entry nearest to red.
void DrawOutlineRect(Bitmap& bitmap, int x1, int y1, int x2, int y2);

}  // namespace tessaly
