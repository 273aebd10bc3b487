#include "platform/png_codec.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/decode_limit.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"

namespace tessaly {

namespace {

const char kInvalidHeader[] =
    "The file being readed is not a valid \"Portable Network Graphics\" image because it "
    "contains an invalid header. This file may be corruped, try obtaining it again.";

// libpng's error callback must not return: it keeps the text and jumps back to RunPngStep.
struct PngErrorState {
  std::jmp_buf jump;
  char message[256];
};

void PngErrorFn(png_structp png, png_const_charp text) {
  auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text ? text : "unknown error");
  std::longjmp(state->jump, 1);
}

void PngWarningFn(png_structp, png_const_charp) {}

// Runs one libpng step; an error inside libpng jumps back here and the step returns false.
// Neither this function nor the steps own anything with a destructor, so the jump skips no
// clean-up: buffers and the libpng structures belong to the callers' RAII objects.
bool RunPngStep(PngErrorState& state, void (*step)(void*), void* arg) {
  if (setjmp(state.jump)) return false;
  step(arg);
  return true;
}


// ---- decoding ----

struct PngReader {
  PngErrorState state{};
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngReader() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngErrorFn, PngWarningFn);
    if (png) info = png_create_info_struct(png);
    if (!png || !info) throw ImageReadError("Cannot read the PNG picture: out of memory");
  }
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  [[noreturn]] void Fail() const {
    throw ImageReadError(std::string("Cannot read the PNG picture: ") + state.message);
  }
};

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (length > source->size - source->position) {
    png_error(png, "the file ends before the picture is complete");
  }
  std::memcpy(out, source->data + source->position, length);
  source->position += length;
}

struct InfoStep {
  png_structp png;
  png_infop info;
  MemorySource* source;
};

void ReadInfo(void* arg) {
  auto* s = static_cast<InfoStep*>(arg);
  png_set_read_fn(s->png, s->source, ReadFromMemory);
  // Our own size rule decides (below); libpng's default cap would give a different message.
  png_set_user_limits(s->png, 0x7FFFFFFF, 0x7FFFFFFF);
  // Only the pixels are read here (photo data is read apart, within its own bounds): text, profile
  // and every other ancillary chunk is passed over unread, so a file of a thousand compressed text
  // chunks costs nothing; and no chunk libpng keeps may grow past a few megabytes.
  static const png_byte kPassedOver[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0bKGD\0hIST\0pCAL\0"
                                        "sCAL\0tIME\0oFFs\0pHYs\0sBIT\0sRGB\0cHRM\0gAMA";
  png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, kPassedOver, int(sizeof kPassedOver / 5));
  png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);  // unknown ones too
  png_set_chunk_cache_max(s->png, 64);
  png_set_chunk_malloc_max(s->png, 8u << 20);
  png_read_info(s->png, s->info);
}

struct TransformStep {
  png_structp png;
  png_infop info;
  bool indexed;       // keep indices / grey levels, one byte each
  bool addOpaque;     // no alpha after expansion: add an opaque one
};

