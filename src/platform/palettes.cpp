#include "platform/palettes.h"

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

}  // namespace tessaly
