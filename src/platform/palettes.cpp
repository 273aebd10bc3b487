#include "platform/palettes.h"

#include <cstddef>
#include <vector>

namespace tessaly {

namespace {

// A candidate entry and its squared distance; the better one is nearer, or equally near with
// the lower index, so the answer is that of a front-to-back search.
struct Candidate {
  int index;
  int distance;
};

inline void Consider(Candidate& best, int index, int dr, int dg, int db) {
  const int d = dr * dr + dg * dg + db * db;
  if (d < best.distance || (d == best.distance && index < best.index)) best = {index, d};
}

// Nearest of two levels per channel; ties go to the lower level (the lower palette index).
inline int NearerOf(int v, int low, int high) { return (v - low) <= (high - v) ? low : high; }

// Position in the cube levels nearest to v (midpoints between levels are never whole numbers).
constexpr std::array<uint8_t, 256> MakeCubeStep() {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) t[v] = uint8_t((v * 2 + 51) / 102);
  return t;
}
constexpr std::array<uint8_t, 256> kCubeStep = MakeCubeStep();

Candidate StandardCandidate(int r, int g, int b) {
  Candidate best{0, 1 << 30};
  // Entries 0 … 7 are the corners of the cube {0, 128}³: bit 0 red, bit 1 green, bit 2 blue.
  {
    const int cr = NearerOf(r, 0, 128), cg = NearerOf(g, 0, 128), cb = NearerOf(b, 0, 128);
    const int index = (cr ? 1 : 0) | (cg ? 2 : 0) | (cb ? 4 : 0);
    Consider(best, index, r - cr, g - cg, b - cb);
  }
  // Black and entries 9 … 15 are the corners of {0, 255}³ in the same bit order (plus 8).
  {
    const int cr = NearerOf(r, 0, 255), cg = NearerOf(g, 0, 255), cb = NearerOf(b, 0, 255);
    const int bits = (cr ? 1 : 0) | (cg ? 2 : 0) | (cb ? 4 : 0);
    Consider(best, bits == 0 ? 0 : 8 + bits, r - cr, g - cg, b - cb);
  }
  Consider(best, 8, r - 192, g - 192, b - 192);  // silver
  // Within one corner set a tie takes the lower level, which is the lower index of that set.
  return best;
}

}  // namespace

int NearestStandardIndex(int r, int g, int b) { return StandardCandidate(r, g, b).index; }

int NearestHalftoneIndex(int r, int g, int b) {
  Candidate best = StandardCandidate(r, g, b);
  // The cube is a grid, so its nearest point is the nearest level of each channel.
  const int sr = kCubeStep[r], sg = kCubeStep[g], sb = kCubeStep[b];
  Consider(best, kHalftoneCubeStart + 36 * sr + 6 * sg + sb, r - kCubeLevel[sr], g - kCubeLevel[sg],
           b - kCubeLevel[sb]);
  // The greys lie on the diagonal: the nearest is next to the grey of the mean; check both
  // neighbours so a tie keeps the lower index.
  const int mean = (r + g + b) / 3;
  int i = (mean - 8 + 5) / 10;
  if (i < 0) i = 0;
  if (i > 23) i = 23;
  for (int j = i - 1; j <= i + 1; ++j) {
    if (j < 0 || j > 23) continue;
    const int v = HalftoneGrayLevel(j);
    Consider(best, kHalftoneGrayStart + j, r - v, g - v, b - v);
  }
  return best.index;
}

const HalftoneLookup& HalftoneTable() {
  struct Storage {
    std::vector<uint16_t> cells;
    std::vector<uint8_t> blocks;
  };
  // The region where one entry wins (ties to the lower index) is an intersection of half-spaces,
  // so it is convex: when all 8 corners of a cell pick the same entry, every colour inside does.
  static const Storage storage = [] {
    constexpr int kCells = 64, kCorners = 2 * kCells;
    Storage s;
    std::vector<uint8_t> corner(size_t(kCorners) * kCorners * kCorners);
    const auto value = [](int c) { return (c / 2) * 4 + (c % 2) * 3; };  // 4i and 4i + 3
    for (int r = 0; r < kCorners; ++r)
      for (int g = 0; g < kCorners; ++g)
        for (int b = 0; b < kCorners; ++b)
          corner[(size_t(r) * kCorners + g) * kCorners + b] = uint8_t(NearestHalftoneIndex(value(r), value(g), value(b)));
    s.cells.resize(size_t(kCells) * kCells * kCells);
    s.blocks.reserve(size_t(64) * 60000);
    for (int i = 0; i < 256; ++i) s.blocks.insert(s.blocks.end(), 64, uint8_t(i));
    for (int r = 0; r < kCells; ++r)
      for (int g = 0; g < kCells; ++g)
        for (int b = 0; b < kCells; ++b) {
          const auto at = [&](int dr, int dg, int db) {
            return corner[(size_t(2 * r + dr) * kCorners + (2 * g + dg)) * kCorners + (2 * b + db)];
          };
          const uint8_t first = at(0, 0, 0);
          bool same = true;
          for (int k = 1; k < 8 && same; ++k) same = at(k & 1, (k >> 1) & 1, k >> 2) == first;
          uint16_t& cell = s.cells[(size_t(r) << 12) | (size_t(g) << 6) | size_t(b)];
          if (same) {
            cell = first;
            continue;
          }
          // At most 65536 blocks fit the cell numbers; this palette needs about 53000.
          cell = uint16_t(s.blocks.size() / 64);
          for (int i = 0; i < 64; ++i)
            s.blocks.push_back(uint8_t(NearestHalftoneIndex(4 * r + (i >> 4), 4 * g + ((i >> 2) & 3), 4 * b + (i & 3))));
        }
    return s;
  }();
  static const HalftoneLookup lookup{storage.cells.data(), storage.blocks.data()};
  return lookup;
}

}  // namespace tessaly
