#pragma once
// Block copies, solid fills and unscaled drawing between pictures, clipped to both pictures.
#include "platform/bitmap.h"

namespace tessaly {

// A rectangle of pixels: left and top included, right and bottom excluded.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// Copies the pixels of `srcRect` in `src` to `dst` with its top-left corner at (dstX, dstY),
// clipped to both pictures. Pixels are exact when the formats agree (palette pictures copy
// their indexes); between formats each colour is written into `dst`'s format (the nearest
// palette entry for palette pictures). `dst` keeps its format and palette.
void CopyRect(Bitmap& dst, int dstX, int dstY, const Bitmap& src, const Rect& srcRect);

// Fills `rect` of `dst`, clipped, with `color` (its three low bytes; palette pictures take the
// nearest palette entry).
void FillRect(Bitmap& dst, const Rect& rect, Color color);

// Draws all of `src` unscaled with its top-left corner at (x, y), clipped. When
// `src.transparent` is set, pixels of `src.transparentColor` are left out.
void DrawBitmap(Bitmap& dst, int x, int y, const Bitmap& src);

}  // namespace tessaly
