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
  // Bounds in 64 bits so corners at the ends of the int range do not overflow.
  const int64_t left = std::min(x1, x2), right = int64_t(std::max(x1, x2)) - 1;
  const int64_t top = std::min(y1, y2), bottom = int64_t(std::max(y1, y2)) - 1;
  if (right < left || bottom < top || bitmap.empty()) return;
  const int penIndex =
      HasPalette(bitmap.format()) && !bitmap.palette.empty() ? NearestPaletteIndex(bitmap.palette, clRed) : 0;
  const auto plot = [&](int64_t x, int64_t y) {
    if (x >= 0 && y >= 0 && x < bitmap.width() && y < bitmap.height()) NotXorPixel(bitmap, int(x), int(y), penIndex);
  };
  const int64_t fromX = std::max<int64_t>(left, 0), toX = std::min<int64_t>(right, bitmap.width() - 1);
  for (int64_t x = fromX; x <= toX; ++x) {
    plot(x, top);
    if (bottom != top) plot(x, bottom);
  }
  // The columns between the top and bottom rows, each pixel once.
  const int64_t fromY = std::max<int64_t>(top + 1, 0), toY = std::min<int64_t>(bottom - 1, bitmap.height() - 1);
  for (int64_t y = fromY; y <= toY; ++y) {
    plot(left, y);
    if (right != left) plot(right, y);
  }
}

}  // namespace tessaly
