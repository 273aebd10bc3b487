// Pixel-format conversion of Bitmap: every format is read into B, G, R triples row by row and
// written into the new format; palette formats take the nearest palette colour.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/bitmap.h"
#include "platform/palettes.h"

namespace tessaly {

namespace {

inline uint8_t Expand5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }

// Row y of `b` as B, G, R triples (palette indexes beyond the palette read as black).
void ReadRowBgr(const Bitmap& b, int y, uint8_t* out) {
  const uint8_t* row = b.ScanLine(y);
  const int w = b.width();
  switch (b.format()) {
    case PixelFormat::pf24bit:
      std::memcpy(out, row, size_t(w) * 3);
      return;
    case PixelFormat::pf32bit:
      for (int x = 0; x < w; ++x) {
        out[3 * x] = row[4 * x];
        out[3 * x + 1] = row[4 * x + 1];
        out[3 * x + 2] = row[4 * x + 2];
      }
      return;
    case PixelFormat::pf15bit:
      for (int x = 0; x < w; ++x) {
        const unsigned word = unsigned(row[2 * x]) | (unsigned(row[2 * x + 1]) << 8);
        out[3 * x] = Expand5(word & 31);
        out[3 * x + 1] = Expand5((word >> 5) & 31);
        out[3 * x + 2] = Expand5((word >> 10) & 31);
      }
      return;
    default: {
      const int bits = int(b.format());
      const int mask = (1 << bits) - 1;
      Color lookup[256];
      for (int i = 0; i < 256; ++i) lookup[i] = size_t(i) < b.palette.size() ? b.palette[i] : clBlack;
      for (int x = 0; x < w; ++x) {
        const size_t bit = size_t(x) * bits;
        const int index = (row[bit / 8] >> (8 - bits - int(bit % 8))) & mask;
        const Color c = lookup[index];
        out[3 * x] = BlueOf(c);
        out[3 * x + 1] = GreenOf(c);
        out[3 * x + 2] = RedOf(c);
      }
    }
  }
}

// Maps colours onto one palette: the fixed palettes by their structured searches, any other
// palette by a full search behind a small cache of recent colours.
class PaletteMapper {
 public:
  explicit PaletteMapper(const std::vector<Color>& palette) : palette_(palette) {
    const auto standard = StandardPalette16();
    const auto halftone = HalftonePalette256();
    if (std::equal(palette.begin(), palette.end(), standard.begin(), standard.end())) {
      kind_ = Kind::kStandard;
    } else if (std::equal(palette.begin(), palette.end(), halftone.begin(), halftone.end())) {
      kind_ = Kind::kHalftone;
      halftone_ = &HalftoneTable();
    }
    std::fill(std::begin(cacheKey_), std::end(cacheKey_), 0xFFFFFFFFu);
  }

  // The half-tone table when the palette is the half-tone palette, else nullptr.
  const HalftoneLookup* halftone() const { return halftone_; }

  int Map(uint8_t r, uint8_t g, uint8_t b) {
    const Color c = RGB(r, g, b);
    if (c == lastColor_) return lastIndex_;
    lastColor_ = c;
    switch (kind_) {
      case Kind::kStandard:
        return lastIndex_ = NearestStandardIndex(r, g, b);
      case Kind::kHalftone:
        return lastIndex_ = FastHalftoneIndex(*halftone_, r, g, b);
      case Kind::kOther:
        break;
    }
    const unsigned slot = ((c * 2654435761u) >> 20) & (kCacheSize - 1);
    if (cacheKey_[slot] != c) {
      cacheKey_[slot] = c;
      cacheIndex_[slot] = uint8_t(NearestPaletteIndex(palette_, c));
    }
    return lastIndex_ = cacheIndex_[slot];
  }

