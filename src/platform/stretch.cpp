// Area averaging is the hot path of preview and resize; its row loops are built with the full
// loop vectoriser whatever the build type asks for (GCC enables it only from -O3).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-loop-vectorize", "vect-cost-model=dynamic")
#endif

#include "platform/stretch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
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
  // The largest share of one target pixel that the truncated weights lost and that went to its
  // largest weight: the fixed-point mean is off by at most rest / (1 << 16) of the value range.
  uint32_t largestRest = 0;
  // The same weights laid out with `taps` per target pixel (the widest span), the missing ones
  // zero, so the column pass runs a loop of fixed length.
  int taps = 0;
  std::vector<uint32_t> fixed;
};

// The source pixels `to` target pixels cover over `from` source pixels, with the overlap of each
// in units where a source pixel is `to` wide and a target pixel `from` wide, so every boundary is
// a whole number and the overlaps of one target pixel add up to `from`.
struct ExactCoverage {
  std::vector<Span> spans;
  std::vector<uint32_t> overlaps;
};

ExactCoverage ComputeExactCoverage(int from, int to) {
  ExactCoverage c;
  c.spans.reserve(size_t(to));
  c.overlaps.reserve(size_t(to) + size_t(from) + 1);
  const int64_t unitsPerSource = to, unitsPerTarget = from;
  for (int64_t t = 0; t < to; ++t) {
    const int64_t begin = t * unitsPerTarget, end = begin + unitsPerTarget;
    const int first = int(begin / unitsPerSource);
    const int last = int((end - 1) / unitsPerSource);
    c.spans.push_back(Span{first, last - first + 1, c.overlaps.size()});
    for (int s = first; s <= last; ++s) {
      c.overlaps.push_back(uint32_t(std::min<int64_t>((s + 1) * unitsPerSource, end) -
                                    std::max<int64_t>(s * unitsPerSource, begin)));
    }
  }
  return c;
}

// The same coverage as fixed-point weights of 1 << 16 per target pixel.
Coverage ComputeCoverage(int from, int to) {
  ExactCoverage exact = ComputeExactCoverage(from, to);
  Coverage c;
  c.weights.reserve(exact.overlaps.size());
  for (const Span& span : exact.spans) {
    uint32_t total = 0;
    size_t largest = span.offset;
    for (int k = 0; k < span.count; ++k) {
      const auto w = uint32_t((int64_t(exact.overlaps[span.offset + size_t(k)]) * int64_t(kWeightOne)) / from);
      if (k == 0 || w > c.weights[largest]) largest = c.weights.size();
      c.weights.push_back(w);
      total += w;
    }
    c.weights[largest] += kWeightOne - total;  // the rounding rest goes to the largest share
    c.largestRest = std::max(c.largestRest, kWeightOne - total);
    c.taps = std::max(c.taps, span.count);
  }
  c.spans = std::move(exact.spans);
  c.fixed.assign(size_t(to) * size_t(c.taps), 0);
  for (size_t t = 0; t < c.spans.size(); ++t)
    std::copy_n(c.weights.begin() + std::ptrdiff_t(c.spans[t].offset), c.spans[t].count,
                c.fixed.begin() + std::ptrdiff_t(t * size_t(c.taps)));
  return c;
}

// The vertical pass: the covered source rows (`rows[k]` is row rowSpan.first + k, `n` bytes)
// weighed into `mid`, value × 256 per channel (8 fraction bits kept between the passes, so a mean
// rounds once, at the end).
void WeighRows(const uint8_t* const* rows, size_t n, const Span& rowSpan, const uint32_t* rowWeights,
               uint32_t* __restrict acc, uint16_t* __restrict mid) {
  // A row of weight one (the only one of its span, or beside rows of weight zero in extreme
  // reductions) is copied; otherwise every weight is below 1 << 16, so 16 × 16-bit products do.
  for (int k = 0; k < rowSpan.count; ++k) {
    if (rowWeights[k] != kWeightOne) continue;
    const uint8_t* row = rows[k];
    for (size_t i = 0; i < n; ++i) mid[i] = uint16_t(row[i] << 8);
    return;
  }
  {
    const uint8_t* row = rows[0];
    const auto w = uint16_t(rowWeights[0]);
    for (size_t i = 0; i < n; ++i) acc[i] = uint32_t(uint16_t(row[i])) * w;
  }
  for (int k = 1; k < rowSpan.count; ++k) {
    const uint8_t* row = rows[k];
    const auto w = uint16_t(rowWeights[k]);
    for (size_t i = 0; i < n; ++i) acc[i] += uint32_t(uint16_t(row[i])) * w;
  }
  for (size_t i = 0; i < n; ++i) mid[i] = uint16_t((acc[i] + 128) >> 8);
}

