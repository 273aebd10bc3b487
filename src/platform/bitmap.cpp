/*
 * Manages the size, format and storage of a Bitmap and answers colour questions about finished
 * pictures. Width, height, format and stride must agree with the pixel buffer, so a member that
 * changes one of them brings the others and the buffer into line before it returns. A decoder
 * calls ResetForDecoding, then SetSizeForDecoding, then writes every pixel; SetSize is the path
 * that keeps existing content. The free functions read pixels mostly through PixelColor, which
 * hides the row layouts.
 */
#include "platform/bitmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace tessaly {

void AdviseLargePages(void* block, size_t bytes) noexcept {
  constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
  if (bytes < 4 * kLargePage) return;
  // The start rounds up and the end rounds down, so no page shared with a neighbouring block is
  // advised. A 9 MB block at address 3 MB gives the range 4 MB to 12 MB.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kLargePage - 1);
  // Only advice: where the system has no large pages to give, small ones serve as before.
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

namespace {

// Fills a row with white in `format`; palette formats use `whiteIndex`, the entry nearest to white
// (looked up once per picture, not once per row: tall pictures have millions of rows).
void FillRowWhite(uint8_t* row, int width, PixelFormat format, int whiteIndex) {
  switch (format) {
    case PixelFormat::pf24bit:
      std::memset(row, 0xFF, size_t(width) * 3);
      return;
    case PixelFormat::pf32bit:
      for (int x = 0; x < width; ++x) {
        row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0xFF;
        row[4 * x + 3] = 0;
      }
      return;
    case PixelFormat::pf15bit:
      for (int x = 0; x < width; ++x) {
        // The word is 0x7FFF, low byte first: five set bits per channel and the unused top bit
        // clear.
        row[2 * x] = 0xFF;
        row[2 * x + 1] = 0x7F;
      }
      return;
    default: {
      const int bits = int(format);
      const int index = whiteIndex;
      uint8_t pattern = 0;
      // Repeats the index across one byte so that memset can fill the row: index 7 at 4 bits gives
      // 0x77, index 1 at 1 bit gives 0xFF.
      for (int shift = 8 - bits; shift >= 0; shift -= bits) pattern |= uint8_t(index << shift);
      std::memset(row, pattern, (size_t(width) * bits + 7) / 8);
    }
  }
}

}  // namespace

void Bitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  const size_t stride = RowStride(width, format_);
  if (width == 0 || height == 0) {  // no pixels: nothing to keep or fill
    pixels_.clear();
    width_ = width;
    height_ = height;
    stride_ = stride;
    return;
  }
  // The explicit 0 matters: the allocator leaves default-constructed bytes unset, and FillRowWhite
  // does not write the row padding.
  decltype(pixels_) pixels(stride * size_t(height), 0);
  const int bits = BitsPerPixel(format_);
  const int keepWidth = std::min(width, width_);
  const int keepHeight = std::min(height, height_);
  const int whiteIndex =
      HasPalette(format_) && !palette.empty() ? NearestPaletteIndex(palette, clWhite) : 0;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels.data() + size_t(y) * stride;
    FillRowWhite(row, width, format_, whiteIndex);
    if (y >= keepHeight || keepWidth == 0) continue;
    // ScanLine still uses the old stride and buffer here, so the members may change only after the
    // loop.
    const uint8_t* old = ScanLine(y);
    const size_t keepBits = size_t(keepWidth) * bits;
    std::memcpy(row, old, keepBits / 8);
    if (keepBits % 8) {  // a partly kept last byte: old high bits, white low bits
      // Three kept 1-bit pixels give 0xFF00 >> 3, whose low byte 0xE0 selects the three leftmost
      // bits.
      const uint8_t mask = uint8_t(0xFF00 >> (keepBits % 8));
      row[keepBits / 8] = uint8_t((old[keepBits / 8] & mask) | (row[keepBits / 8] & ~mask));
    }
  }
  pixels_.swap(pixels);
  width_ = width;
  height_ = height;
  stride_ = stride;
}

void Bitmap::SetSizeForDecoding(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  stride_ = RowStride(width_, format_);
  const size_t size = width_ == 0 || height_ == 0 ? 0 : stride_ * size_t(height_);
  // Storage far larger than needed is given back rather than held for the rest of a run; storage
  // too small is dropped before growing, so nothing old is copied.
  if (size > pixels_.capacity() || size < pixels_.capacity() / 2) {
    pixels_.clear();
    pixels_.shrink_to_fit();
  }
  // Growth leaves the new bytes unset because of the allocator, so the caller has to write every
  // pixel before any is read.
  pixels_.resize(size);
  // Five 24-bit pixels use 15 bytes of a 16-byte stride, so one byte per row is zeroed. Spare bits
  // inside the last used byte are not cleared.
  const size_t used = (size_t(width_) * size_t(BitsPerPixel(format_)) + 7) / 8;
  if (used == stride_) return;
  for (int y = 0; y < height_; ++y) std::memset(ScanLine(y) + used, 0, stride_ - used);
}

void Bitmap::ResetForDecoding(PixelFormat format) {
  palette.clear();
  transparent = false;
  transparentColor = 0;
  // The old size still stands after this call, and old pixels too if the format is unchanged;
  // SetSizeForDecoding must follow.
  SetFormatRaw(format);
}

void Bitmap::Clear() {
  pixels_.clear();
  // clear() alone would keep the capacity, and so the memory.
  pixels_.shrink_to_fit();
  width_ = height_ = 0;
  stride_ = 0;
}

void Bitmap::SetFormatRaw(PixelFormat format) {
  if (format == format_) return;
  format_ = format;
  stride_ = RowStride(width_, format_);
  // The stride depends on the format, so the buffer is rebuilt for the unchanged width and height;
  // old bytes would be misread in the new layout.
  pixels_.assign(stride_ * size_t(height_), 0);
}

