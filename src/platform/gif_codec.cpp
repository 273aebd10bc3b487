#include "platform/gif_codec.h"

#include <dlfcn.h>
#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/entry_warnings.h"
#include "platform/errors.h"
#include "platform/gif_lzw.h"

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

// Whether another frame follows the one just read (the records up to it are read; a damaged
// rest of the file counts as none).
bool HasAnotherFrame(GifFileType* gif) {
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
    if (record == IMAGE_DESC_RECORD_TYPE) return true;
    if (record != EXTENSION_RECORD_TYPE) return false;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    while (block) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
  }
}

// The most pixels the LZW data of `bytes` bytes can give. A code is at least 2 bits wide, and
// the code read i-th gives at most i pixels (each new table entry is one longer than one before
// it) and never more than the 4096 a full table holds.
uint64_t MostLzwPixels(uint64_t bytes) {
  const uint64_t codes = bytes * 4;
  constexpr uint64_t kLongest = 4096;
  if (codes <= kLongest) return codes * (codes + 1) / 2;
  return kLongest * (kLongest + 1) / 2 + (codes - kLongest) * kLongest;
}

// What the data can hold, checked before the picture is allocated: a frame wholly outside the
// logical screen shows nothing, and a frame of more pixels than the bytes left can give is a
// damaged file; found at once instead of after the screen was allocated and filled.
void CheckFrameAgainstData(const GifFileType* gif, const MemorySource& source) {
  const GifImageDesc& frame = gif->Image;
  if (gif->SWidth > 0 && gif->SHeight > 0 &&
      (frame.Left >= gif->SWidth || frame.Top >= gif->SHeight)) {
    Fail("the frame at (" + std::to_string(frame.Left) + ", " + std::to_string(frame.Top) +
         ") lies outside the logical screen of " + std::to_string(gif->SWidth) + " × " +
         std::to_string(gif->SHeight));
  }
  const uint64_t pixels = uint64_t(frame.Width) * uint64_t(frame.Height);
  const uint64_t left = source.size - source.position;
  if (pixels > MostLzwPixels(left)) {
    Fail("the frame of " + std::to_string(frame.Width) + " × " + std::to_string(frame.Height) +
         " pixels is more than the " + std::to_string(left) + " bytes left in the file can hold");
  }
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

DecodedPicture DecodeGif(const uint8_t* data, size_t size, Bitmap storage) {
  if (size < 6 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0)) {
    Fail("the data is not a GIF file");
  }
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
        transparentIndex = (block[1] & 1) ? int(block[4]) : -1;
      }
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
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || map->ColorCount <= 0) Fail("the file has no colour table");
  const int screenWidth = gif->SWidth > 0 ? gif->SWidth : frame.Left + frame.Width;
  const int screenHeight = gif->SHeight > 0 ? gif->SHeight : frame.Top + frame.Height;
  CheckDecodedSize(uint64_t(std::max(screenWidth, 0)), uint64_t(std::max(screenHeight, 0)), 2, "GIF");
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Width > 65535 || frame.Height > 65535) {
    Fail("the frame has no pixels");
  }
  CheckFrameAgainstData(gif, source);

  const PixelFormat format = PaletteFormatFor(size_t(map->ColorCount));
  const int bits = int(format);
  DecodedPicture picture;
  picture.bitmap = std::move(storage);
  Bitmap& b = picture.bitmap;
  b.ResetForDecoding(format);
  for (int i = 0; i < map->ColorCount; ++i) {
    const GifColorType& c = map->Colors[i];
    b.palette.push_back(RGB(c.Red, c.Green, c.Blue));
  }
  const unsigned colours = unsigned(b.palette.size());
  b.palette.resize(size_t(PaletteSize(format)), clBlack);
  b.SetSizeForDecoding(screenWidth, screenHeight);
  // An index beyond the colour table shows as its first colour.
  auto valid = [&](int index) { return index >= 0 && unsigned(index) < colours ? unsigned(index) : 0u; };
  const unsigned background =
      transparentIndex >= 0 && unsigned(transparentIndex) < colours ? unsigned(transparentIndex)
                                                                    : valid(gif->SBackGroundColor);
  for (int y = 0; y < screenHeight; ++y) {
    uint8_t* row = b.ScanLine(y);
    std::memset(row, 0, b.stride());
    for (int x = 0; x < screenWidth; ++x) SetIndex(row, x, bits, background);
  }

  // Rows in the order the file stores them: four passes when interlaced.
  std::vector<GifPixelType> line(size_t(frame.Width));
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  auto readRow = [&](int y) {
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
    b.transparentColor = b.palette[size_t(transparentIndex)];
  }
  if (HasAnotherFrame(gif)) Warn("only the first frame was kept");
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

