/*
 * Turns the first frame of a GIF in memory into a palette bitmap, and writes bitmaps or RGBA
 * pixels as single-frame GIFs, both through giflib. Decoding walks the records up to the first
 * image descriptor, fills the whole screen area with a background index and then lays the frame's
 * rows over it at the frame's offset. Encoding brings each picture to one index byte per pixel:
 * palette pictures keep their indices, others are mapped to the half-tone palette, and WriteFrame
 * stores the result. Failures surface as ImageReadError when decoding and as FileError when
 * encoding.
 */
#include "platform/gif_codec.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/palettes.h"

namespace tessaly {

namespace {

// A read cursor over the caller's bytes, which it does not own. position never passes size, so the
// subtraction in ReadFromMemory cannot wrap.
struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t position;
};

// Hands giflib the next bytes. Near the end it returns fewer than asked, finally 0, which giflib
// turns into an error of the call that wanted them; truncated files are noticed this way.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<MemorySource*>(gif->UserData);
  if (length <= 0) return 0;
  const size_t count = std::min(size_t(length), source->size - source->position);
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
  return int(count);
}

[[noreturn]] void Fail(const std::string& reason) {
  throw ImageReadError("Cannot read the GIF picture: " + reason);
}

std::string ErrorText(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "the data is damaged";
}

// Closes the giflib handle on each way out of DecodeGif, including the exceptions thrown by Fail.
struct GifReader {
  GifFileType* gif = nullptr;
  ~GifReader() {
    int ignored = 0;
    if (gif) DGifCloseFile(gif, &ignored);
  }
};

// Stores one palette index in a packed row, leftmost pixel in the high bits, leaving the byte's
// other pixels alone. The index must fit in `bits`. With 4 bits and x = 3, bit is 12 and shift 0,
// so the low half of byte 1 is set.
void SetIndex(uint8_t* row, int x, int bits, unsigned index) {
  if (bits == 8) {
    row[x] = uint8_t(index);
    return;
  }
  const size_t bit = size_t(x) * size_t(bits);
  const int shift = 8 - bits - int(bit % 8);
  row[bit / 8] = uint8_t((row[bit / 8] & ~(((1u << bits) - 1) << shift)) | (index << shift));
}

}  // namespace

// Reads just the fixed header, without giflib. The sides are 16-bit little-endian: bytes 2C 01
// give 300. A side may come out as 0, where DecodeGif falls back to the frame's extent; `claimed`
// is untouched when the result is false.
bool GifClaimedSize(const uint8_t* data, size_t size, ClaimedSize& claimed) {
  if (size < 10 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0)) return false;
  claimed = {uint64_t(data[6] | data[7] << 8), uint64_t(data[8] | data[9] << 8)};
  return true;
}

