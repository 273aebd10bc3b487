#pragma once
// The imaging kit's picture: 1, 4, 8 or 24 bits per pixel, an optional alpha plane and an optional
// transparent colour, loaded and saved by a numeric file-type code.
//
// Coordinates: the pixel rows of a KitImage are stored top-down like a Bitmap's; every function
// of this header and of kit_ops.h counts rows from the TOP unless its comment says otherwise. The
// only bottom-up function is GreyValue (kit_ops.h), whose y counts rows from the bottom.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/bitmap.h"
#include "platform/color.h"

namespace tessaly {

// File-type codes of the kit's load and save (KitTypeByExt gives them for an extension).
// HEIF (HEIC and AVIF) is read only: a picture saved under that code is written as JPEG.
enum KitFileType : int {
  kKitNone = 0,
  kKitBmp = 1,
  kKitJpeg = 3,
  kKitPng = 4,
  kKitTiff = 5,
  kKitGif = 6,
  kKitWebp = 7,
  kKitHeif = 8,
};

// True for the file types a picture is saved as JPEG under: JPEG itself, and HEIF, which is
// never written in its own format.
constexpr bool SavedAsJpeg(int code) { return code == kKitJpeg || code == kKitHeif; }

class KitImage {
 public:
  // An empty picture (not valid, 0 x 0, 24 bit), JPEG output quality 90.
  KitImage() = default;
  // Copies are full copies: size, pixels, palette, alpha plane, transparent colour.
  KitImage(const KitImage&) = default;
  KitImage& operator=(const KitImage&) = default;
  KitImage(KitImage&&) noexcept = default;
  KitImage& operator=(KitImage&&) noexcept = default;

  // A copy of `bitmap`: 1, 4 and 8 bits are kept with their palette (unless keepPalette is
  // false, which gives 24 bit), 15, 24 and 32 bits become 24 bit. A palette shorter than the depth
  // allows stays as short: drawing maps onto the picture's own colours only. The transparent colour is
  // taken over. An empty bitmap gives an empty (not valid) picture.
  static KitImage FromBitmap(const Bitmap& bitmap, bool keepPalette = true);
  // The same picture, taking over the bitmap's pixels instead of copying them where the layout
  // already fits (24 bit, or a kept palette picture).
  static KitImage FromBitmap(Bitmap&& bitmap, bool keepPalette = true);

  // A new white picture of `width` x `height` at `bitsPerPixel` (1, 4, 8 or 24; palette pictures
  // take `palette`, at most 2, 16 or 256 entries; an empty one gives that many black entries). Sizes
  // below 1 give an empty picture. Throws ImageReadError when the pixels would exceed 1 GiB.
  static KitImage Create(int width, int height, int bitsPerPixel = 24,
                         const std::vector<Color>& palette = {});

  // Reads the file at `path`. `code` names the format (one of KitFileType); when that decoder
  // fails, or the code is kKitNone or unknown, the format is recognised from the first bytes of
  // the file and decoded with that decoder. Returns false when the file cannot be read or decoded
  // by any of them (the picture is then empty, 0 x 0). Never throws for bad files.
  // PNG, WebP, TIFF and HEIF pictures keep their alpha channel, PNG and GIF pictures their
  // transparent colour; palette pictures keep their palette. webpLossless tells afterwards
  // whether the file stored its pixels exactly.
  bool Load(const std::string& path, int code);
  // Why the last Load returned false (the reading or decoding error); empty after a good one.
  const std::string& loadError() const { return loadError_; }

  // Writes the picture to `path` in the format `code` names, replacing the file only when the
  // whole output has been written (temporary file + rename). JPEG (and HEIF, which is never
  // written in its own format): baseline at jpegQuality (alpha dropped, palette pictures written
  // in colour); PNG: palette or RGB, with alpha or the transparent colour; BMP: the current depth;
  // WebP: lossless when webpLossless, else lossy at jpegQuality, with alpha (the transparent colour
  // as alpha); TIFF: deflate, the current depth, or RGBA with alpha or a transparent colour; GIF:
  // the palette (deeper pictures on a palette of their own colours, adaptive beyond 256), alpha below 128 or the transparent
  // colour as its transparent index. Returns false and writes nothing for an empty picture or a
  // code the kit does not encode. Throws FileError when the file cannot be written.
  bool Save(const std::string& path, int code) const;
  // The same with JPEG output at `quality` instead of jpegQuality.
  bool Save(const std::string& path, int code, int quality) const;
  // The file Save writes, as bytes (JPEG at `quality`); empty for an empty picture or a code the
  // kit does not encode.
  std::vector<uint8_t> Encode(int code, int quality) const;

  // Replaces the pixels by `pixels` (1, 4, 8 or 24 bit; 15 and 32 bit become 24 bit), which may
  // have another size; the alpha plane is dropped when the size changes. The source type and the
  // JPEG quality stay.
  void ReplacePixels(Bitmap&& pixels);
  // Turns the picture and its alpha plane by the EXIF orientation `orientation` (OrientBitmap);
  // 1 and values outside 1 … 8 leave it as it is.
  void Orient(int orientation);

  // Frees the pixels; width() and height() keep reporting the old size until the next Load.
  void Empty();