bool PutBlock(void* gif, const uint8_t* block) {
  return EGifPutCodeNext(static_cast<GifFileType*>(gif), block) != GIF_ERROR;
}

// Writes the indices of the frame whose image descriptor was just put (`count` of them, rows
// top-down): compressed by our own encoder, the bytes giflib's EGifPutLine would write, and
// handed to giflib as finished data blocks. False when giflib fails (gif->Error says why).
bool PutIndices(GifFileType* gif, const uint8_t* indices, size_t count) {
  const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  const int codeSize = std::max(2, map ? map->BitsPerPixel : 8);
  return CompressGifIndices(indices, count, codeSize, PutBlock, gif) && EGifPutCodeNext(gif, nullptr) != GIF_ERROR;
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
  ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
  auto fail = [&](const std::string& reason) {
    GifFreeMapObject(map);
    int ignored = 0;
    EGifCloseFile(gif, &ignored);
    FailWrite(reason);
  };
  if (!map) fail("out of memory");
  EGifSetGifVersion(gif, transparentIndex >= 0);
  if (EGifPutScreenDesc(gif, width, height, map->BitsPerPixel, 0, map) == GIF_ERROR) fail(ErrorText(gif->Error));
  if (transparentIndex >= 0) {
    const GifByteType control[4] = {0x01, 0, 0, GifByteType(transparentIndex)};
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_ERROR) fail(ErrorText(gif->Error));
  }
  if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR) fail(ErrorText(gif->Error));
  if (!PutIndices(gif, indices.data(), size_t(width) * size_t(height))) fail(ErrorText(gif->Error));
  GifFreeMapObject(map);
  map = nullptr;
  if (EGifCloseFile(gif, &error) == GIF_ERROR) FailWrite(ErrorText(error));
  return out;
}

// The indices and palette a deeper picture is written with.
struct MappedFrame {
  std::vector<Color> palette;
  std::vector<uint8_t> indices;
  int transparentIndex = -1;
};

// `width` × `height` pixels given by `colourAt` on a palette of their own colours when there are
// at most 256 of them (the transparent pixels, for which `transparentAt` holds, taking one entry
// of their own), in the order they first appear; nothing when there are more.
// The palette entries of the colours seen so far: an open-addressing table of 1024 keys (at most
// 257 are ever put in, so probes stay short; 5 KB, in the first-level cache).
class ColourIndex {
 public:
  ColourIndex() { keys_.fill(kEmpty); }
  // The entry of `key`, or -1 when it has none yet.
  int Find(uint32_t key) const {
    for (uint32_t at = Slot(key);; at = (at + 1) & kMask) {
      if (keys_[at] == key) return entries_[at];
      if (keys_[at] == kEmpty) return -1;
    }
  }
  int Add(uint32_t key) {
    uint32_t at = Slot(key);
    while (keys_[at] != kEmpty) at = (at + 1) & kMask;
    keys_[at] = key;
    entries_[at] = uint8_t(size_);
    return size_++;
  }
  int size() const { return size_; }

 private:
  static constexpr uint32_t kSize = 1024, kMask = kSize - 1, kEmpty = 0xFFFFFFFFu;
  static uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> 22; }
  std::array<uint32_t, kSize> keys_;
  std::array<uint8_t, kSize> entries_{};
  int size_ = 0;
};

