#include "platform/blit.h"

#include <algorithm>
#include <cstring>

namespace tessaly {

namespace {

// Reads index x of a row of 1, 4 or 8 bits.
inline int IndexAt(const uint8_t* row, int x, int bits) {
  const size_t bit = size_t(x) * bits;
  return (row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1 << bits) - 1);
}

inline void SetIndexAt(uint8_t* row, int x, int bits, int index) {
  const size_t bit = size_t(x) * bits;
  const int shift = 8 - bits - int(bit % 8);
  const uint8_t mask = uint8_t(((1 << bits) - 1) << shift);
  row[bit / 8] = uint8_t((row[bit / 8] & ~mask) | ((index << shift) & mask));
}

// The part of a w × h copy that lands inside both pictures; false when nothing does.
struct Clipped {
  int srcX, srcY, dstX, dstY, width, height;
};

bool Clip(const Bitmap& dst, int dstX, int dstY, const Bitmap& src, const Rect& srcRect, Clipped& c) {
  int64_t sx = srcRect.left, sy = srcRect.top;
  int64_t w = int64_t(srcRect.right) - srcRect.left, h = int64_t(srcRect.bottom) - srcRect.top;
  int64_t dx = dstX, dy = dstY;
  // Clip against the source.
  if (sx < 0) { w += sx; dx -= sx; sx = 0; }
  if (sy < 0) { h += sy; dy -= sy; sy = 0; }
  w = std::min<int64_t>(w, src.width() - sx);
  h = std::min<int64_t>(h, src.height() - sy);
  // Clip against the target.
  if (dx < 0) { w += dx; sx -= dx; dx = 0; }
  if (dy < 0) { h += dy; sy -= dy; dy = 0; }
  w = std::min<int64_t>(w, dst.width() - dx);
  h = std::min<int64_t>(h, dst.height() - dy);
  if (w <= 0 || h <= 0) return false;
  c = {int(sx), int(sy), int(dx), int(dy), int(w), int(h)};
  return true;
}

// Same-format copy of the clipped block, exact bytes or indexes; with `keep`, only the pixels
// for which keep(x, y) holds (source coordinates) are copied.
template <typename Keep>
void CopySameFormat(Bitmap& dst, const Bitmap& src, const Clipped& c, Keep keep) {
  const int bits = BitsPerPixel(src.format());
  for (int y = 0; y < c.height; ++y) {
    const uint8_t* s = src.ScanLine(c.srcY + y);
    uint8_t* d = dst.ScanLine(c.dstY + y);
    if (bits % 8 == 0) {
      const size_t bytes = size_t(bits / 8);
      for (int x = 0; x < c.width; ++x)
        if (keep(c.srcX + x, c.srcY + y))
          std::memcpy(d + size_t(c.dstX + x) * bytes, s + size_t(c.srcX + x) * bytes, bytes);
    } else {
      for (int x = 0; x < c.width; ++x)
        if (keep(c.srcX + x, c.srcY + y)) SetIndexAt(d, c.dstX + x, bits, IndexAt(s, c.srcX + x, bits));
    }
  }
}

bool SameFormat(const Bitmap& a, const Bitmap& b) {
  return a.format() == b.format() && (!HasPalette(a.format()) || a.palette == b.palette);
}

// The clipped block of `src` as a picture of its own in `dst`'s format and palette; `c` is
// changed to copy from it.
Bitmap ConvertedBlock(const Bitmap& dst, const Bitmap& src, Clipped& c) {
  Bitmap block;
  block.SetFormatRaw(src.format());
  block.palette = src.palette;
  block.SetSize(c.width, c.height);
  Clipped inner{c.srcX, c.srcY, 0, 0, c.width, c.height};
  CopySameFormat(block, src, inner, [](int, int) { return true; });
  if (HasPalette(dst.format()))
    block.SetPixelFormat(dst.format(), dst.palette.empty() ? std::vector<Color>{clBlack} : dst.palette);
  else
    block.SetPixelFormat(dst.format());
  c.srcX = c.srcY = 0;
  return block;
}

}  // namespace

void CopyRect(Bitmap& dst, int dstX, int dstY, const Bitmap& src, const Rect& srcRect) {
  Clipped c;
  if (!Clip(dst, dstX, dstY, src, srcRect, c)) return;
  const auto all = [](int, int) { return true; };
  if (SameFormat(src, dst)) {
    if (&src == &dst) {  // a picture copied onto itself: read from a copy so blocks may overlap
      const Bitmap copy = src;
      CopySameFormat(dst, copy, c, all);
    } else {
      CopySameFormat(dst, src, c, all);
    }
    return;
  }
  const Bitmap block = ConvertedBlock(dst, src, c);
  CopySameFormat(dst, block, c, all);
}

void FillRect(Bitmap& dst, const Rect& rect, Color color) {
  const int left = std::max(rect.left, 0), top = std::max(rect.top, 0);
  const int right = std::min(rect.right, dst.width()), bottom = std::min(rect.bottom, dst.height());
  if (left >= right || top >= bottom) return;
  // Set the first pixel of the rectangle, then copy its bytes or index along.
  SetPixelColor(dst, left, top, color & 0xFFFFFF);
  const int bits = BitsPerPixel(dst.format());
  const uint8_t* first = dst.ScanLine(top);
  for (int y = top; y < bottom; ++y) {
    uint8_t* row = dst.ScanLine(y);
    if (bits % 8 == 0) {
      const size_t bytes = size_t(bits / 8);
      for (int x = (y == top ? left + 1 : left); x < right; ++x)
        std::memcpy(row + size_t(x) * bytes, first + size_t(left) * bytes, bytes);
    } else {
      const int index = IndexAt(first, left, bits);
      for (int x = left; x < right; ++x) SetIndexAt(row, x, bits, index);
    }
  }
}

void DrawBitmap(Bitmap& dst, int x, int y, const Bitmap& src) {
  if (&src == &dst) {  // drawn onto itself: the mask and pixels come from a copy
    const Bitmap copy = src;
    DrawBitmap(dst, x, y, copy);
    return;
  }
  const Rect whole{0, 0, src.width(), src.height()};
  if (!src.transparent) {
    CopyRect(dst, x, y, src, whole);
    return;
  }
  Clipped c;
  if (!Clip(dst, x, y, src, whole, c)) return;
  const Color key = src.transparentColor & 0xFFFFFF;
  const int offsetX = c.srcX, offsetY = c.srcY;
  // The mask is decided on the source's own colours, before any palette mapping.
  const auto opaque = [&](int sx, int sy) { return PixelColor(src, sx + offsetX, sy + offsetY) != key; };
  if (SameFormat(src, dst)) {
    CopySameFormat(dst, src, c, [&](int sx, int sy) { return PixelColor(src, sx, sy) != key; });
    return;
  }
  const Bitmap block = ConvertedBlock(dst, src, c);
  CopySameFormat(dst, block, c, opaque);
}

}  // namespace tessaly