// The horizontal pass over `mid` with TAPS weights per target pixel (0: columns.taps at run
// time). `mid` holds columns.taps zero pixels past its end for the padded weights.
template <int TAPS>
void WeighColumns(const uint16_t* mid, const Coverage& columns, uint8_t* out) {
  const int taps = TAPS > 0 ? TAPS : columns.taps;
  const size_t targets = columns.spans.size();
  const uint32_t* w = columns.fixed.data();
  for (size_t t = 0; t < targets; ++t, w += taps) {
    const uint16_t* p = mid + size_t(columns.spans[t].first) * 3;
    uint32_t b = 1u << 23, g = 1u << 23, r = 1u << 23;
    for (int k = 0; k < taps; ++k, p += 3) {
      b += uint32_t(p[0]) * w[k];
      g += uint32_t(p[1]) * w[k];
      r += uint32_t(p[2]) * w[k];
    }
    out[3 * t] = uint8_t(b >> 24);
    out[3 * t + 1] = uint8_t(g >> 24);
    out[3 * t + 2] = uint8_t(r >> 24);
  }
}

void WeighColumnsOf(const uint16_t* mid, const Coverage& columns, uint8_t* out) {
  switch (columns.taps) {
    case 1: WeighColumns<1>(mid, columns, out); break;
    case 2: WeighColumns<2>(mid, columns, out); break;
    case 3: WeighColumns<3>(mid, columns, out); break;
    case 4: WeighColumns<4>(mid, columns, out); break;
    default: WeighColumns<0>(mid, columns, out); break;
  }
}

void SetRow(uint16_t* sums, const uint8_t* row, size_t n) {
  for (size_t i = 0; i < n; ++i) sums[i] = row[i];
}

void AddRow(uint16_t* sums, const uint8_t* row, size_t n) {
  for (size_t i = 0; i < n; ++i) sums[i] = uint16_t(sums[i] + row[i]);
}

// Rounded division of block sums by n = kx × ky through a 32-bit reciprocal (exact for sums
// below 2^16 and n up to 256).
struct BlockDivider {
  uint32_t half;
  uint64_t reciprocal;
  explicit BlockDivider(uint32_t n) : half(n / 2), reciprocal(((uint64_t(1) << 32) + n - 1) / n) {}
  uint8_t operator()(uint32_t sum) const { return uint8_t((uint64_t(sum + half) * reciprocal) >> 32); }
};

// The same for n a power of two: a shift.
struct BlockShifter {
  uint32_t half;
  int shift;
  explicit BlockShifter(uint32_t n) : half(n / 2), shift(std::countr_zero(n)) {}
  uint8_t operator()(uint32_t sum) const { return uint8_t((sum + half) >> shift); }
};

// One target row from the column sums of its ky source rows: each target pixel adds KX
// neighbouring sums per channel (KX = 0: kx given at run time).
template <int KX, typename Divide>
void ReduceRow(const uint16_t* sums, int width, int kx, const Divide& divide, uint8_t* out) {
  const int k = KX > 0 ? KX : kx;
  for (int x = 0; x < width; ++x) {
    const uint16_t* p = sums + size_t(x) * size_t(k) * 3;
    uint32_t b = 0, g = 0, r = 0;
    for (int j = 0; j < k; ++j, p += 3) {
      b += p[0];
      g += p[1];
      r += p[2];
    }
    out[3 * x] = divide(b);
    out[3 * x + 1] = divide(g);
    out[3 * x + 2] = divide(r);
  }
}