// `width` × `height` pixels given by `colourAt` on a palette of their own colours when there are
// at most 256 of them (the transparent pixels, for which `transparentAt` holds, taking one entry
// of their own), in the order they first appear; nothing when there are more.
template <class ColourAt, class TransparentAt>
bool ExactColours(int width, int height, ColourAt colourAt, TransparentAt transparentAt, MappedFrame& frame) {
  ColourIndex index;
  frame.indices.resize(size_t(width) * size_t(height));
  uint8_t* out = frame.indices.data();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool clear = transparentAt(x, y);
      // 0x01000000 keys the transparent entry apart from every colour.
      const uint32_t key = clear ? 0x01000000u : (colourAt(x, y) & 0xFFFFFF);
      int entry = index.Find(key);
      if (entry < 0) {
        if (index.size() == 256) return false;
        entry = index.Add(key);
        frame.palette.push_back(clear ? clWhite : key);  // a transparent entry shows white
        if (clear) frame.transparentIndex = entry;
      }
      *out++ = uint8_t(entry);
    }
  return true;
}

// libimagequant spreads its work over OpenMP threads; a run already keeps a worker on every
// core, so each palette is made on the calling thread alone (the setting is the thread's own).
void OnePaletteThread() {
  using SetThreads = void (*)(int);
  static const auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
  if (set) set(1);
}

struct Quantizer {
  liq_attr* attr = liq_attr_create();
  liq_image* image = nullptr;
  liq_result* result = nullptr;
  ~Quantizer() {
    if (result) liq_result_destroy(result);
    if (image) liq_image_destroy(image);
    if (attr) liq_attr_destroy(attr);
  }
};

// An adaptive palette of up to 256 colours for `rgba` (libimagequant, dithered as libvips and
// ImageMagick do); pixels of alpha below 128 take one transparent entry.
MappedFrame QuantizedColours(int width, int height, std::vector<uint8_t> rgba) {
  for (size_t i = 3; i < rgba.size(); i += 4) {
    if (rgba[i] < 128) {
      rgba[i - 3] = rgba[i - 2] = rgba[i - 1] = 255;  // one white transparent entry
      rgba[i] = 0;
    } else {
      rgba[i] = 255;  // GIF holds no partial alpha
    }
  }
  OnePaletteThread();
  Quantizer q;
  if (!q.attr) FailWrite("out of memory");
  liq_set_max_colors(q.attr, 256);
  q.image = liq_image_create_rgba(q.attr, rgba.data(), width, height, 0);
  if (!q.image || liq_image_quantize(q.image, q.attr, &q.result) != LIQ_OK) FailWrite("the palette cannot be made");
  liq_set_dithering_level(q.result, 1.0f);
  MappedFrame frame;
  frame.indices.resize(size_t(width) * size_t(height));
  if (liq_write_remapped_image(q.result, q.image, frame.indices.data(), frame.indices.size()) != LIQ_OK) {
    FailWrite("the palette cannot be applied");
  }
  const liq_palette* palette = liq_get_palette(q.result);
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    frame.palette.push_back(RGB(c.r, c.g, c.b));
    if (c.a < 128 && frame.transparentIndex < 0) frame.transparentIndex = int(i);
  }
  return frame;
}

// A GIF colour table holds 2, 4, 8 … 256 entries.
void PadPalette(std::vector<Color>& palette) {
  size_t size = 2;
  while (size < palette.size()) size *= 2;
  palette.resize(size, clBlack);
}

// A deeper picture's frame: its own colours when they fit a palette, an adaptive palette otherwise.
template <class ColourAt, class TransparentAt>
MappedFrame MapColours(int width, int height, ColourAt colourAt, TransparentAt transparentAt) {
  MappedFrame frame;
  if (ExactColours(width, height, colourAt, transparentAt, frame)) {
    PadPalette(frame.palette);
    return frame;
  }
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      const Color c = colourAt(x, y);
      p[0] = RedOf(c), p[1] = GreenOf(c), p[2] = BlueOf(c), p[3] = transparentAt(x, y) ? 0 : 255;
    }
  frame = QuantizedColours(width, height, std::move(rgba));
  PadPalette(frame.palette);
  return frame;
}

}  // namespace