void SetTransforms(void* arg) {
  auto* s = static_cast<TransformStep*>(arg);
  if (s->indexed) {
    png_set_packing(s->png);
  } else {
    png_set_expand(s->png);  // palette → RGB, low grey depths → 8 bits, tRNS → alpha
    png_set_strip_16(s->png);
    png_set_gray_to_rgb(s->png);
    if (s->addOpaque) png_set_filler(s->png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
}

struct PixelStep {
  png_structp png;
  png_bytepp rows;
};

// The pixel data is all that is needed; chunks after it (and a missing end chunk) are not read.
void ReadPixels(void* arg) {
  auto* s = static_cast<PixelStep*>(arg);
  png_read_image(s->png, s->rows);
}

uint8_t ScaleSample(unsigned value, int bitDepth) {
  if (bitDepth == 16) return uint8_t(value >> 8);
  if (bitDepth == 8) return uint8_t(value);
  return uint8_t(value * 255 / ((1u << bitDepth) - 1));
}

// Reads palette, transparency and the alpha classification of the file into `p`.
void ReadColorData(png_structp png, png_infop info, PngPicture& p) {
  png_colorp plte = nullptr;
  int count = 0;
  if (p.colorType == kPngPalette && png_get_PLTE(png, info, &plte, &count) == PNG_INFO_PLTE) {
    for (int i = 0; i < count; ++i) p.palette.push_back(RGB(plte[i].red, plte[i].green, plte[i].blue));
    p.paletteAlpha.assign(size_t(count), 255);
  }
  p.hasAlpha = (p.colorType & PNG_COLOR_MASK_ALPHA) != 0;
  png_bytep alpha = nullptr;
  int alphaCount = 0;
  png_color_16p color = nullptr;
  if (png_get_tRNS(png, info, &alpha, &alphaCount, &color) != PNG_INFO_tRNS) return;
  if (p.colorType == kPngPalette) {
    int transparent = 0, partial = 0, index = -1;
    for (int i = 0; i < alphaCount && i < int(p.paletteAlpha.size()); ++i) {
      p.paletteAlpha[i] = alpha[i];
      if (alpha[i] == 0) {
        ++transparent;
        index = i;
      } else if (alpha[i] != 255) {
        ++partial;
      }
    }
    if (partial > 0 || transparent > 1) {
      p.hasAlpha = true;
    } else if (transparent == 1) {
      p.hasTransparentColor = true;
      p.transparentIndex = index;
      p.transparentColor = p.palette[size_t(index)];
    }
  } else if (color && !p.hasAlpha) {
    // A key outside the sample range matches no pixel: the picture has no transparent colour.
    const unsigned maximum = (1u << p.bitDepth) - 1;
    const bool inRange = p.colorType == kPngGray
                             ? color->gray <= maximum
                             : color->red <= maximum && color->green <= maximum && color->blue <= maximum;
    if (!inRange) return;
    p.hasTransparentColor = true;
    if (p.colorType == kPngGray) {
      const uint8_t g = ScaleSample(color->gray, p.bitDepth);
      p.transparentColor = RGB(g, g, g);
    } else {
      p.transparentColor = RGB(ScaleSample(color->red, p.bitDepth),
                               ScaleSample(color->green, p.bitDepth),
                               ScaleSample(color->blue, p.bitDepth));
    }
  }
}

// Palette bitmaps: the file's palette (or a grey ramp), padded with black to the format's size so
// every index a pixel can hold has an entry.
std::vector<Color> BitmapPalette(const PngPicture& p, PixelFormat format) {
  std::vector<Color> palette = p.palette;
  if (p.colorType == kPngGray) {
    const int levels = 1 << p.bitDepth;
    for (int i = 0; i < levels; ++i) {
      const uint8_t g = ScaleSample(unsigned(i), p.bitDepth);
      palette.push_back(RGB(g, g, g));
    }
  }
  palette.resize(std::max(palette.size(), size_t(PaletteSize(format))), clBlack);
  palette.resize(size_t(PaletteSize(format)));
  return palette;
}

// Builds the palette bitmap (and the RGBA pixels) from one byte per pixel.
void FillIndexed(PngPicture& p, const std::vector<uint8_t>& indices, bool keepRgba) {
  const PixelFormat format = p.bitDepth == 1 ? PixelFormat::pf1bit
                             : p.bitDepth == 8 ? PixelFormat::pf8bit
                                               : PixelFormat::pf4bit;
  Bitmap& b = p.bitmap;
  b.palette = BitmapPalette(p, format);
  b.SetFormatRaw(format);
  b.SetSize(p.width, p.height);
  const int bits = int(format);
  const size_t w = size_t(p.width);
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* src = indices.data() + size_t(y) * w;
    uint8_t* row = b.ScanLine(y);
    std::memset(row, 0, b.stride());
    if (bits == 8) {
      std::memcpy(row, src, w);
    } else {
      for (size_t x = 0; x < w; ++x) {
        const size_t bit = x * bits;
        row[bit / 8] |= uint8_t(src[x] << (8 - bits - int(bit % 8)));
      }
    }
  }
  if (!keepRgba) return;
  // The RGBA pixels, through the palette (or grey levels) and the transparency of the file.
  std::vector<uint8_t> alphaOf(256, 255);
  for (size_t i = 0; i < p.paletteAlpha.size(); ++i) alphaOf[i] = p.paletteAlpha[i];
  if (p.colorType == kPngGray && p.hasTransparentColor) {
    for (int i = 0; i < (1 << p.bitDepth); ++i) {
      if (b.palette[size_t(i)] == p.transparentColor) alphaOf[size_t(i)] = 0;
    }
  }
  p.rgba.resize(w * size_t(p.height) * 4);
  uint8_t* out = p.rgba.data();
  for (size_t i = 0; i < indices.size(); ++i, out += 4) {
    const uint8_t index = indices[i];
    const Color c = index < b.palette.size() ? b.palette[index] : clBlack;
    out[0] = RedOf(c);
    out[1] = GreenOf(c);
    out[2] = BlueOf(c);
    out[3] = alphaOf[index];
  }
}

// A 16-bit file's transparent colour was matched at 16 bits (libpng sets alpha 0 only where all
// 16 bits match). Kept as an 8-bit colour it would also match opaque pixels that differ only in
// their low bytes; when such a pixel exists the transparency is kept as an alpha channel instead.
void KeepSixteenBitKey(PngPicture& p, const std::vector<uint8_t>& rgba) {
  const uint8_t r = RedOf(p.transparentColor), g = GreenOf(p.transparentColor),
                b = BlueOf(p.transparentColor);
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    if (rgba[i + 3] == 255 && rgba[i] == r && rgba[i + 1] == g && rgba[i + 2] == b) {
      p.hasAlpha = true;
      p.hasTransparentColor = false;
      p.transparentColor = 0;
      return;
    }
  }
}