bool IsGreyPicture(const Bitmap& bitmap) {
  auto grey = [](Color c) { return RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c); };
  const PixelFormat format = bitmap.format();
  if (format == PixelFormat::pf24bit || format == PixelFormat::pf32bit) {
    const int step = format == PixelFormat::pf24bit ? 3 : 4;
    for (int y = 0; y < bitmap.height(); ++y) {
      const uint8_t* p = bitmap.ScanLine(y);
      for (int x = 0; x < bitmap.width(); ++x, p += step)
        if (p[0] != p[1] || p[1] != p[2]) return false;
    }
    return true;
  }
  if (HasPalette(format)) {
    // An empty palette passes as grey, which agrees with PixelColor: indexes without an entry read
    // as black.
    bool allGrey = true;
    for (Color c : bitmap.palette) allGrey = allGrey && grey(c);
    if (allGrey) return true;  // whatever entries the pixels use
  }
  // Reached by 15-bit pictures and by palettes with some coloured entry, which may still be unused
  // by the pixels.
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x)
      if (!grey(PixelColor(bitmap, x, y))) return false;
  return true;
}

bool BackOntoPalette(Bitmap& picture, PixelFormat format, const std::vector<Color>& palette) {
  if (!HasPalette(format) || HasPalette(picture.format()) || picture.empty() || palette.empty() ||
      palette.size() > size_t(PaletteSize(format))) {
    return false;
  }
  std::vector<Color> entries;
  // The top byte is masked off here and in the search below, so only the three channels decide a
  // match; binary_search needs the sorted order. The picture is not touched until every pixel has
  // passed.
  for (Color c : palette) entries.push_back(c & 0xFFFFFF);
  std::sort(entries.begin(), entries.end());
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (!std::binary_search(entries.begin(), entries.end(), PixelColor(picture, x, y) & 0xFFFFFF)) return false;
  const bool transparent = picture.transparent;
  const Color key = picture.transparentColor;
  picture.SetPixelFormat(format, palette);  // every pixel finds its own colour
  picture.transparent = transparent;
  picture.transparentColor = key;
  // A decoder pads a palette to its format's size; the entries past the last one a pixel uses
  // are left out, so the file holds no more entries than its source's.
  int highest = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const uint8_t* row = picture.ScanLine(y);
      const int bits = int(format);
      const size_t bit = size_t(x) * size_t(bits);
      // Leftmost pixels sit in the high bits: at 4 bits, x = 3 starts at bit 12, so byte 1 is
      // shifted by 0 and its low half is the index.
      highest = std::max(highest, (row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1 << bits) - 1));
    }
  // A highest index of 5 leaves six entries. Cutting only the tail keeps every stored index valid.
  if (picture.palette.size() > size_t(highest) + 1) picture.palette.resize(size_t(highest) + 1);
  return true;
}

void WhitenTransparentColour(Bitmap& picture) {
  if (!picture.transparent) return;
  picture.transparent = false;
  // The key is saved before the field is reset, since both branches below still compare against
  // it.
  const Color key = picture.transparentColor & 0xFFFFFF;
  picture.transparentColor = 0;
  const PixelFormat format = picture.format();
  if (format == PixelFormat::pf1bit || format == PixelFormat::pf4bit || format == PixelFormat::pf8bit) {
    // Every entry of the key colour names clear pixels; no other pixel changes.
    std::vector<Color> palette = picture.palette;
    for (Color& entry : palette)
      if ((entry & 0xFFFFFF) == key) entry = clWhite;
    picture.palette = std::move(palette);
    return;
  }
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if ((PixelColor(picture, x, y) & 0xFFFFFF) == key) SetPixelColor(picture, x, y, clWhite);
}

Color PixelColor(const Bitmap& bitmap, int x, int y) {
  const uint8_t* row = bitmap.ScanLine(y);
  switch (bitmap.format()) {
    case PixelFormat::pf24bit:
      return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case PixelFormat::pf32bit:
      return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    case PixelFormat::pf15bit: {
      const unsigned w = unsigned(row[2 * x]) | (unsigned(row[2 * x + 1]) << 8);
      // Copies the top bits into the low ones so the full range is reached: 31 becomes 255 and 16
      // becomes 132.
      auto expand = [](unsigned v) { return uint8_t((v << 3) | (v >> 2)); };
      return RGB(expand((w >> 10) & 31), expand((w >> 5) & 31), expand(w & 31));
    }
    default: {
      const int bits = int(bitmap.format());
      const size_t bit = size_t(x) * bits;
      const int index = (row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1 << bits) - 1);
      // A pixel may hold an index past a short palette, so the bound is checked before the lookup.
      return size_t(index) < bitmap.palette.size() ? bitmap.palette[index] : clBlack;
    }
  }
}

int NearestPaletteIndex(const std::vector<Color>& palette, Color color) {
  int best = 0;
  long bestDistance = -1;
  for (size_t i = 0; i < palette.size(); ++i) {
    const long dr = long(RedOf(palette[i])) - RedOf(color);
    const long dg = long(GreenOf(palette[i])) - GreenOf(color);
    const long db = long(BlueOf(palette[i])) - BlueOf(color);
    const long d = dr * dr + dg * dg + db * db;
    // The negative start value makes the first entry win unconditionally, and the strict
    // comparison keeps the earlier of two equals. For grey 128 against black and white the
    // distances are 49152 and 48387, so white is taken. An empty palette yields 0, which is then
    // no valid entry.
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = int(i);
      if (d == 0) break;
    }
  }
  return best;
}

}  // namespace tessaly