std::vector<uint8_t> EncodeGif(const Bitmap& bitmap) {
  const int w = bitmap.width(), h = bitmap.height();
  if (bitmap.empty()) FailWrite("the picture is empty");
  const PixelFormat f = bitmap.format();
  const Color key = bitmap.transparentColor & 0xFFFFFF;
  if (HasPalette(f)) {
    std::vector<Color> palette = bitmap.palette;
    palette.resize(size_t(PaletteSize(f)), clBlack);
    std::vector<uint8_t> indices(size_t(w) * size_t(h));
    const int bits = int(f);
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = bitmap.ScanLine(y);
      for (int x = 0; x < w; ++x) {
        const size_t bit = size_t(x) * size_t(bits);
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
  // The common 24-bit picture is read straight from its rows.
  const bool direct = f == PixelFormat::pf24bit;
  auto colourAt = [&](int x, int y) {
    if (!direct) return PixelColor(bitmap, x, y);
    const uint8_t* p = bitmap.ScanLine(y) + size_t(x) * 3;
    return RGB(p[2], p[1], p[0]);
  };
  const MappedFrame frame = MapColours(w, h, colourAt, [&](int x, int y) {
    return bitmap.transparent && (colourAt(x, y) & 0xFFFFFF) == key;
  });
  return WriteFrame(w, h, frame.palette, frame.indices, frame.transparentIndex);
}

std::vector<uint8_t> EncodeGifIndices(int width, int height, const std::vector<Color>& palette,
                                      const std::vector<uint8_t>& indices, int transparentIndex) {
  if (indices.size() != size_t(std::max(width, 0)) * size_t(std::max(height, 0))) FailWrite("the indices do not fill the picture");
  return WriteFrame(width, height, palette, indices, transparentIndex);
}

std::vector<uint8_t> EncodeGifRgba(int width, int height, const uint8_t* rgba) {
  if (width <= 0 || height <= 0 || !rgba) FailWrite("the picture is empty");
  auto at = [&](int x, int y) { return rgba + (size_t(y) * size_t(width) + size_t(x)) * 4; };
  const MappedFrame frame = MapColours(
      width, height, [&](int x, int y) { return RGB(at(x, y)[0], at(x, y)[1], at(x, y)[2]); },
      [&](int x, int y) { return at(x, y)[3] < 128; });
  return WriteFrame(width, height, frame.palette, frame.indices, frame.transparentIndex);
}

}  // namespace tessaly

// ---- frames ----

namespace tessaly {

namespace {

// Skips the sub-blocks from `at` (each a length byte and that many bytes, ended by a 0 length);
// false when the data ends first.
bool SkipSubBlocks(const uint8_t* data, size_t size, size_t& at) {
  while (at < size) {
    const size_t length = data[at++];
    if (length == 0) return true;
    at += length;
  }
  return false;
}

constexpr int kDisposeBackground = 2;
constexpr uint8_t kClear[4] = {255, 255, 255, 0};
constexpr int kDisposePrevious = 3;

class GifFrameReader : public FrameReader {
 public:
  GifFrameReader(const uint8_t* data, size_t size, size_t frames) : source_{data, size, 0}, frames_(frames) {
    int error = 0;
    reader_.gif = DGifOpen(&source_, ReadFromMemory, &error);
    if (!reader_.gif) Fail(ErrorText(error));
    GifFileType* gif = reader_.gif;
    if (gif->SWidth <= 0 || gif->SHeight <= 0) Fail("the logical screen has no pixels");
    CheckDecodedSize(uint64_t(gif->SWidth), uint64_t(gif->SHeight), 8, "GIF");
    timing_.plays = 1;  // until a looping block says otherwise
  }

  size_t frameCount() const override { return frames_; }
  FrameTiming timing() const override { return timing_; }

  bool Next(Frame& frame) override {
    GifFileType* gif = reader_.gif;
    int transparentIndex = -1, disposal = 0, delay = 0;
    for (;;) {
      GifRecordType record;
      if (DGifGetRecordType(gif, &record) == GIF_ERROR) Fail(ErrorText(gif->Error));
      if (record == TERMINATE_RECORD_TYPE) return false;
      if (record == EXTENSION_RECORD_TYPE) {
        ReadExtension(transparentIndex, disposal, delay);
        continue;
      }
      if (record != IMAGE_DESC_RECORD_TYPE) continue;
      if (DGifGetImageDesc(gif) == GIF_ERROR) Fail(ErrorText(gif->Error));
      break;
    }
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0) Fail("the file has no colour table");
    if (desc.Width <= 0 || desc.Height <= 0) Fail("the frame has no pixels");
    CheckFrameAgainstData(gif, source_);
    const int width = gif->SWidth, height = gif->SHeight;
    if (canvas_.empty()) StartCanvas(map, transparentIndex);
    UndoLastFrame();
    if (disposal == kDisposePrevious) previous_ = canvas_;
    Draw(desc, map, transparentIndex);
    frame.width = width, frame.height = height;
    frame.rgba = canvas_;
    frame.delayMs = delay * 10;
    last_ = {desc.Left, desc.Top, desc.Width, desc.Height, disposal};
    return true;
  }

 private:
  struct Placed {
    int left = 0, top = 0, width = 0, height = 0, disposal = 0;
  };

  void ReadExtension(int& transparentIndex, int& disposal, int& delay) {
    GifFileType* gif = reader_.gif;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) Fail(ErrorText(gif->Error));
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
      transparentIndex = (block[1] & 1) ? int(block[4]) : -1;
      disposal = (block[1] >> 2) & 7;
      delay = block[2] | block[3] << 8;
    }
    const bool looping = code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11 &&
                         (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 ||
                          std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
    while (block) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) Fail(ErrorText(gif->Error));
      if (looping && block && block[0] >= 3 && block[1] == 1) {
        const int repeats = block[2] | block[3] << 8;
        timing_.plays = repeats == 0 ? 0 : repeats + 1;
      }
    }
  }

  // The screen before the first frame: the background colour, or clear when the first frame
  // has a transparent colour (as the first frame alone is read).
  void StartCanvas(const ColorMapObject* map, int transparentIndex) {
    const GifFileType* gif = reader_.gif;
    const size_t pixels = size_t(gif->SWidth) * size_t(gif->SHeight);
    const ColorMapObject* screenMap = gif->SColorMap ? gif->SColorMap : map;
    const int index = gif->SBackGroundColor < screenMap->ColorCount ? gif->SBackGroundColor : 0;
    const GifColorType& c = screenMap->Colors[index];
    background_ = transparentIndex >= 0 ? std::array<uint8_t, 4>{255, 255, 255, 0}
                                        : std::array<uint8_t, 4>{c.Red, c.Green, c.Blue, 255};
    canvas_.resize(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) std::memcpy(canvas_.data() + i * 4, background_.data(), 4);
  }

  // What the frame before asked to leave behind once it was shown: its place cleared (as
  // browsers clear it, rather than to the background colour), or the screen before it.
  void UndoLastFrame() {
    const int screenWidth = reader_.gif->SWidth, screenHeight = reader_.gif->SHeight;
    if (last_.disposal == kDisposePrevious && !previous_.empty()) {
      canvas_.swap(previous_);
      previous_.clear();
    } else if (last_.disposal == kDisposeBackground) {
      for (int y = std::max(0, last_.top); y < std::min(screenHeight, last_.top + last_.height); ++y)
        for (int x = std::max(0, last_.left); x < std::min(screenWidth, last_.left + last_.width); ++x) {
          std::memcpy(canvas_.data() + (size_t(y) * size_t(screenWidth) + size_t(x)) * 4, kClear, 4);
        }
    }
    last_ = {};
  }

  void Draw(const GifImageDesc& desc, const ColorMapObject* map, int transparentIndex) {
    GifFileType* gif = reader_.gif;
    const int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
    line_.resize(size_t(desc.Width));
    auto drawRow = [&](int y) {
      if (DGifGetLine(gif, line_.data(), desc.Width) == GIF_ERROR) Fail(ErrorText(gif->Error));
      const int screenY = desc.Top + y;
      if (screenY < 0 || screenY >= screenHeight) return;
      for (int x = 0; x < desc.Width; ++x) {
        const int screenX = desc.Left + x;
        const int index = line_[size_t(x)];
        if (screenX < 0 || screenX >= screenWidth || index == transparentIndex) continue;
        // An index beyond the colour table shows as its first colour.
        const GifColorType& c = map->Colors[index < map->ColorCount ? index : 0];
        uint8_t* p = canvas_.data() + (size_t(screenY) * size_t(screenWidth) + size_t(screenX)) * 4;
        p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
      }
    };
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    if (desc.Interlace) {
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < desc.Height; y += kStep[pass]) drawRow(y);
    } else {
      for (int y = 0; y < desc.Height; ++y) drawRow(y);
    }
  }

  MemorySource source_;
  GifReader reader_;
  size_t frames_;
  FrameTiming timing_;
  std::vector<uint8_t> canvas_, previous_;
  std::vector<GifPixelType> line_;
  std::array<uint8_t, 4> background_{};
  Placed last_;
};

