#include "platform/outline.h"

#include <algorithm>

namespace tessaly {

namespace {

// Applies NOT (pen XOR pixel) to one pixel of any format; `penIndex` serves palette pictures.
void NotXorPixel(Bitmap& b, int x, int y, int penIndex) {
  uint8_t* row = b.ScanLine(y);
  switch (b.format()) {
    case PixelFormat::pf24bit:
    case PixelFormat::pf32bit: {
      uint8_t* p = row + size_t(x) * (b.format() == PixelFormat::pf24bit ? 3 : 4);
      // Pen bytes B 0, G 0, R 255: NOT (0 XOR v) inverts, NOT (255 XOR v) keeps.
      p[0] = uint8_t(~p[0]);
      p[1] = uint8_t(~p[1]);
      return;
    }
    case PixelFormat::pf15bit: {
      unsigned w = unsigned(row[2 * x]) | (unsigned(row[2 * x + 1]) << 8);
      w = (~(0x7C00u ^ w) & 0x7FFFu) | (w & 0x8000u);
      row[2 * x] = uint8_t(w);
      row[2 * x + 1] = uint8_t(w >> 8);
      return;
    }
    default: {
      const int bits = int(b.format());
      const size_t bit = size_t(x) * bits;
      const int shift = 8 - bits - int(bit % 8);
      const unsigned mask = ((1u << bits) - 1) << shift;
      const unsigned index = (row[bit / 8] & mask) >> shift;
      const unsigned result = ~(unsigned(penIndex) ^ index) & ((1u << bits) - 1);
      row[bit / 8] = uint8_t((row[bit / 8] & ~mask) | (result << shift));
    }
  }
}

}  // namespace

void DrawOutlineRect(Bitmap& bitmap, int x1, int y1, int x2, int y2) {
  const int left = std::min(x1, x2), right = std::max(x1, x2) - 1;
  const int top = std::min(y1, y2), bottom = std::max(y1, y2) - 1;
  if (right < left || bottom < top || bitmap.empty()) return;
  const int penIndex =
      HasPalette(bitmap.format()) && !bitmap.palette.empty() ? NearestPaletteIndex(bitmap.palette, clRed) : 0;
  const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < bitmap.width() && y < bitmap.height(); };
  const auto plot = [&](int x, int y) {
    if (inside(x, y)) NotXorPixel(bitmap, x, y, penIndex);
  };
  const int fromX = std::max(left, 0), toX = std::min(right, bitmap.width() - 1);
  for (int x = fromX; x <= toX; ++x) {
    plot(x, top);
    if (bottom != top) plot(x, bottom);
  }
  // The columns between the top and bottom rows, each pixel once.
  const int fromY = std::max(top + 1, 0), toY = std::min(bottom - 1, bitmap.height() - 1);
  for (int y = fromY; y <= toY; ++y) {
    plot(left, y);
    if (right != left) plot(right, y);
  }
}

}  // namespace tessaly
