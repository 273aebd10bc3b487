/*
 * Turns and mirrors pixels by an orientation from 1 to 8. One mapping from output position to
 * source position serves the bitmap copy, the single-pixel lookup and the combining of two
 * orientations, so all three agree. The RGBA routine passes its bytes through a 32-bit bitmap and
 * the bitmap routine.
 */
#include "platform/orient.h"

#include <array>
#include <cstring>

namespace tessaly {

namespace {

// Where output pixel (x, y) of a picture of the size before (w × h) is read.
struct From {
  int x, y;
};
// Here w and h are the source's sides; for 5 to 8 the output's are swapped, so x stays below h and
// y below w. With 6 on a 3 x 2 source, output (1, 0) reads (0, 0): the top-left pixel goes to the
// top right, a clockwise quarter turn.
From SourceOf(int v, int x, int y, int w, int h) {
  switch (v) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, h - 1 - x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {w - 1 - y, x};
    default: return {x, y};
  }
}

template <size_t N>
void CopyPixels(const Bitmap& in, Bitmap& out, int v) {
  const int w = in.width(), h = in.height();
  for (int y = 0; y < out.height(); ++y) {
    uint8_t* row = out.ScanLine(y);
    for (int x = 0; x < out.width(); ++x) {
      const From f = SourceOf(v, x, y, w, h);
      std::memcpy(row + size_t(x) * N, in.ScanLine(f.y) + size_t(f.x) * N, N);
    }
  }
}

}  // namespace

void OrientedSourcePixel(int orientation, int x, int y, int w, int h, int& sx, int& sy) {
  const From f = SourceOf(orientation, x, y, w, h);
  sx = f.x, sy = f.y;
}

void OrientBitmap(Bitmap& picture, int orientation) {
  if (orientation < 2 || orientation > 8 || picture.empty()) return;
  const PixelFormat format = picture.format();
  // CopyPixels moves whole pixels of 1, 3 or 4 bytes, so packed indices and 15-bit pixels are
  // widened first.
  if (format == PixelFormat::pf1bit || format == PixelFormat::pf4bit ||
      format == PixelFormat::pf15bit) {
    picture.SetPixelFormat(PixelFormat::pf24bit);
  }
  const bool swap = OrientationSwapsSides(orientation);
  Bitmap out;
  out.ResetForDecoding(picture.format());
  out.SetSizeForDecoding(swap ? picture.height() : picture.width(),
                         swap ? picture.width() : picture.height());
  switch (picture.format()) {
    case PixelFormat::pf8bit: CopyPixels<1>(picture, out, orientation); break;
    case PixelFormat::pf32bit: CopyPixels<4>(picture, out, orientation); break;
    default: CopyPixels<3>(picture, out, orientation); break;
  }
  out.palette = std::move(picture.palette);
  out.transparent = picture.transparent;
  out.transparentColor = picture.transparentColor;
  picture = std::move(out);
}

// Expects width x height x 4 bytes in rgba. A turn only swaps the sides, so the byte count stays
// and the buffer is refilled without resizing.
void OrientRgba(std::vector<uint8_t>& rgba, int& width, int& height, int orientation) {
  if (orientation < 2 || orientation > 8 || width <= 0 || height <= 0) return;
  Bitmap pixels;
  pixels.ResetForDecoding(PixelFormat::pf32bit);
  pixels.SetSizeForDecoding(width, height);
  const size_t rowBytes = size_t(width) * 4;
  for (int y = 0; y < height; ++y) std::memcpy(pixels.ScanLine(y), rgba.data() + size_t(y) * rowBytes, rowBytes);
  OrientBitmap(pixels, orientation);
  width = pixels.width();
  height = pixels.height();
  const size_t outBytes = size_t(width) * 4;
  for (int y = 0; y < height; ++y) std::memcpy(rgba.data() + size_t(y) * outBytes, pixels.ScanLine(y), outBytes);
}

// Gives the one orientation equal to applying first, then second: 6 after 6 is two quarter turns
// and gives 3.
int CombineOrientations(int first, int second) {
  // Followed through a 3 × 2 picture of distinct cells, the pair lands where exactly one of
  // the eight does.
  auto apply = [](int v, const std::array<int, 6>& cells, int w, int h, int& ow, int& oh) {
    const bool swap = OrientationSwapsSides(v);
    ow = swap ? h : w;
    oh = swap ? w : h;
    std::array<int, 6> out{};
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        const From f = SourceOf(v, x, y, w, h);
        out[size_t(y * ow + x)] = cells[size_t(f.y * w + f.x)];
      }
    return out;
  };
  const std::array<int, 6> start{0, 1, 2, 3, 4, 5};
  int w1, h1, w2, h2;
  const auto once = apply(first, start, 3, 2, w1, h1);
  const auto both = apply(second, once, w1, h1, w2, h2);
  for (int v = 1; v <= 8; ++v) {
    int w, h;
    // The cell array is flat and carries no shape, so the width is compared too.
    if (apply(v, start, 3, 2, w, h) == both && w == w2) return v;
  }
  return 1;
}

}  // namespace tessaly
