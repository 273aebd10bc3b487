#pragma once
// The raster picture every operation works on: rows top-down, each row padded to 4 bytes.
// 24-bit rows are B, G, R bytes; 32-bit rows B, G, R, X; 15-bit rows 16-bit little-endian words
// 0RRRRRGGGGGBBBBB; 1, 4 and 8 bits index the palette, the most significant bits first.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/color.h"

namespace tessaly {

enum class PixelFormat : int { pf1bit = 1, pf4bit = 4, pf8bit = 8, pf15bit = 15, pf24bit = 24, pf32bit = 32 };

// Bits one pixel takes in a row (15-bit pixels take a 16-bit word).
constexpr int BitsPerPixel(PixelFormat f) { return f == PixelFormat::pf15bit ? 16 : int(f); }
constexpr bool HasPalette(PixelFormat f) { return int(f) <= 8; }
constexpr int PaletteSize(PixelFormat f) { return HasPalette(f) ? (1 << int(f)) : 0; }
// Bytes of one row of `width` pixels, padded to a multiple of 4.
constexpr size_t RowStride(int width, PixelFormat f) {
  return ((size_t(width) * size_t(BitsPerPixel(f)) + 31) / 32) * 4;
}

// Asks the system to back the 2 MB-aligned interior of a large new block (8 MB and more) with
// large pages: a photo's first write then takes a few page faults instead of thousands, which
// matters most when many workers of one process fault at once.
void AdviseLargePages(void* block, size_t bytes) noexcept;

// An allocator whose resize leaves new bytes as they come from the heap: a decoder writes every
// pixel itself, and filling 18 MB with zeros first costs a pass over memory per picture.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  T* allocate(size_t n) {
    T* block = std::allocator<T>::allocate(n);
    AdviseLargePages(block, n * sizeof(T));
    return block;
  }
};

class Bitmap {
 public:
  Bitmap() = default;  // empty, 0 x 0, 24 bit

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  PixelFormat format() const { return format_; }
  size_t stride() const { return stride_; }
  // The bytes the pixels' storage holds (it may be more than the picture uses when reused).
  uint64_t HeldBytes() const { return pixels_.capacity(); }

  // Gives the picture a new size; content stays at the top-left, new pixels are white
  // (the palette entry nearest to white for palette formats). Negative sizes count as 0.
  void SetSize(int width, int height);
  // Gives the picture a new size for a decoder that writes every pixel itself: nothing is kept,
  // the pixel bytes are left unspecified (only the row padding is zero) and the storage of the
  // picture before is reused when it is large enough, so a run that decodes one photo after the
  // other into the same bitmap neither fills nor maps fresh memory per file.
  void SetSizeForDecoding(int width, int height);
  // Starts a new picture for a writer of every pixel: no palette, no transparent colour, the
  // format `format` taken without converting, and the storage kept for SetSizeForDecoding.
  void ResetForDecoding(PixelFormat format);
  // Frees the pixels and returns to 0 x 0, keeping the format and palette.
  void Clear();

  // Changes the pixel format, converting the pixels; converting to the current format changes
  // nothing. 1 bit maps onto the two-entry palette set just before (`palette` when it holds two
  // colours, else black and white), 4 bit onto StandardPalette16(), 8 bit onto
  // HalftonePalette256(), each pixel to the nearest colour; 15 bit keeps the 5 high bits of each
  // channel. Leaving a palette format for a deeper one drops the palette.
  void SetPixelFormat(PixelFormat format);
  // The same conversion onto a palette of the caller's (for palette formats; at most 2^bits
  // colours, nearest colour per pixel). Throws std::invalid_argument for an empty or too large
  // palette.
  void SetPixelFormat(PixelFormat format, const std::vector<Color>& targetPalette);
  // Sets the format without converting (codecs filling a new picture): a different format keeps
  // the size and makes every pixel byte zero; the palette is left as it is.
  void SetFormatRaw(PixelFormat format);

  uint8_t* ScanLine(int y) { return pixels_.data() + size_t(y) * stride_; }
  const uint8_t* ScanLine(int y) const { return pixels_.data() + size_t(y) * stride_; }
  uint8_t* data() { return pixels_.data(); }
  const uint8_t* data() const { return pixels_.data(); }

  // Palette of 1, 4 and 8 bit pictures, colours 0x00BBGGRR; indexes beyond it read as black.
  // The 1-bit palette is the one set just before converting a picture without a palette to 1 bit.
  // Assigning it to a palette picture re-colours the pixels; to bring a 4- or 8-bit picture onto
  // a new palette keeping its colours, use SetPixelFormat(format, targetPalette).
  std::vector<Color> palette;

  bool transparent = false;       // the picture has a transparent colour
  Color transparentColor = 0;

 private:
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::pf24bit;
  size_t stride_ = 0;
  std::vector<uint8_t, UninitialisedAllocator<uint8_t>> pixels_;
};

// The colour of pixel (x, y) in any format (palette pictures through their palette).
Color PixelColor(const Bitmap& bitmap, int x, int y);
// Sets pixel (x, y) to `color` (palette pictures: the nearest palette entry). No bounds check.
void SetPixelColor(Bitmap& bitmap, int x, int y, Color color);
// Index of the palette entry nearest to `color` (squared RGB distance; the first of equals).
int NearestPaletteIndex(const std::vector<Color>& palette, Color color);
// True when every pixel of `bitmap` is a grey (red, green and blue equal); palette pictures are
// judged by the entries their pixels use.
bool IsGreyPicture(const Bitmap& bitmap);
// Puts a deeper `picture` back onto `palette` in the palette format `format` when every pixel's
// colour is one of its entries (so no colour changes), keeping the transparent colour; true when
// it did. A picture with any other colour, or one in a palette format already, is left as it is.
bool BackOntoPalette(Bitmap& picture, PixelFormat format, const std::vector<Color>& palette);
// Paints the pixels of the transparent colour white and drops the transparent colour: for an
// operation that mixes or changes pixels, or a format that holds no transparent colour, so no
// clear pixel shows the colour its palette entry hid. A picture without one is left as it is.
void WhitenTransparentColour(Bitmap& picture);

}  // namespace tessaly
