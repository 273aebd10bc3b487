#include "platform/stretch.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tessaly {

namespace {

// Weights are fixed point with 16 fraction bits; the weights of one target pixel add up to
// exactly 1 << 16, so a uniform area keeps its value.
constexpr int kWeightBits = 16;
constexpr uint32_t kWeightOne = 1u << kWeightBits;

// The source pixels one target pixel covers: `count` consecutive ones from `first`, with their
// weights starting at `weights[offset]`.
struct Span {
  int first;
  int count;
  size_t offset;
};

struct Coverage {
  std::vector<Span> spans;
  std::vector<uint32_t> weights;
};

// Coverage of `to` target pixels over `from` source pixels. Measured in units where a source
// pixel is `to` wide and a target pixel `from` wide, so every boundary is a whole number.
Coverage ComputeCoverage(int from, int to) {
  Coverage c;
  c.spans.reserve(size_t(to));
  c.weights.reserve(size_t(to) + size_t(from) + 1);
  const int64_t unitsPerSource = to, unitsPerTarget = from;
  for (int64_t t = 0; t < to; ++t) {
    const int64_t begin = t * unitsPerTarget, end = begin + unitsPerTarget;
    const int first = int(begin / unitsPerSource);
    const int last = int((end - 1) / unitsPerSource);
    Span span{first, last - first + 1, c.weights.size()};
    uint32_t total = 0;
    size_t largest = span.offset;
    for (int s = first; s <= last; ++s) {
      const int64_t overlap =
          std::min<int64_t>((s + 1) * unitsPerSource, end) - std::max<int64_t>(s * unitsPerSource, begin);
      const auto w = uint32_t((overlap * int64_t(kWeightOne)) / unitsPerTarget);
      if (c.weights.size() == span.offset || w > c.weights[largest]) largest = c.weights.size();
      c.weights.push_back(w);
      total += w;
    }
    c.weights[largest] += kWeightOne - total;  // the rounding rest goes to the largest share
    c.spans.push_back(span);
  }
  return c;
}

// One target row: the vertical pass sums the covered source rows (value << 16 per channel),
// the horizontal pass then weighs the columns of that sum.
void StretchRow(const Bitmap& src, const Span& rowSpan, const uint32_t* rowWeights,
                const Coverage& columns, std::vector<uint32_t>& acc, std::vector<uint16_t>& mid,
                uint8_t* out) {
  const size_t n = size_t(src.width()) * 3;
  std::fill(acc.begin(), acc.end(), 0u);
  uint32_t* a = acc.data();
  for (int k = 0; k < rowSpan.count; ++k) {
    const uint8_t* row = src.ScanLine(rowSpan.first + k);
    const uint32_t w = rowWeights[k];
    for (size_t i = 0; i < n; ++i) a[i] += uint32_t(row[i]) * w;
  }
  // Keep 8 fraction bits between the passes so a 2 × 2 mean rounds once, at the end.
  uint16_t* m = mid.data();
  for (size_t i = 0; i < n; ++i) m[i] = uint16_t((a[i] + 128) >> 8);
  const size_t targets = columns.spans.size();
  for (size_t t = 0; t < targets; ++t) {
    const Span& s = columns.spans[t];
    const uint32_t* w = columns.weights.data() + s.offset;
    const uint16_t* p = m + size_t(s.first) * 3;
    uint32_t b = 1u << 23, g = 1u << 23, r = 1u << 23;
    for (int k = 0; k < s.count; ++k, p += 3) {
      b += uint32_t(p[0]) * w[k];
      g += uint32_t(p[1]) * w[k];
      r += uint32_t(p[2]) * w[k];
    }
    out[3 * t] = uint8_t(b >> 24);
    out[3 * t + 1] = uint8_t(g >> 24);
    out[3 * t + 2] = uint8_t(r >> 24);
  }
}

}  // namespace

Bitmap StretchBitmap(const Bitmap& source, int width, int height) {
  Bitmap target;
  if (width <= 0 || height <= 0) return target;
  target.SetSize(width, height);
  if (source.empty()) return target;

  const Bitmap* src = &source;
  Bitmap converted;
  if (source.format() != PixelFormat::pf24bit) {
    converted = source;
    converted.SetPixelFormat(PixelFormat::pf24bit);
    src = &converted;
  }
  const Coverage rows = ComputeCoverage(src->height(), height);
  const Coverage columns = ComputeCoverage(src->width(), width);
  std::vector<uint32_t> acc(size_t(src->width()) * 3);
  std::vector<uint16_t> mid(size_t(src->width()) * 3);
  for (int y = 0; y < height; ++y) {
    const Span& span = rows.spans[size_t(y)];
    StretchRow(*src, span, rows.weights.data() + span.offset, columns, acc, mid, target.ScanLine(y));
  }
  return target;
}

}  // namespace tessaly