// Builds the 24-bit bitmap from RGBA pixels: alpha pictures composited over white, pixels of a
// single transparent colour left white.
void FillDirect(PngPicture& p, const std::vector<uint8_t>& rgba) {
  Bitmap& b = p.bitmap;
  b.SetFormatRaw(PixelFormat::pf24bit);
  b.SetSize(p.width, p.height);
  const size_t w = size_t(p.width);
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* src = rgba.data() + size_t(y) * w * 4;
    uint8_t* row = b.ScanLine(y);
    for (size_t x = 0; x < w; ++x, src += 4, row += 3) {
      const unsigned a = src[3];
      if (a == 255) {
        row[0] = src[2];
        row[1] = src[1];
        row[2] = src[0];
      } else if (p.hasAlpha) {
        const unsigned white = 255 * (255 - a);
        row[0] = uint8_t((src[2] * a + white + 127) / 255);
        row[1] = uint8_t((src[1] * a + white + 127) / 255);
        row[2] = uint8_t((src[0] * a + white + 127) / 255);
      }  // else: a pixel of the transparent colour; it stays white
    }
  }
}

// ---- encoding ----

struct PngWriter {
  PngErrorState state{};
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngWriter() {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngErrorFn, PngWarningFn);
    if (png) info = png_create_info_struct(png);
    if (!png || !info) throw FileError("Cannot write the picture as PNG: out of memory");
  }
  ~PngWriter() { Release(); }
  void Release() {
    if (png) png_destroy_write_struct(&png, &info);
    png = nullptr, info = nullptr;
  }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  [[noreturn]] void Fail() const {
    throw FileError(std::string("Cannot write the picture as PNG: ") + state.message);
  }
};

void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    out->insert(out->end(), data, data + length);
  } catch (...) {
    appended = false;
  }
  if (!appended) png_error(png, "out of memory");
}