 private:
  enum class Kind { kStandard, kHalftone, kOther };
  static constexpr unsigned kCacheSize = 4096;
  const std::vector<Color>& palette_;
  Kind kind_ = Kind::kOther;
  const HalftoneLookup* halftone_ = nullptr;
  Color lastColor_ = 0xFFFFFFFFu;
  int lastIndex_ = 0;
  Color cacheKey_[kCacheSize];
  uint8_t cacheIndex_[kCacheSize] = {};
};

// Writes `width` B, G, R triples into a row of `format` (padding bytes stay as they are).
void WriteRowBgr(uint8_t* row, int width, PixelFormat format, const uint8_t* bgr,
                 PaletteMapper& mapper) {
  switch (format) {
    case PixelFormat::pf24bit:
      std::memcpy(row, bgr, size_t(width) * 3);
      return;
    case PixelFormat::pf32bit:
      for (int x = 0; x < width; ++x) {
        row[4 * x] = bgr[3 * x];
        row[4 * x + 1] = bgr[3 * x + 1];
        row[4 * x + 2] = bgr[3 * x + 2];
        row[4 * x + 3] = 0;
      }
      return;
    case PixelFormat::pf15bit:
      for (int x = 0; x < width; ++x) {
        const unsigned word = (unsigned(bgr[3 * x + 2] >> 3) << 10) |
                              (unsigned(bgr[3 * x + 1] >> 3) << 5) | unsigned(bgr[3 * x] >> 3);
        row[2 * x] = uint8_t(word);
        row[2 * x + 1] = uint8_t(word >> 8);
      }
      return;
    case PixelFormat::pf8bit:
      for (int x = 0; x < width; ++x)
        row[x] = uint8_t(mapper.Map(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]));
      return;
    default: {
      const int bits = int(format);
      std::memset(row, 0, (size_t(width) * bits + 7) / 8);
      for (int x = 0; x < width; ++x) {
        const int index = mapper.Map(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
        const size_t bit = size_t(x) * bits;
        row[bit / 8] |= uint8_t(index << (8 - bits - int(bit % 8)));
      }
    }
  }
}

// The palette a conversion to `format` uses when the caller names none.
std::vector<Color> DefaultPalette(PixelFormat format, const std::vector<Color>& current) {
  switch (format) {
    case PixelFormat::pf1bit:
      if (current.size() == 2) return current;
      return {clBlack, clWhite};
    case PixelFormat::pf4bit: {
      const auto p = StandardPalette16();
      return {p.begin(), p.end()};
    }
    case PixelFormat::pf8bit: {
      const auto p = HalftonePalette256();
      return {p.begin(), p.end()};
    }
    default:
      return {};
  }
}

}  // namespace

void Bitmap::SetPixelFormat(PixelFormat format) {
  if (format == format_) return;
  SetPixelFormat(format, DefaultPalette(format, palette));
}

void Bitmap::SetPixelFormat(PixelFormat format, const std::vector<Color>& targetPalette) {
  if (HasPalette(format)) {
    if (targetPalette.empty() || targetPalette.size() > size_t(PaletteSize(format)))
      throw std::invalid_argument("palette does not fit the pixel format");
  }
  std::vector<Color> newPalette = HasPalette(format) ? targetPalette : std::vector<Color>{};
  if (format == format_ && newPalette == palette) return;

  const size_t stride = RowStride(width_, format);
  decltype(pixels_) pixels(stride * size_t(height_), 0);
  std::vector<uint8_t> bgr(size_t(width_) * 3);
  PaletteMapper mapper(newPalette);
  if (empty()) {  // no pixels to convert (a 0 × n picture keeps its height)
    pixels_.clear();
  } else if (format_ == PixelFormat::pf24bit && mapper.halftone()) {
    // The common case of 24 to 8 bits on the half-tone palette, without the row copy.
    // The table is taken by value: stores through uint8_t* could alias it otherwise.
    const HalftoneLookup table = *mapper.halftone();
    for (int y = 0; y < height_; ++y) {
      const uint8_t* src = ScanLine(y);
      uint8_t* dst = pixels.data() + size_t(y) * stride;
      for (int x = 0; x < width_; ++x, src += 3) dst[x] = uint8_t(FastHalftoneIndex(table, src[2], src[1], src[0]));
    }
    pixels_.swap(pixels);
  } else {
    for (int y = 0; y < height_; ++y) {
      ReadRowBgr(*this, y, bgr.data());
      WriteRowBgr(pixels.data() + size_t(y) * stride, width_, format, bgr.data(), mapper);
    }
    pixels_.swap(pixels);
  }
  format_ = format;
  stride_ = stride;
  palette = std::move(newPalette);
}

void SetPixelColor(Bitmap& bitmap, int x, int y, Color color) {
  uint8_t* row = bitmap.ScanLine(y);
  const uint8_t r = RedOf(color), g = GreenOf(color), b = BlueOf(color);
  switch (bitmap.format()) {
    case PixelFormat::pf24bit:
      row[3 * x] = b;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
      return;
    case PixelFormat::pf32bit:
      row[4 * x] = b;
      row[4 * x + 1] = g;
      row[4 * x + 2] = r;
      row[4 * x + 3] = 0;
      return;
    case PixelFormat::pf15bit: {
      const unsigned word = (unsigned(r >> 3) << 10) | (unsigned(g >> 3) << 5) | unsigned(b >> 3);
      row[2 * x] = uint8_t(word);
      row[2 * x + 1] = uint8_t(word >> 8);
      return;
    }
    default: {
      const int bits = int(bitmap.format());
      const int index = bitmap.palette.empty() ? 0 : NearestPaletteIndex(bitmap.palette, color & 0xFFFFFF);
      const size_t bit = size_t(x) * bits;
      const int shift = 8 - bits - int(bit % 8);
      const uint8_t mask = uint8_t(((1 << bits) - 1) << shift);
      row[bit / 8] = uint8_t((row[bit / 8] & ~mask) | ((index << shift) & mask));
    }
  }
}

}  // namespace tessaly
