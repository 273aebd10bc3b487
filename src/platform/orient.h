#pragma once
// The eight ways a photo can be stored relative to how it is viewed (the EXIF orientation values
// 1 … 8), applied to a picture, and how two of them combine.
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"

namespace tessaly {

// W × H is the size of the picture before; output pixel (x, y) comes from pixel
//   1: (x, y)                 2: (W − 1 − x, y)             3: (W − 1 − x, H − 1 − y)
//   4: (x, H − 1 − y)         5: (y, x), H × W               6: (y, H − 1 − x), H × W
//   7: (W − 1 − y, H − 1 − x), H × W                        8: (W − 1 − y, x), H × W
// so a picture stored with orientation v comes out upright. 1 and values outside 1 … 8 leave
// the picture as it is. 1, 4 and 15-bit pictures become 24 bit first; the others keep their
// format, palette and transparent colour.
void OrientBitmap(Bitmap& picture, int orientation);

// The same for R, G, B, A pixels (rows top-down, 4 × width bytes each): `width` and `height`
// become the upright picture's.
void OrientRgba(std::vector<uint8_t>& rgba, int& width, int& height, int orientation);

// Where pixel (x, y) of a w × h picture turned by `orientation` (as above) is read: (sx, sy).
void OrientedSourcePixel(int orientation, int x, int y, int w, int h, int& sx, int& sy);

// True when orientation `v` exchanges width and height (5 … 8).
constexpr bool OrientationSwapsSides(int v) { return v >= 5 && v <= 8; }

// The single orientation that does `first`, then `second` (both 1 … 8).
int CombineOrientations(int first, int second);

}  // namespace tessaly