// Whether some pixel of the frame is clear (alpha below 128, as GIF holds it).
bool HasClearPixel(const Frame& frame) {
  for (size_t i = 3; i < frame.rgba.size(); i += 4)
    if (frame.rgba[i] < 128) return true;
  return false;
}

// Where a frame is written on the screen.
struct Area {
  int left = 0, top = 0, width = 0, height = 0;
};

// The smallest area holding every pixel of `next` that differs from `shown` (at least one
// pixel, so a frame that changes nothing still shows for its delay).
Area ChangedArea(const Frame& shown, const Frame& next) {
  int x0 = next.width, y0 = next.height, x1 = -1, y1 = -1;
  for (int y = 0; y < next.height; ++y) {
    const uint8_t* a = shown.rgba.data() + size_t(y) * size_t(next.width) * 4;
    const uint8_t* b = next.rgba.data() + size_t(y) * size_t(next.width) * 4;
    for (int x = 0; x < next.width; ++x)
      if (std::memcmp(a + x * 4, b + x * 4, 4) != 0) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  }
  if (x1 < 0) return {0, 0, 1, 1};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

class GifFrameWriter : public FrameWriter {
 public:
  explicit GifFrameWriter(const FrameTiming& timing) : timing_(timing) {}
  ~GifFrameWriter() override {
    if (gif_) {
      int ignored = 0;
      EGifCloseFile(gif_, &ignored);
    }
  }

  void Add(const Frame& frame) override {
    const int w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0 || frame.rgba.size() < size_t(w) * size_t(h) * 4) FailWrite("the picture is empty");
    if (!gif_) Open(w, h);
    if (w != width_ || h != height_) FailWrite("the frames are not all of one size");
    const bool clear = HasClearPixel(frame);
    Area area{0, 0, w, h};
    if (pending_) {
      // A frame with clear pixels must not show the ones before through them: the frame before
      // is written whole and cleared after it shows, and this one is written whole. Otherwise
      // the frame before stays and this one is written where it differs from it.
      if (clear) pendingArea_ = area;
      WritePending(clear ? kDisposeBackground : 1);
      if (!clear) area = ChangedArea(*pending_, frame);
    }
    pending_ = frame;
    pendingArea_ = area;
  }

  std::vector<uint8_t> Finish() override {
    if (!pending_) FailWrite("the animation has no frame");
    WritePending(1);
    int error = 0;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(gif, &error) == GIF_ERROR) FailWrite(ErrorText(error));
    return std::move(out_);
  }

 private:
  void Open(int w, int h) {
    if (w > 65535 || h > 65535) FailWrite("the picture is larger than 65535 pixels on a side");
    int error = 0;
    gif_ = EGifOpen(&out_, WriteToVector, &error);
    if (!gif_) FailWrite(ErrorText(error));
    width_ = w, height_ = h;
    EGifSetGifVersion(gif_, true);
    // Every frame brings its own colour table.
    if (EGifPutScreenDesc(gif_, w, h, 8, 0, nullptr) == GIF_ERROR) FailWrite(ErrorText(gif_->Error));
    if (timing_.plays != 1) {
      const int repeats = timing_.plays == 0 ? 0 : std::min(timing_.plays - 1, 65535);
      static const GifByteType kName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
      const GifByteType count[3] = {1, GifByteType(repeats & 0xFF), GifByteType((repeats >> 8) & 0xFF)};
      if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
          EGifPutExtensionBlock(gif_, 11, kName) == GIF_ERROR ||
          EGifPutExtensionBlock(gif_, 3, count) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
        FailWrite(ErrorText(gif_->Error));
      }
    }
  }

  // The pending frame's area on a palette of its own colours, with its delay and `disposal`.
  void WritePending(int disposal) {
    const Frame& source = *pending_;
    const Area& a = pendingArea_;
    auto at = [&](int x, int y) {
      return source.rgba.data() + (size_t(a.top + y) * size_t(width_) + size_t(a.left + x)) * 4;
    };
    MappedFrame frame = MapColours(
        a.width, a.height, [&](int x, int y) { return RGB(at(x, y)[0], at(x, y)[1], at(x, y)[2]); },
        [&](int x, int y) { return at(x, y)[3] < 128; });
    PadPalette(frame.palette);
    std::vector<GifColorType> colours(frame.palette.size());
    for (size_t i = 0; i < colours.size(); ++i) {
      const Color c = frame.palette[i];
      colours[i] = GifColorType{RedOf(c), GreenOf(c), BlueOf(c)};
    }
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(
        GifMakeMapObject(int(colours.size()), colours.data()), GifFreeMapObject);
    if (!map) FailWrite("out of memory");
    const int delay = std::clamp((source.delayMs + 5) / 10, 0, 65535);
    const GifByteType control[4] = {
        GifByteType(disposal << 2 | (frame.transparentIndex >= 0 ? 1 : 0)), GifByteType(delay & 0xFF),
        GifByteType(delay >> 8), GifByteType(std::max(frame.transparentIndex, 0))};
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_ERROR ||
        EGifPutImageDesc(gif_, a.left, a.top, a.width, a.height, false, map.get()) == GIF_ERROR) {
      FailWrite(ErrorText(gif_->Error));
    }
    for (int y = 0; y < a.height; ++y) {
      auto* row = frame.indices.data() + size_t(y) * size_t(a.width);
      if (EGifPutLine(gif_, row, a.width) == GIF_ERROR) FailWrite(ErrorText(gif_->Error));
    }
  }

  FrameTiming timing_;
  std::vector<uint8_t> out_;
  GifFileType* gif_ = nullptr;
  int width_ = 0, height_ = 0;
  std::optional<Frame> pending_;  // written once the next frame tells how it is disposed of
  Area pendingArea_;
};

}  // namespace