// A file being written, libpng's small pieces (chunk lengths, types, CRCs) gathered into blocks.
struct PngFileOut {
  AtomicFileWriter* writer;
  std::vector<uint8_t> block;
  bool Flush() {
    const bool ok = writer->Append(block.data(), block.size());
    block.clear();
    return ok;
  }
};
constexpr size_t kPngFileBlock = size_t(64) << 10;

void WriteToFile(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<PngFileOut*>(png_get_io_ptr(png));
  if (out->block.size() + length > kPngFileBlock && !out->Flush()) png_error(png, "the file cannot be written");
  if (length >= kPngFileBlock) {
    if (!out->writer->Append(data, length)) png_error(png, "the file cannot be written");
    return;
  }
  bool kept = true;
  try {
    out->block.insert(out->block.end(), data, data + length);
  } catch (...) {
    kept = false;  // png_error jumps: no exception may cross libpng
  }
  if (!kept) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

constexpr int kPngCompressionLevel = 3;

struct WriteStep {
  png_structp png;
  png_infop info;
  std::vector<uint8_t>* out;  // the bytes go here, or to `file`
  PngFileOut* file;
  int width, height, bitDepth, colorType;
  const png_color* palette;  // PLTE entries, or null
  int paletteCount;
  const uint8_t* paletteAlpha;  // tRNS of palette files, or null
  int paletteAlphaCount;
  bool transparentRgb;  // tRNS colour of RGB files
  png_color_16 transparentColor;
  bool bgr;          // rows hold B, G, R
  bool stripFiller;  // rows hold a fourth byte per pixel that is not written
  // Row y: either a row of the source, or converted into rowBuffer by convertRow.
  const uint8_t* (*rowAt)(const void* source, int y, uint8_t* rowBuffer);
  const void* source;
  uint8_t* rowBuffer;
};

void WritePng(void* arg) {
  auto* s = static_cast<WriteStep*>(arg);
  if (s->file) {
    png_set_write_fn(s->png, s->file, WriteToFile, FlushNothing);
  } else {
    png_set_write_fn(s->png, s->out, WriteToVector, FlushNothing);
  }
  png_set_IHDR(s->png, s->info, png_uint_32(s->width), png_uint_32(s->height), s->bitDepth,
               s->colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Batches write thousands of pictures, so speed counts more than the last per cent of size.
  // zlib level 3 with the "sub" filter on every row encodes a 3000 × 2000 photo two to three
  // times faster than level 6 with adaptive filters, for files 5 to 15 per cent larger.
  // Palette and low-depth rows keep libpng's choice (no filter), which suits them best.
  png_set_compression_level(s->png, kPngCompressionLevel);
  if (s->colorType == PNG_COLOR_TYPE_RGB || s->colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
    png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  if (s->palette) png_set_PLTE(s->png, s->info, s->palette, s->paletteCount);
  if (s->paletteAlpha && s->paletteAlphaCount > 0) {
    png_set_tRNS(s->png, s->info, s->paletteAlpha, s->paletteAlphaCount, nullptr);
  }
  if (s->transparentRgb) png_set_tRNS(s->png, s->info, nullptr, 0, &s->transparentColor);
  png_write_info(s->png, s->info);
  if (s->bgr) png_set_bgr(s->png);
  if (s->stripFiller) png_set_filler(s->png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < s->height; ++y) {
    png_write_row(s->png, s->rowAt(s->source, y, s->rowBuffer));
  }
  png_write_end(s->png, s->info);
}

const uint8_t* BitmapRow(const void* source, int y, uint8_t*) {
  return static_cast<const Bitmap*>(source)->ScanLine(y);
}

// 15-bit rows (0RRRRRGGGGGBBBBB words) as B, G, R bytes.
const uint8_t* Bitmap15Row(const void* source, int y, uint8_t* buffer) {
  const Bitmap& b = *static_cast<const Bitmap*>(source);
  const uint8_t* row = b.ScanLine(y);
  auto expand = [](unsigned v) { return uint8_t((v << 3) | (v >> 2)); };
  for (int x = 0; x < b.width(); ++x) {
    const unsigned w = unsigned(row[2 * x]) | (unsigned(row[2 * x + 1]) << 8);
    buffer[3 * x] = expand(w & 31);
    buffer[3 * x + 1] = expand((w >> 5) & 31);
    buffer[3 * x + 2] = expand((w >> 10) & 31);
  }
  return buffer;
}

struct RgbaSource {
  const uint8_t* pixels;
  size_t stride;
};

const uint8_t* RgbaRow(const void* source, int y, uint8_t*) {
  const auto* s = static_cast<const RgbaSource*>(source);
  return s->pixels + size_t(y) * s->stride;
}

// Where an encoder's output goes: into a vector, or straight into the file at `path`.
struct PngOutput {
  std::vector<uint8_t>* bytes = nullptr;
  const std::string* path = nullptr;
};

void RunWrite(PngWriter& writer, WriteStep& step, PngOutput output) {
  step.png = writer.png;
  step.info = writer.info;
  if (!output.path) {
    step.out = output.bytes;
    if (!RunPngStep(writer.state, WritePng, &step)) writer.Fail();
    return;
  }
  AtomicFileWriter file(*output.path);
  PngFileOut out{&file, {}};  // grows with the pieces, to a block at most: a small file needs little
  step.file = &out;
  const bool written = RunPngStep(writer.state, WritePng, &step) && out.Flush();
  // A fault of the file names its path (Commit throws it); libpng's own as the encoder's.
  if (!written && !file.failed()) writer.Fail();
  // The encoder's memory (zlib's window and tables) is given back before the file is flushed to
  // disk, which may take a while: many workers finishing files at once never all hold both.
  writer.Release();
  file.Commit();
}

// The highest palette index any pixel of `bitmap` uses.
int HighestIndex(const Bitmap& bitmap) {
  const int bits = int(bitmap.format());
  const int mask = (1 << bits) - 1;
  int highest = 0;
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.width(); ++x) {
      const size_t bit = size_t(x) * bits;
      highest = std::max(highest, (row[bit / 8] >> (8 - bits - int(bit % 8))) & mask);
    }
  }
  return highest;
}

void EncodePalette(const Bitmap& bitmap, const std::vector<uint8_t>* alpha, PngOutput output) {
  const int bits = int(bitmap.format());
  const size_t limit = size_t(1) << bits;
  // Every index a pixel uses needs an entry; missing ones are black, as they show.
  const size_t count = std::min(limit, std::max(bitmap.palette.size(), size_t(HighestIndex(bitmap)) + 1));
  std::vector<png_color> palette(count, png_color{0, 0, 0});
  for (size_t i = 0; i < count && i < bitmap.palette.size(); ++i) {
    const Color c = bitmap.palette[i];
    palette[i] = png_color{RedOf(c), GreenOf(c), BlueOf(c)};
  }
  std::vector<uint8_t> trns;
  if (alpha) {
    trns.assign(alpha->begin(), alpha->begin() + std::min(alpha->size(), count));
  } else if (bitmap.transparent) {
    for (size_t i = 0; i < count && i < bitmap.palette.size(); ++i) {
      if ((bitmap.palette[i] & 0xFFFFFF) == (bitmap.transparentColor & 0xFFFFFF)) {
        trns.assign(i + 1, 255);
        trns[i] = 0;
        break;
      }
    }
  }
  while (!trns.empty() && trns.back() == 255) trns.pop_back();  // opaque tail entries are implied

  PngWriter writer;
  WriteStep step{};
  step.width = bitmap.width();
  step.height = bitmap.height();
  step.bitDepth = bits;
  step.colorType = PNG_COLOR_TYPE_PALETTE;
  step.palette = palette.data();
  step.paletteCount = int(count);
  step.paletteAlpha = trns.empty() ? nullptr : trns.data();
  step.paletteAlphaCount = int(trns.size());
  step.rowAt = BitmapRow;
  step.source = &bitmap;
  RunWrite(writer, step, output);
}

// A bitmap as EncodePng says, with `paletteAlpha` for palette pictures when not null.
void EncodeBitmap(const Bitmap& bitmap, const std::vector<uint8_t>* paletteAlpha, PngOutput output) {
  if (HasPalette(bitmap.format())) return EncodePalette(bitmap, paletteAlpha, output);
  PngWriter writer;
  WriteStep step{};
  step.width = bitmap.width();
  step.height = bitmap.height();
  step.bitDepth = 8;
  step.colorType = PNG_COLOR_TYPE_RGB;
  step.bgr = true;
  step.stripFiller = bitmap.format() == PixelFormat::pf32bit;
  step.source = &bitmap;
  std::vector<uint8_t> rowBuffer;
  if (bitmap.format() == PixelFormat::pf15bit) {
    rowBuffer.resize(size_t(bitmap.width()) * 3);
    step.rowBuffer = rowBuffer.data();
    step.rowAt = Bitmap15Row;
  } else {
    step.rowAt = BitmapRow;
  }
  if (bitmap.transparent) {
    step.transparentRgb = true;
    step.transparentColor.red = RedOf(bitmap.transparentColor);
    step.transparentColor.green = GreenOf(bitmap.transparentColor);
    step.transparentColor.blue = BlueOf(bitmap.transparentColor);
  }
  RunWrite(writer, step, output);
}

void EncodeRgba(int width, int height, const uint8_t* rgba, PngOutput output) {
  PngWriter writer;
  RgbaSource source{rgba, size_t(width) * 4};
  WriteStep step{};
  step.width = width;
  step.height = height;
  step.bitDepth = 8;
  step.colorType = PNG_COLOR_TYPE_RGBA;
  step.rowAt = RgbaRow;
  step.source = &source;
  RunWrite(writer, step, output);
}

}  // namespace