DecodedPicture DecodeGif(const uint8_t* data, size_t size) {
  if (size < 6 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0)) {
    Fail("the data is not a GIF file");
  }
  // Declared before the reader so that it outlives the giflib handle, which keeps a pointer to it.
  MemorySource source{data, size, 0};
  GifReader reader;
  int error = 0;
  reader.gif = DGifOpen(&source, ReadFromMemory, &error);
  if (!reader.gif) Fail(ErrorText(error));
  GifFileType* gif = reader.gif;

  int transparentIndex = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) Fail(ErrorText(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) Fail("the file holds no picture");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) Fail(ErrorText(gif->Error));
      // The graphic control block before the first frame names its transparent index.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        // block[0] is the block's length, so the flags are in block[1] and the index in block[4].
        // A later control block replaces what an earlier one said, also when its flag is clear.
        transparentIndex = (block[1] & 1) ? int(block[4]) : -1;
      }
      // The remaining sub-blocks must be consumed up to the terminator, where giflib sets block to
      // null; otherwise the next record would be read from the middle of this extension.
      while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) Fail(ErrorText(gif->Error));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) Fail(ErrorText(gif->Error));
    break;
  }

  const GifImageDesc& frame = gif->Image;
  // The frame's own colour table takes precedence over the file's global one.
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || map->ColorCount <= 0) Fail("the file has no colour table");
  // A screen side of 0 is replaced by the frame's far edge: Left 10 and Width 50 give 60.
  const int screenWidth = gif->SWidth > 0 ? gif->SWidth : frame.Left + frame.Width;
  const int screenHeight = gif->SHeight > 0 ? gif->SHeight : frame.Top + frame.Height;
  CheckDecodedSize(uint64_t(std::max(screenWidth, 0)), uint64_t(std::max(screenHeight, 0)), 2, "GIF");
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Width > 65535 || frame.Height > 65535) {
    Fail("the frame has no pixels");
  }

  const PixelFormat format = PaletteFormatFor(size_t(map->ColorCount));
  // The format's numeric value serves as its bits per pixel. PaletteFormatFor chose a depth that
  // holds every index of the table, as SetIndex requires.
  const int bits = int(format);
  DecodedPicture picture;
  Bitmap& b = picture.bitmap;
  b.ResetForDecoding(format);
  for (int i = 0; i < map->ColorCount; ++i) {
    const GifColorType& c = map->Colors[i];
    b.palette.push_back(RGB(c.Red, c.Green, c.Blue));
  }
  // Counted before the palette is padded with black, so padding entries are not valid indices. A
  // table of 8 colours gives a 4-bit picture with 16 entries, and a stored index of 9 becomes 0.
  const unsigned colours = unsigned(b.palette.size());
  b.palette.resize(size_t(PaletteSize(format)), clBlack);
  b.SetSizeForDecoding(screenWidth, screenHeight);
  // An index beyond the colour table shows as its first colour.
  auto valid = [&](int index) { return index >= 0 && unsigned(index) < colours ? unsigned(index) : 0u; };
  // A usable transparent index is preferred to the file's background colour, so screen areas the
  // frame does not cover are transparent too.
  const unsigned background =
      transparentIndex >= 0 && unsigned(transparentIndex) < colours ? unsigned(transparentIndex)
                                                                    : valid(gif->SBackGroundColor);
  for (int y = 0; y < screenHeight; ++y) {
    uint8_t* row = b.ScanLine(y);
    // Clears the row's padding as well, which SetIndex does not reach.
    std::memset(row, 0, b.stride());
    for (int x = 0; x < screenWidth; ++x) SetIndex(row, x, bits, background);
  }

  // Rows in the order the file stores them: four passes when interlaced.
  std::vector<GifPixelType> line(size_t(frame.Width));
  // For a frame 10 rows high the passes bring rows 0, 8; then 4; then 2, 6; then 1, 3, 5, 7, 9.
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  auto readRow = [&](int y) {
    // The line is read even if it falls outside the screen, because the compressed rows can only
    // be taken in sequence. Clipping comes afterwards.
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) Fail(ErrorText(gif->Error));
    const int screenY = frame.Top + y;
    if (screenY < 0 || screenY >= screenHeight) return;
    uint8_t* row = b.ScanLine(screenY);
    for (int x = 0; x < frame.Width; ++x) {
      const int screenX = frame.Left + x;
      if (screenX >= 0 && screenX < screenWidth) SetIndex(row, screenX, bits, valid(line[size_t(x)]));
    }
  };
  if (frame.Interlace) {
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < frame.Height; y += kStep[pass]) readRow(y);
  } else {
    for (int y = 0; y < frame.Height; ++y) readRow(y);
  }
  if (transparentIndex >= 0 && unsigned(transparentIndex) < colours) {
    b.transparent = true;
    // The bitmap records a colour, not an index; EncodeGif later finds the index again as the
    // first palette entry of that colour.
    b.transparentColor = b.palette[size_t(transparentIndex)];
  }
  return picture;
}

// ---- encoding ----