size_t CountGifFrames(const uint8_t* data, size_t size, size_t atMost) {
  if (size < 13 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0)) return 0;
  size_t at = 13;
  if (data[10] & 0x80) at += 3 * (size_t(2) << (data[10] & 7));
  size_t frames = 0;
  while (at < size && frames < atMost) {
    const uint8_t introducer = data[at++];
    if (introducer == 0x21) {
      ++at;  // the extension's label
      if (!SkipSubBlocks(data, size, at)) break;
    } else if (introducer == 0x2C) {
      if (at + 9 > size) break;
      const uint8_t flags = data[at + 8];
      at += 9;
      if (flags & 0x80) at += 3 * (size_t(2) << (flags & 7));
      ++at;  // the LZW code size
      if (!SkipSubBlocks(data, size, at)) break;
      ++frames;
    } else {
      break;  // the trailer, or damage: what came before counts
    }
  }
  return frames;
}

std::unique_ptr<FrameReader> ReadGifFrames(const uint8_t* data, size_t size) {
  if (size < 6 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0)) {
    Fail("the data is not a GIF file");
  }
  return std::make_unique<GifFrameReader>(data, size, CountGifFrames(data, size, SIZE_MAX));
}

std::unique_ptr<FrameWriter> WriteGifFrames(const FrameTiming& timing) {
  return std::make_unique<GifFrameWriter>(timing);
}

}  // namespace tessaly