// One target row of a reduction by whole factors (every target pixel covers exactly kx × ky
// source pixels, the usual 50 % preview) from its ky source rows: plain sums and one rounded
// division, the exact mean.
void ReduceRows(const uint8_t* const* rows, int sourceWidth, int width, int kx, int ky,
                uint16_t* sums, uint8_t* out) {
  const size_t count = size_t(sourceWidth) * 3;
  SetRow(sums, rows[0], count);
  for (int j = 1; j < ky; ++j) AddRow(sums, rows[j], count);
  const auto n = uint32_t(kx * ky);
  if (std::has_single_bit(n)) {
    const BlockShifter shift(n);
    switch (kx) {
      case 1: ReduceRow<1>(sums, width, kx, shift, out); break;
      case 2: ReduceRow<2>(sums, width, kx, shift, out); break;
      case 4: ReduceRow<4>(sums, width, kx, shift, out); break;
      default: ReduceRow<0>(sums, width, kx, shift, out); break;
    }
  } else {
    const BlockDivider divide(n);
    switch (kx) {
      case 1: ReduceRow<1>(sums, width, kx, divide, out); break;
      case 2: ReduceRow<2>(sums, width, kx, divide, out); break;
      case 3: ReduceRow<3>(sums, width, kx, divide, out); break;
      default: ReduceRow<0>(sums, width, kx, divide, out); break;
    }
  }
}

// The fixed-point weights stay within one level of the exact mean while the rests of both passes
// together stay at or below this (1/256 of a weight of one); beyond it (reductions by a few
// hundred and more, where 1 << 16 split over that many pixels loses most of its bits) the mean
// is taken exactly.
constexpr uint32_t kLargestFixedRest = 256;

// One target row with every pixel the exact coverage-weighted mean of its source pixels
// (`rows[k]` is row rowSpan.first + k, `n` bytes), rounded half up: sums of value × overlap in
// 64 bits (at most 255 × the source's pixel count), one division by `area`.
void ExactRow(const uint8_t* const* rows, size_t n, const Span& rowSpan, const uint32_t* rowOverlaps,
              const ExactCoverage& columns, uint64_t area, uint64_t* sums, uint8_t* out) {
  std::fill(sums, sums + n, 0);
  for (int k = 0; k < rowSpan.count; ++k) {
    const uint8_t* row = rows[k];
    const uint64_t w = rowOverlaps[k];
    for (size_t i = 0; i < n; ++i) sums[i] += row[i] * w;
  }
  for (size_t x = 0; x < columns.spans.size(); ++x) {
    const Span& span = columns.spans[x];
    uint64_t b = 0, g = 0, r = 0;
    for (int k = 0; k < span.count; ++k) {
      const uint64_t w = columns.overlaps[span.offset + size_t(k)];
      const uint64_t* p = sums + size_t(span.first + k) * 3;
      b += p[0] * w;
      g += p[1] * w;
      r += p[2] * w;
    }
    out[3 * x] = uint8_t((b + area / 2) / area);
    out[3 * x + 1] = uint8_t((g + area / 2) / area);
    out[3 * x + 2] = uint8_t((r + area / 2) / area);
  }
}

}  // namespace

// How every target row is made: by whole factors when the sizes divide (and sums stay within 16
// bits), else by the fixed-point coverage weights of both directions, or the exact mean where
// those lose too much.
struct RowStretcher::Plan {
  int sourceWidth = 0;
  int width = 0;
  int kx = 0, ky = 0;  // the whole factors, 0 when the sizes do not divide
  Coverage rows, columns;
  std::vector<uint16_t> sums;
  std::vector<uint32_t> acc;
  std::vector<uint16_t> mid;
  bool exact = false;
  ExactCoverage exactRows, exactColumns;
  uint64_t area = 0;
  std::vector<uint64_t> wideSums;
};

RowStretcher::RowStretcher(int sourceWidth, int sourceHeight, int width, int height)
    : plan_(std::make_unique<Plan>()) {
  Plan& p = *plan_;
  p.sourceWidth = sourceWidth;
  p.width = width;
  if (sourceWidth % width == 0 && sourceHeight % height == 0 &&
      int64_t(sourceWidth / width) * (sourceHeight / height) <= 256) {
    p.kx = sourceWidth / width;
    p.ky = sourceHeight / height;
    p.sums.resize(size_t(sourceWidth) * 3);
    return;
  }
  p.rows = ComputeCoverage(sourceHeight, height);
  p.columns = ComputeCoverage(sourceWidth, width);
  if (p.rows.largestRest + p.columns.largestRest > kLargestFixedRest) {
    p.exact = true;
    p.exactRows = ComputeExactCoverage(sourceHeight, height);
    p.exactColumns = ComputeExactCoverage(sourceWidth, width);
    p.area = uint64_t(sourceHeight) * uint64_t(sourceWidth);
    p.wideSums.resize(size_t(sourceWidth) * 3);
    return;
  }
  p.acc.resize(size_t(sourceWidth) * 3);
  // columns.taps zero pixels past the end for the padded weights
  p.mid.assign((size_t(sourceWidth) + size_t(p.columns.taps)) * 3, 0);
}