  // True while the picture holds pixels.
  bool valid() const { return !pixels_.empty(); }
  int width() const { return width_; }
  int height() const { return height_; }
  // 1, 4, 8 or 24.
  int bitsPerPixel() const { return int(pixels_.format()); }
  // The format code of the file the last successful Load decoded (after the content fallback);
  // kKitNone for pictures not loaded from a file. Callers writing a file whose extension names
  // no format use it so that something sensible is written.
  int sourceType() const { return sourceType_; }
  // What Load leaves besides the pixels, for a picture another process loaded (picture_wire.h):
  // the format code of the file and the reading error.
  void SetLoaded(int sourceType, std::string loadError) {
    sourceType_ = sourceType;
    loadError_ = std::move(loadError);
  }

  // Pixel rows, counted from the top, in Bitmap's layout: 24 bit B, G, R; 1/4/8 bit palette
  // indices, most significant bits first. Only valid pictures have rows.
  uint8_t* Row(int y) { return pixels_.ScanLine(y); }
  const uint8_t* Row(int y) const { return pixels_.ScanLine(y); }
  size_t stride() const { return pixels_.stride(); }
  // The bytes its pixels and alpha plane hold (their storage, used or not).
  uint64_t HeldBytes() const { return pixels_.HeldBytes() + alpha_.capacity(); }
  // The pixels as a Bitmap (formats 1, 4, 8, 24 only); mutable access must keep size and format.
  const Bitmap& pixels() const { return pixels_; }
  Bitmap& pixels() { return pixels_; }

  // Palette of 1, 4 and 8 bit pictures (0x00BBGGRR), as many entries as the picture has colours
  // (up to 2, 16 or 256); empty for 24 bit.
  const std::vector<Color>& palette() const { return pixels_.palette; }
  // Cuts the palette to its first `count` entries, keeping every entry a pixel uses (a decoder
  // padded it to the depth's full size). Nothing happens to 24-bit or invalid pictures.
  void TrimPalette(size_t count);

  // The alpha plane: one byte per pixel, rows from the top, width() bytes per row, 255 opaque.
  bool hasAlpha() const { return !alpha_.empty(); }
  const uint8_t* AlphaRow(int y) const { return alpha_.data() + size_t(y) * size_t(width_); }
  uint8_t* AlphaRow(int y) { return alpha_.data() + size_t(y) * size_t(width_); }
  // Gives the picture an alpha plane filled with `value` (valid pictures only).
  void AddAlpha(uint8_t value = 255);
  void RemoveAlpha() { alpha_.clear(); alpha_.shrink_to_fit(); }
  // Some pixels may be clear: there is an alpha plane or a transparent colour.
  bool SeeThrough() const { return hasAlpha() || transparent; }
  // The picture composited over white, 24 bit: what a format without transparency shows, never
  // the colours clear pixels hide.
  Bitmap OverWhite() const;

  // The colour of pixel (x, y), rows from the top (palette pictures through their palette).
  // No bounds check: callers pass 0 <= x < width(), 0 <= y < height().
  Color PixelColor(int x, int y) const;
  // The alpha of pixel (x, y): its alpha plane value, 255 without a plane.
  uint8_t PixelAlpha(int x, int y) const { return alpha_.empty() ? 255 : AlphaRow(y)[x]; }
  // True when pixel (x, y) is of the picture's transparent colour (always false without one).
  bool IsTransparentPixel(int x, int y) const;

  // The optional single transparent colour: pixels of this colour are left out by paste and draw.
  bool transparent = false;
  Color transparentColor = 0;

  // Quality of JPEG and lossy WebP output, IJG scale 1 ... 100.
  int jpegQuality = 90;
  // Whether WebP output is lossless: Load sets it for files that store their pixels exactly
  // (BMP, PNG, GIF, TIFF, lossless WebP) and clears it for the others.
  bool webpLossless = false;

 private:
  Bitmap pixels_;
  std::vector<uint8_t> alpha_;
  int width_ = 0;
  int height_ = 0;
  int sourceType_ = kKitNone;
  std::string loadError_;
};

// Draws `picture` onto `target` 1:1 with its top-left corner at (0, 0), clipped to the target.
// Pixels of the picture's transparent colour are left out; with an alpha plane each pixel is
// blended over the target by its alpha ((target × (255 − a) + picture × a) div 255). The target
// keeps its size and format (palette targets receive the nearest palette entries).
void DrawOnto(const KitImage& picture, Bitmap& target);

// The picture as a new Bitmap of its size and depth (1/4/8 bits with palette, else 24 bit);
// transparent colour taken over, alpha dropped. An empty picture gives an empty bitmap.
Bitmap ToBitmap(const KitImage& picture);

// The format of a file's first bytes: kKitBmp ("BM"), kKitJpeg (FF D8 FF), kKitPng (the PNG
// signature), kKitWebp ("RIFF" … "WEBP"), kKitTiff ("II*\0", "MM\0*" and their BigTIFF forms),
// kKitGif ("GIF87a", "GIF89a"), kKitHeif (a file-type box of a HEIC or AVIF brand), or kKitNone.
int DetectKitType(const uint8_t* data, size_t size);

}  // namespace tessaly