PngPicture DecodePng(const uint8_t* data, size_t size, bool keepRgba) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) throw ImageReadError(kInvalidHeader);
  PngReader reader;
  MemorySource source{data, size, 0};
  InfoStep info{reader.png, reader.info, &source};
  if (!RunPngStep(reader.state, ReadInfo, &info)) reader.Fail();

  PngPicture p;
  png_uint_32 width = 0, height = 0;
  int interlace = 0;
  png_get_IHDR(reader.png, reader.info, &width, &height, &p.bitDepth, &p.colorType, &interlace,
               nullptr, nullptr);
  p.interlaced = interlace != PNG_INTERLACE_NONE;
  ReadColorData(reader.png, reader.info, p);

  const bool indexed = !p.hasAlpha && (p.colorType == kPngPalette ||
                                       (p.colorType == kPngGray && p.bitDepth <= 4));
  // The largest buffer of the decode: four bytes a pixel for RGBA, else one byte and the bitmap.
  const uint64_t pixels = uint64_t(width) * height;
  const uint64_t needed = (!indexed || keepRgba) ? pixels * 4 : pixels;
  if (needed > MaxDecodedPictureBytes() || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
    throw ImageReadError(TooLargeMessage(width, height));
  }
  p.width = int(width);
  p.height = int(height);

  const bool alphaAfterExpand = p.hasAlpha || p.hasTransparentColor;
  TransformStep transforms{reader.png, reader.info, indexed, !alphaAfterExpand};
  if (!RunPngStep(reader.state, SetTransforms, &transforms)) reader.Fail();
  const size_t rowBytes = png_get_rowbytes(reader.png, reader.info);
  const size_t bytesPerPixel = indexed ? 1 : 4;
  if (rowBytes != size_t(width) * bytesPerPixel) {
    throw ImageReadError("Cannot read the PNG picture: unexpected row layout");
  }

  std::vector<uint8_t> buffer(size_t(pixels) * bytesPerPixel);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = buffer.data() + size_t(y) * rowBytes;
  PixelStep pixelStep{reader.png, rows.data()};
  if (!RunPngStep(reader.state, ReadPixels, &pixelStep)) reader.Fail();

  if (!indexed && p.hasTransparentColor && p.bitDepth == 16) KeepSixteenBitKey(p, buffer);
  if (indexed) {
    FillIndexed(p, buffer, keepRgba);
  } else {
    FillDirect(p, buffer);
    if (keepRgba) p.rgba = std::move(buffer);
  }
  p.bitmap.transparent = p.hasTransparentColor;
  p.bitmap.transparentColor = p.hasTransparentColor ? p.transparentColor : 0;
  return p;
}