RowStretcher::~RowStretcher() = default;

int RowStretcher::FirstRow(int y) const {
  return plan_->ky > 0 ? y * plan_->ky : plan_->rows.spans[size_t(y)].first;
}

int RowStretcher::RowCount(int y) const {
  return plan_->ky > 0 ? plan_->ky : plan_->rows.spans[size_t(y)].count;
}

int RowStretcher::MaxRows() const { return plan_->ky > 0 ? plan_->ky : plan_->rows.taps; }

void RowStretcher::Row(int y, const uint8_t* const* rows, uint8_t* out) {
  Plan& p = *plan_;
  if (p.ky > 0) {
    ReduceRows(rows, p.sourceWidth, p.width, p.kx, p.ky, p.sums.data(), out);
    return;
  }
  const Span& span = p.rows.spans[size_t(y)];
  if (p.exact) {
    ExactRow(rows, size_t(p.sourceWidth) * 3, span, p.exactRows.overlaps.data() + span.offset,
             p.exactColumns, p.area, p.wideSums.data(), out);
    return;
  }
  WeighRows(rows, size_t(p.sourceWidth) * 3, span, p.rows.weights.data() + span.offset, p.acc.data(),
            p.mid.data());
  WeighColumnsOf(p.mid.data(), p.columns, out);
}

void StretchBitmapInto(const Bitmap& source, int width, int height, Bitmap& target) {
  if (width <= 0 || height <= 0) {
    target = Bitmap();
    return;
  }
  if (source.empty()) {
    target = Bitmap();
    target.SetSize(width, height);
    return;
  }
  // Every pixel of the target is written below, so its storage is reused without a fill.
  target.ResetForDecoding(PixelFormat::pf24bit);
  target.SetSizeForDecoding(width, height);

  const Bitmap* src = &source;
  Bitmap converted;
  if (source.format() != PixelFormat::pf24bit) {
    converted = source;
    converted.SetPixelFormat(PixelFormat::pf24bit);
    src = &converted;
  }
  RowStretcher stretcher(src->width(), src->height(), width, height);
  std::vector<const uint8_t*> rows(size_t(stretcher.MaxRows()));
  for (int y = 0; y < height; ++y) {
    const int first = stretcher.FirstRow(y), count = stretcher.RowCount(y);
    for (int k = 0; k < count; ++k) rows[size_t(k)] = src->ScanLine(first + k);
    stretcher.Row(y, rows.data(), target.ScanLine(y));
  }
}

Bitmap StretchBitmap(const Bitmap& source, int width, int height) {
  Bitmap target;
  StretchBitmapInto(source, width, height, target);
  return target;
}

std::vector<uint8_t> StretchRgba(const std::vector<uint8_t>& rgba, int sourceWidth, int sourceHeight,
                                 int width, int height) {
  // Premultiplied colours and the alpha plane go through the 24-bit stretch each; dividing back
  // gives the alpha-weighted mean colour.
  Bitmap colour, alpha;
  colour.SetSizeForDecoding(sourceWidth, sourceHeight);
  alpha.SetSizeForDecoding(sourceWidth, sourceHeight);
  for (int y = 0; y < sourceHeight; ++y) {
    const uint8_t* p = rgba.data() + size_t(y) * size_t(sourceWidth) * 4;
    uint8_t* c = colour.ScanLine(y);
    uint8_t* a = alpha.ScanLine(y);
    for (int x = 0; x < sourceWidth; ++x, p += 4, c += 3, a += 3) {
      for (int k = 0; k < 3; ++k) c[2 - k] = uint8_t((p[k] * p[3] + 127) / 255);
      a[0] = a[1] = a[2] = p[3];
    }
  }
  const Bitmap colourOut = StretchBitmap(colour, width, height);
  const Bitmap alphaOut = StretchBitmap(alpha, width, height);
  std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    const uint8_t* c = colourOut.ScanLine(y);
    const uint8_t* a = alphaOut.ScanLine(y);
    uint8_t* p = out.data() + size_t(y) * size_t(width) * 4;
    for (int x = 0; x < width; ++x, p += 4, c += 3, a += 3) {
      const int level = a[0];
      for (int k = 0; k < 3; ++k)
        p[k] = level == 0 ? 255 : uint8_t(std::min(255, (c[2 - k] * 255 + level / 2) / level));
      p[3] = uint8_t(level);
    }
  }
  return out;
}

}  // namespace tessaly