namespace {

// Appends giflib's output to the vector. Exceptions must not pass through the C library, so a
// failed allocation is reported as 0 bytes written, which giflib treats as a write error.
int WriteToVector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  try {
    out->insert(out->end(), data, data + length);
  } catch (...) {
    return 0;
  }
  return length;
}

[[noreturn]] void FailWrite(const std::string& reason) {
  throw FileError("Cannot write the picture as GIF: " + reason);
}

// Writes one frame of `width` × `height` palette indices (one byte each, rows top-down) with a
// palette of 2, 16 or 256 colours and an optional transparent index.
std::vector<uint8_t> WriteFrame(int width, int height, const std::vector<Color>& palette,
                                const std::vector<uint8_t>& indices, int transparentIndex) {
  if (width <= 0 || height <= 0) FailWrite("the picture is empty");
  if (width > 65535 || height > 65535) FailWrite("the picture is larger than 65535 pixels on a side");
  std::vector<GifColorType> colours(palette.size());
  for (size_t i = 0; i < palette.size(); ++i) {
    colours[i] = GifColorType{RedOf(palette[i]), GreenOf(palette[i]), BlueOf(palette[i])};
  }
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
  if (!gif) FailWrite(ErrorText(error));
  // giflib accepts only a power of two as the number of colours, hence the padded palettes of the
  // callers.
  ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
  // Releases both giflib objects before throwing. The reason is already a string of its own, so
  // text taken from gif->Error remains usable after the handle is closed.
  auto fail = [&](const std::string& reason) {
    GifFreeMapObject(map);
    int ignored = 0;
    EGifCloseFile(gif, &ignored);
    FailWrite(reason);
  };
  if (!map) fail("out of memory");
  // Transparency needs the GIF89a version. It must be chosen before the screen descriptor, since
  // that call writes the file's signature.
  EGifSetGifVersion(gif, transparentIndex >= 0);
  if (EGifPutScreenDesc(gif, width, height, map->BitsPerPixel, 0, map) == GIF_ERROR) fail(ErrorText(gif->Error));
  if (transparentIndex >= 0) {
    // Flags with the transparency bit, a delay of 0 in two bytes, then the index. giflib adds the
    // length byte itself, so the index here at 3 is block[4] in DecodeGif. The extension must
    // precede the image it applies to.
    const GifByteType control[4] = {0x01, 0, 0, GifByteType(transparentIndex)};
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_ERROR) fail(ErrorText(gif->Error));
  }
  if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR) fail(ErrorText(gif->Error));
  for (int y = 0; y < height; ++y) {
    auto* row = const_cast<GifPixelType*>(indices.data() + size_t(y) * size_t(width));
    if (EGifPutLine(gif, row, width) == GIF_ERROR) fail(ErrorText(gif->Error));
  }
  GifFreeMapObject(map);
  map = nullptr;
  // Closing writes the trailer, so `out` is complete only after this call. The handle is finished
  // with by then, so the error is thrown directly, not through `fail`.
  if (EGifCloseFile(gif, &error) == GIF_ERROR) FailWrite(ErrorText(error));
  return out;
}

// Half-tone indices of `width` × `height` pixels given by `colourAt`; pixels for which
// `transparentAt` holds get an index no other pixel uses where one is free (the least used one
// otherwise), which is returned as the transparent index (-1 when no pixel is transparent).
template <class ColourAt, class TransparentAt>
std::vector<uint8_t> HalftoneIndices(int width, int height, ColourAt colourAt,
                                     TransparentAt transparentAt, int& transparentIndex) {
  const HalftoneLookup table = HalftoneTable();
  std::vector<uint8_t> indices(size_t(width) * size_t(height));
  // Counts opaque pixels only; transparent ones are skipped in this first pass and get their index
  // in the second, once the counts are complete.
  std::vector<size_t> uses(256, 0);
  bool anyTransparent = false;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      if (transparentAt(x, y)) {
        anyTransparent = true;
        continue;
      }
      const Color c = colourAt(x, y);
      indices[i] = uint8_t(FastHalftoneIndex(table, RedOf(c), GreenOf(c), BlueOf(c)));
      ++uses[indices[i]];
    }
  transparentIndex = -1;
  if (!anyTransparent) return indices;
  // The first of the lowest counts wins: if indices 0 to 4 are used and 5 is not, the result is 5.
  transparentIndex = int(std::min_element(uses.begin(), uses.end()) - uses.begin());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (transparentAt(x, y)) indices[size_t(y) * size_t(width) + size_t(x)] = uint8_t(transparentIndex);
  return indices;
}

