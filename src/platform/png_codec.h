#pragma once
// PNG reading and writing through libpng.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/deep_picture.h"

namespace tessaly {

// libpng colour types of the source file.
enum PngColorType : int {
  kPngGray = 0,
  kPngRgb = 2,
  kPngPalette = 3,
  kPngGrayAlpha = 4,
  kPngRgba = 6,
};

// Everything a decoded PNG offers its callers.
struct PngPicture {
  // The picture as a bitmap:
  //   an alpha channel (colour types 4 and 6, or palette entries with partial alpha)
  //                                  → 24 bit, composited over white;
  //   bit depth 1 (grey or palette)  → 1 bit with palette;
  //   bit depth 2 or 4               → 4 bit with palette (grey files get a grey palette);
  //   palette of bit depth 8         → 8 bit with the file's palette;
  //   grey or colour of depth 8, 16  → 24 bit (16-bit samples keep their high byte).
  // A single transparent colour (tRNS on grey or colour files, or exactly one fully transparent
  // palette entry with all others opaque) sets bitmap.transparent and bitmap.transparentColor;
  // in 24-bit bitmaps the pixels of that colour are white, palette bitmaps keep their indices.
  // A 16-bit file's colour is matched at 16 bits; when an opaque pixel has the same high bytes
  // the file is read as one with an alpha channel (transparent pixels white, opaque ones kept).
  Bitmap bitmap;

  // The decoded pixels as R, G, B, A bytes, rows top-down, 4 × width bytes per row, not
  // composited (alpha 255 for opaque files; pixels of a transparent colour have alpha 0).
  // Empty when the caller did not ask for it.
  std::vector<uint8_t> rgba;

  // The source file's header and colour data.
  int width = 0;
  int height = 0;
  int colorType = kPngRgb;  // one of PngColorType
  int bitDepth = 8;         // 1, 2, 4, 8 or 16
  bool interlaced = false;
  std::vector<Color> palette;          // PLTE entries (palette files)
  std::vector<uint8_t> paletteAlpha;   // alpha of each PLTE entry from tRNS, 255 where absent;
                                       // empty when the file has no palette
  bool hasAlpha = false;               // an alpha channel or partly transparent palette entries
  bool hasTransparentColor = false;    // a single transparent colour (see bitmap above)
  Color transparentColor = 0;          // that colour, 8 bits per channel
  int transparentIndex = -1;           // palette files: the transparent entry, else -1
};

// Decodes the PNG data `data[0 .. size)`. `keepRgba` fills PngPicture::rgba as well.
// Throws ImageReadError: data without the PNG signature gives exactly
// The file being readed is not a valid "Portable Network Graphics" image because it contains an
// invalid header. This file may be corruped, try obtaining it again.
// Other damage (bad chunks, truncation) gives a message naming the fault; pictures whose pixels
// would take more than 1 GiB are refused before allocating ("the picture is too large (W × H)").
PngPicture DecodePng(const uint8_t* data, size_t size, bool keepRgba = true);
PngPicture DecodePng(const std::vector<uint8_t>& data, bool keepRgba = true);

// Reads the PNG file at `path`. Throws FileError naming the path when it cannot be opened or read,
// ImageReadError as DecodePng.
PngPicture ReadPngFile(const std::string& path, bool keepRgba = true);

// Encodes `bitmap`: 1, 4 and 8-bit bitmaps as palette PNGs of that depth with their palette,
// deeper ones as 8-bit RGB. A bitmap marked transparent gets a tRNS chunk: the first palette
// entry of that colour becomes fully transparent, or for RGB files that colour.
// Throws FileError when the picture cannot be encoded (an empty picture).
std::vector<uint8_t> EncodePng(const Bitmap& bitmap);
// Encodes a 1, 4 or 8-bit `bitmap` as a palette PNG whose entry i has alpha `paletteAlpha[i]`
// (missing entries opaque); deeper bitmaps are written as EncodePng(bitmap) does.
std::vector<uint8_t> EncodePng(const Bitmap& bitmap, const std::vector<uint8_t>& paletteAlpha);
// Encodes `width` × `height` pixels of R, G, B, A bytes (rows top-down, 4 × width bytes each)
// as a colour-type-6 PNG of 8 bits per sample. Throws FileError for an empty picture.
std::vector<uint8_t> EncodePngRgba(int width, int height, const uint8_t* rgba);

// Encodes R, G, B, A pixels as EncodePngRgba does, but as an 8-bit palette PNG (each entry with
// its alpha) into `out` when the pixels hold at most 256 different values; false, leaving `out`
// as it was, when they hold more.
bool EncodePngRgbaAsPalette(int width, int height, const uint8_t* rgba, std::vector<uint8_t>& out);

// Decodes a PNG of 16 bits a sample into `picture` with every sample kept (a transparent colour
// becomes alpha); false, reading no pixel, for a file of another depth. Throws as DecodePng.
bool DecodePngDeep(const uint8_t* data, size_t size, DeepPicture& picture);
// Encodes `picture` as a PNG of 16 bits a sample: grey or colour, with an alpha channel when the
// picture says it has one.
std::vector<uint8_t> EncodePngDeep(const DeepPicture& picture);

// Encode as above and write to `path` through WriteFileAtomic. Throw FileError naming the path
// when the file cannot be written or the picture is empty.
void WritePngFile(const Bitmap& bitmap, const std::string& path);
void WritePngRgbaFile(int width, int height, const uint8_t* rgba, const std::string& path);

}  // namespace tessaly
