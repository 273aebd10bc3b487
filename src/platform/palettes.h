#pragma once
// The fixed palettes of the palette pixel formats, and fast nearest-colour searches in them.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/color.h"

namespace tessaly {

// The 16 standard colours: black, maroon, green, olive, navy, purple, teal, gray, silver, red,
// lime, yellow, blue, fuchsia, aqua, white (the 4-bit palette).
constexpr std::array<Color, 16> StandardPalette16() {
  return {RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
          RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(128, 128, 128),
          RGB(192, 192, 192), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
          RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};
}

// Levels of the colour cube and the grey ramp of the half-tone palette.
constexpr int kCubeLevel[6] = {0, 51, 102, 153, 204, 255};
constexpr int kHalftoneCubeStart = 16;   // entries 16 … 231: red slowest, blue fastest
constexpr int kHalftoneGrayStart = 232;  // entries 232 … 255: greys 8, 18, …, 238
constexpr int HalftoneGrayLevel(int i) { return 8 + 10 * i; }

// The 256-colour half-tone palette of 8-bit pictures: the 16 standard colours, a 6 × 6 × 6
// colour cube and a ramp of 24 greys that lie between the cube's greys.
constexpr std::array<Color, 256> HalftonePalette256() {
  std::array<Color, 256> p{};
  const auto standard = StandardPalette16();
  for (int i = 0; i < 16; ++i) p[i] = standard[i];
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        p[kHalftoneCubeStart + 36 * r + 6 * g + b] =
            RGB(uint8_t(kCubeLevel[r]), uint8_t(kCubeLevel[g]), uint8_t(kCubeLevel[b]));
  for (int i = 0; i < 24; ++i) {
    const auto v = uint8_t(HalftoneGrayLevel(i));
    p[kHalftoneGrayStart + i] = RGB(v, v, v);
  }
  return p;
}

// 256 greys, entry i = RGB(i, i, i) (grey JPEGs).
constexpr std::array<Color, 256> GrayPalette256() {
  std::array<Color, 256> p{};
  for (int i = 0; i < 256; ++i) p[i] = RGB(uint8_t(i), uint8_t(i), uint8_t(i));
  return p;
}

// Index of the standard colour nearest to (r, g, b): squared RGB distance, the first of equals;
// the same answer as a search of all 16 entries, found from a handful of candidates.
int NearestStandardIndex(int r, int g, int b);
// Index of the half-tone entry nearest to (r, g, b), same rule as a search of all 256 entries.
int NearestHalftoneIndex(int r, int g, int b);

// A two-level table of the half-tone search, built once on first use (about 4 MB). The colours
// are split into cells of 4 × 4 × 4 (6 high bits per channel); each cell names a block of 64
// answers. Blocks 0 … 255 are the cells that one entry wins entirely (block i holds entry i 64
// times), so a lookup is two loads without a branch.
struct HalftoneLookup {
  const uint16_t* cells;
  const uint8_t* blocks;
};
const HalftoneLookup& HalftoneTable();

// NearestHalftoneIndex through the table: the same answer, at a fraction of the cost.
// The table comes by value so that its pointers stay in registers in a loop that writes bytes.
inline int FastHalftoneIndex(HalftoneLookup table, int r, int g, int b) {
  const uint16_t* __restrict cells = table.cells;
  const uint8_t* __restrict blocks = table.blocks;
  const size_t block = cells[((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2)];
  return blocks[(block << 6) | size_t(((r & 3) << 4) | ((g & 3) << 2) | (b & 3))];
}

}  // namespace tessaly