namespace {

// Every 16-bit sample as R, G, B, A in the host's byte order.
void SetDeepTransforms(void* arg) {
  auto* s = static_cast<TransformStep*>(arg);
  png_set_expand(s->png);  // tRNS → alpha
  png_set_gray_to_rgb(s->png);
  if (s->addOpaque) png_set_filler(s->png, 0xFFFF, PNG_FILLER_AFTER);
  const uint16_t one = 1;
  uint8_t first = 0;
  std::memcpy(&first, &one, 1);
  if (first == 1) png_set_swap(s->png);  // PNG stores its samples big-endian
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
}

// Row y of a deep picture as big-endian samples of its layout (grey: the red sample).
const uint8_t* DeepRow(const void* source, int y, uint8_t* buffer) {
  const auto& p = *static_cast<const DeepPicture*>(source);
  const uint16_t* in = p.rgba.data() + size_t(y) * size_t(p.width) * 4;
  uint8_t* out = buffer;
  for (int x = 0; x < p.width; ++x, in += 4) {
    auto put = [&](uint16_t v) { *out++ = uint8_t(v >> 8), *out++ = uint8_t(v); };
    if (p.grey) {
      put(in[0]);
    } else {
      put(in[0]), put(in[1]), put(in[2]);
    }
    if (p.alpha) put(in[3]);
  }
  return buffer;
}

}  // namespace