std::vector<Color> HalftoneColours() {
  const auto halftone = HalftonePalette256();
  return std::vector<Color>(halftone.begin(), halftone.end());
}

}  // namespace

// Palette pictures are unpacked without changing indices; others go through the half-tone palette,
// where the transparent index is picked by use.
std::vector<uint8_t> EncodeGif(const Bitmap& bitmap) {
  const int w = bitmap.width(), h = bitmap.height();
  if (bitmap.empty()) FailWrite("the picture is empty");
  const PixelFormat f = bitmap.format();
  const Color key = bitmap.transparentColor & 0xFFFFFF;
  if (HasPalette(f)) {
    std::vector<Color> palette = bitmap.palette;
    // Fills a short palette with black up to the full size for the depth, so that each index the
    // pixels can hold has an entry.
    palette.resize(size_t(PaletteSize(f)), clBlack);
    std::vector<uint8_t> indices(size_t(w) * size_t(h));
    const int bits = int(f);
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = bitmap.ScanLine(y);
      for (int x = 0; x < w; ++x) {
        const size_t bit = size_t(x) * size_t(bits);
        // The inverse of SetIndex: with 1 bit and x = 10, the pixel is in byte 1, shifted down by
        // 5.
        indices[size_t(y) * size_t(w) + size_t(x)] =
            bits == 8 ? row[x] : uint8_t((row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1 << bits) - 1));
      }
    }
    int transparentIndex = -1;
    if (bitmap.transparent) {
      for (size_t i = 0; i < palette.size(); ++i)
        if ((palette[i] & 0xFFFFFF) == key) {
          transparentIndex = int(i);
          break;
        }
    }
    return WriteFrame(w, h, palette, indices, transparentIndex);
  }
  int transparentIndex = -1;
  // Transparency is tested on the original colour, before half-toning, so a pixel that is merely
  // close to the key colour is not taken for transparent.
  const std::vector<uint8_t> indices = HalftoneIndices(
      w, h, [&](int x, int y) { return PixelColor(bitmap, x, y); },
      [&](int x, int y) { return bitmap.transparent && (PixelColor(bitmap, x, y) & 0xFFFFFF) == key; },
      transparentIndex);
  return WriteFrame(w, h, HalftoneColours(), indices, transparentIndex);
}

std::vector<uint8_t> EncodeGifRgba(int width, int height, const uint8_t* rgba) {
  if (width <= 0 || height <= 0 || !rgba) FailWrite("the picture is empty");
  auto at = [&](int x, int y) { return rgba + (size_t(y) * size_t(width) + size_t(x)) * 4; };
  int transparentIndex = -1;
  // GIF has no partial alpha, so it is cut at half: 127 becomes transparent, 128 opaque. Opaque
  // pixels keep their stored colour and are not blended with white.
  const std::vector<uint8_t> indices = HalftoneIndices(
      width, height, [&](int x, int y) { return RGB(at(x, y)[0], at(x, y)[1], at(x, y)[2]); },
      [&](int x, int y) { return at(x, y)[3] < 128; }, transparentIndex);
  return WriteFrame(width, height, HalftoneColours(), indices, transparentIndex);
}

}  // namespace tessaly