bool EncodePngRgbaAsPalette(int width, int height, const uint8_t* rgba, std::vector<uint8_t>& out) {
  if (width <= 0 || height <= 0 || !rgba) throw FileError("Cannot write an empty picture as PNG.");
  Bitmap indexed;
  indexed.ResetForDecoding(PixelFormat::pf8bit);
  indexed.SetSizeForDecoding(width, height);  // every pixel is written below
  std::vector<uint32_t> values;  // the entries' R, G, B, A, in order of first appearance
  std::unordered_map<uint32_t, uint8_t> indexOf;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = indexed.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = rgba + (size_t(y) * size_t(width) + size_t(x)) * 4;
      const uint32_t value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      auto found = indexOf.find(value);
      if (found == indexOf.end()) {
        if (values.size() == 256) return false;
        found = indexOf.emplace(value, uint8_t(values.size())).first;
        values.push_back(value);
      }
      row[x] = found->second;
    }
  }
  indexed.palette.clear();
  std::vector<uint8_t> alpha;
  for (const uint32_t v : values) {
    indexed.palette.push_back(RGB(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)));
    alpha.push_back(uint8_t(v >> 24));
  }
  std::vector<uint8_t> encoded;
  EncodePalette(indexed, &alpha, PngOutput{&encoded, nullptr});
  out = std::move(encoded);
  return true;
}

bool DecodePngDeep(const uint8_t* data, size_t size, DeepPicture& picture) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) throw ImageReadError(kInvalidHeader);
  PngReader reader;
  MemorySource source{data, size, 0};
  InfoStep info{reader.png, reader.info, &source};
  if (!RunPngStep(reader.state, ReadInfo, &info)) reader.Fail();
  PngPicture p;
  png_uint_32 width = 0, height = 0;
  int interlace = 0;
  png_get_IHDR(reader.png, reader.info, &width, &height, &p.bitDepth, &p.colorType, &interlace,
               nullptr, nullptr);
  if (p.bitDepth != 16) return false;
  ReadColorData(reader.png, reader.info, p);
  const uint64_t pixels = uint64_t(width) * height;
  if (pixels * 8 > MaxDecodedPictureBytes() || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
    throw ImageReadError(TooLargeMessage(width, height));
  }
  const bool alpha = p.colorType == kPngGrayAlpha || p.colorType == kPngRgba || p.hasAlpha ||
                     p.hasTransparentColor;
  TransformStep transforms{reader.png, reader.info, false, !alpha};
  if (!RunPngStep(reader.state, SetDeepTransforms, &transforms)) reader.Fail();
  if (png_get_rowbytes(reader.png, reader.info) != size_t(width) * 8) {
    throw ImageReadError("Cannot read the PNG picture: unexpected row layout");
  }
  std::vector<uint16_t> samples(size_t(pixels) * 4);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = reinterpret_cast<png_bytep>(samples.data() + size_t(y) * size_t(width) * 4);
  }
  PixelStep pixelStep{reader.png, rows.data()};
  if (!RunPngStep(reader.state, ReadPixels, &pixelStep)) reader.Fail();
  picture.width = int(width);
  picture.height = int(height);
  picture.grey = (p.colorType & PNG_COLOR_MASK_COLOR) == 0;
  picture.alpha = alpha;
  picture.rgba = std::move(samples);
  return true;
}

std::vector<uint8_t> EncodePngDeep(const DeepPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0) throw FileError("Cannot write an empty picture as PNG.");
  PngWriter writer;
  WriteStep step{};
  step.width = picture.width;
  step.height = picture.height;
  step.bitDepth = 16;
  step.colorType = picture.grey ? (picture.alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                : (picture.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  std::vector<uint8_t> rowBuffer(size_t(picture.width) * 8);
  step.rowBuffer = rowBuffer.data();
  step.rowAt = DeepRow;
  step.source = &picture;
  std::vector<uint8_t> out;
  RunWrite(writer, step, PngOutput{&out, nullptr});
  return out;
}

PngPicture DecodePng(const std::vector<uint8_t>& data, bool keepRgba) {
  return DecodePng(data.data(), data.size(), keepRgba);
}

PngPicture ReadPngFile(const std::string& path, bool keepRgba) {
  const std::vector<uint8_t> data = ReadWholeFile(path);
  return DecodePng(data.data(), data.size(), keepRgba);
}

std::vector<uint8_t> EncodePng(const Bitmap& bitmap) {
  if (bitmap.empty()) throw FileError("Cannot write an empty picture as PNG.");
  std::vector<uint8_t> out;
  EncodeBitmap(bitmap, nullptr, PngOutput{&out, nullptr});
  return out;
}

std::vector<uint8_t> EncodePng(const Bitmap& bitmap, const std::vector<uint8_t>& paletteAlpha) {
  if (bitmap.empty()) throw FileError("Cannot write an empty picture as PNG.");
  std::vector<uint8_t> out;
  EncodeBitmap(bitmap, HasPalette(bitmap.format()) ? &paletteAlpha : nullptr, PngOutput{&out, nullptr});
  return out;
}

std::vector<uint8_t> EncodePngRgba(int width, int height, const uint8_t* rgba) {
  if (width <= 0 || height <= 0 || !rgba) throw FileError("Cannot write an empty picture as PNG.");
  std::vector<uint8_t> out;
  EncodeRgba(width, height, rgba, PngOutput{&out, nullptr});
  return out;
}

void WritePngFile(const Bitmap& bitmap, const std::string& path) {
  if (bitmap.empty()) throw FileError("Cannot create file \"" + path + "\". The picture is empty.");
  EncodeBitmap(bitmap, nullptr, PngOutput{nullptr, &path});
}

void WritePngRgbaFile(int width, int height, const uint8_t* rgba, const std::string& path) {
  if (width <= 0 || height <= 0 || !rgba) {
    throw FileError("Cannot create file \"" + path + "\". The picture is empty.");
  }
  EncodeRgba(width, height, rgba, PngOutput{nullptr, &path});
}

}  // namespace tessaly
