#include "platform/tiff_codec.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/colour_profile.h"
#include "platform/entry_warnings.h"
#include "platform/errors.h"
#include "platform/palettes.h"

namespace tessaly {

namespace {

// ---- memory I/O for libtiff ----

struct MemoryFile {
  const uint8_t* data = nullptr;    // reading
  std::vector<uint8_t>* out = nullptr;  // writing
  uint64_t size = 0;
  uint64_t position = 0;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t length) {
  auto* f = static_cast<MemoryFile*>(handle);
  // A file opened for update reads what it holds so far.
  const uint8_t* data = f->data ? f->data : f->out ? f->out->data() : nullptr;
  if (!data || length < 0 || f->position >= f->size) return 0;
  const uint64_t count = std::min<uint64_t>(uint64_t(length), f->size - f->position);
  std::memcpy(buffer, data + f->position, size_t(count));
  f->position += count;
  return tmsize_t(count);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t length) {
  auto* f = static_cast<MemoryFile*>(handle);
  if (!f->out || length < 0) return -1;
  const uint64_t end = f->position + uint64_t(length);
  try {
    if (end > f->out->size()) f->out->resize(size_t(end));
  } catch (...) {
    return -1;
  }
  std::memcpy(f->out->data() + f->position, buffer, size_t(length));
  f->position = end;
  f->size = std::max<uint64_t>(f->size, end);
  return length;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->position;
  if (whence == SEEK_END) base = f->size;
  const uint64_t target = base + offset;
  if (target < base) return toff_t(-1);
  f->position = target;
  return target;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's messages of one handle: the first error is kept, warnings are dropped.
struct Messages {
  std::string error;
};

int ErrorProc(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* m = static_cast<Messages*>(user);
  if (m->error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    m->error = text;
  }
  return 1;
}

int WarningProc(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle Open(MemoryFile& file, const char* mode, Messages& messages) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, ErrorProc, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, WarningProc, &messages);
  // No single buffer of libtiff's own (a strip, a tile, a colour map) beyond 256 MB.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(256) << 20);
  TIFF* tif = TIFFClientOpenExt("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc,
                                SizeProc, MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  return TiffHandle(tif);
}

// ---- decoding ----

[[noreturn]] void Fail(const Messages& messages, const char* fallback) {
  throw ImageReadError(std::string("Cannot read the TIFF picture: ") +
                       (messages.error.empty() ? fallback : messages.error));
}

uint8_t Scale(unsigned value, int bits) {
  if (bits == 16) return uint8_t(value >> 8);
  if (bits == 8) return uint8_t(value);
  return uint8_t(value * 255 / ((1u << bits) - 1));
}

// The samples of one page as whole rows of `spp` values, read from strips or tiles (contiguous or
// planar files alike); other layouts are left to libtiff's RGBA reader.
class SampleReader {
 public:
  SampleReader(TIFF* tif, int width, int height, int spp, int bits, bool planar)
      : tif_(tif), width_(width), height_(height), spp_(spp), bits_(bits), planar_(planar) {}

  // Reads every row, from strips or tiles; false when libtiff reports an error.
  bool ReadAll() {
    const int planes = planar_ ? spp_ : 1;
    const uint64_t perPixel = uint64_t(planar_ ? 1 : spp_) * uint64_t(bits_);
    line_ = size_t((uint64_t(width_) * perPixel + 7) / 8);
    data_.resize(line_ * size_t(height_) * size_t(planes));
    if (!TIFFIsTiled(tif_)) {
      if (TIFFScanlineSize(tif_) != tmsize_t(line_)) return false;
      for (int s = 0; s < planes; ++s)
        for (int y = 0; y < height_; ++y)
          if (TIFFReadScanline(tif_, RowOf(s, y), uint32_t(y), uint16_t(s)) < 0) return false;
      return true;
    }
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileRow = TIFFTileRowSize(tif_), tileSize = TIFFTileSize(tif_);
    if (tileWidth == 0 || tileHeight == 0 || tileRow <= 0 || tileSize <= 0 ||
        uint64_t(tileWidth) * perPixel % 8 != 0) {
      return false;
    }
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    for (int s = 0; s < planes; ++s)
      for (uint32_t ty = 0; ty < uint32_t(height_); ty += tileHeight)
        for (uint32_t tx = 0; tx < uint32_t(width_); tx += tileWidth) {
          if (TIFFReadTile(tif_, tile.data(), tx, ty, 0, uint16_t(s)) < 0) return false;
          const size_t offset = size_t(uint64_t(tx) * perPixel / 8);
          const size_t count = std::min(size_t(tileRow), line_ - offset);
          for (uint32_t r = 0; r < tileHeight && ty + r < uint32_t(height_); ++r) {
            std::memcpy(RowOf(s, int(ty + r)) + offset, tile.data() + size_t(r) * size_t(tileRow), count);
          }
        }
    return true;
  }

  // Sample `s` of pixel (x, y), as stored (1 … 16 bits).
  unsigned Sample(int x, int y, int s) const {
    const uint8_t* row = planar_ ? RowOf(s, y) : RowOf(0, y);
    const size_t index = planar_ ? size_t(x) : size_t(x) * size_t(spp_) + size_t(s);
    if (bits_ == 16) {
      uint16_t v;
      std::memcpy(&v, row + 2 * index, 2);
      return v;
    }
    if (bits_ == 8) return row[index];
    const size_t bit = index * size_t(bits_);
    return (row[bit / 8] >> (8 - bits_ - int(bit % 8))) & ((1u << bits_) - 1);
  }

  const uint8_t* Row(int y) const { return RowOf(0, y); }

 private:
  uint8_t* RowOf(int s, int y) { return data_.data() + (size_t(s) * size_t(height_) + size_t(y)) * line_; }
  const uint8_t* RowOf(int s, int y) const {
    return data_.data() + (size_t(s) * size_t(height_) + size_t(y)) * line_;
  }
  TIFF* tif_;
  int width_, height_, spp_, bits_;
  bool planar_;
  size_t line_ = 0;
  std::vector<uint8_t> data_;
};

// The page through libtiff's RGBA reader (any photometric, tiles, JPEG-in-TIFF, odd depths).
void ReadThroughRgba(TIFF* tif, int width, int height, const Messages& messages,
                     DecodedPicture& picture, bool keepRgba) {
  // Every pixel is written by a successful read; a failed one throws below.
  std::vector<uint32_t, UninitialisedAllocator<uint32_t>> raster(size_t(width) * size_t(height));
  char reason[1024] = "";
  if (!TIFFRGBAImageOK(tif, reason)) {
    throw ImageReadError(std::string("Cannot read the TIFF picture: ") + reason);
  }
  if (!TIFFReadRGBAImageOriented(tif, uint32_t(width), uint32_t(height), raster.data(),
                                 ORIENTATION_TOPLEFT, 0)) {
    Fail(messages, "the data is damaged");
  }
  std::vector<uint8_t> rgba(raster.size() * 4);
  bool alpha = false;
  for (size_t i = 0; i < raster.size(); ++i) {
    const uint32_t p = raster[i];
    rgba[4 * i] = uint8_t(TIFFGetR(p));
    rgba[4 * i + 1] = uint8_t(TIFFGetG(p));
    rgba[4 * i + 2] = uint8_t(TIFFGetB(p));
    rgba[4 * i + 3] = uint8_t(TIFFGetA(p));
    alpha = alpha || rgba[4 * i + 3] != 255;
  }
  picture.hasAlpha = alpha;
  CompositeOverWhite(width, height, rgba.data(), picture.bitmap);
  if (alpha && keepRgba) picture.rgba = std::move(rgba);
}

// Colour-map entries are 16 bits wide; some writers put 8-bit values in them.
std::vector<Color> ReadColorMap(TIFF* tif, int bits) {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  std::vector<Color> palette;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return palette;
  const size_t count = size_t(1) << bits;
  bool eightBit = true;
  for (size_t i = 0; i < count; ++i) eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
  const int shift = eightBit ? 0 : 8;
  for (size_t i = 0; i < count; ++i)
    palette.push_back(RGB(uint8_t(red[i] >> shift), uint8_t(green[i] >> shift), uint8_t(blue[i] >> shift)));
  return palette;
}

}  // namespace

bool IsTiffData(const uint8_t* data, size_t size) {
  const bool little = size >= 4 && data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0;
  const bool big = size >= 4 && data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
  return little || big;
}

bool TiffClaimedSize(const uint8_t* data, size_t size, ClaimedSize& claimed) {
  if (!IsTiffData(data, size)) return false;
  MemoryFile file;
  file.data = data;
  file.size = size;
  Messages messages;
  TiffHandle tif = Open(file, "rm", messages);
  uint32_t width = 0, height = 0;
  if (!tif || !TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
    return false;
  }
  claimed = {width, height};
  return true;
}

namespace {

// The page's colour profile (tag 34675), or nothing.
std::vector<uint8_t> ReadProfile(TIFF* tif) {
  uint32_t length = 0;
  void* bytes = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &bytes) || !bytes) return {};
  const uint8_t* from = static_cast<const uint8_t*>(bytes);
  return std::vector<uint8_t>(from, from + length);
}

}  // namespace

namespace {

// Whether the file holds a page after its first (reduced-resolution copies of a page, such as
// thumbnails, are no pages of their own).
bool HasAnotherPage(const uint8_t* data, size_t size) {
  MemoryFile file;
  file.data = data;
  file.size = size;
  Messages messages;
  TiffHandle tif = Open(file, "rm", messages);
  if (!tif) return false;
  for (int directories = 0; directories < 10000 && TIFFReadDirectory(tif.get()); ++directories) {
    uint32_t kind = 0;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SUBFILETYPE, &kind);
    if (!(kind & FILETYPE_REDUCEDIMAGE)) return true;
  }
  return false;
}

}  // namespace

DecodedPicture DecodeTiff(const uint8_t* data, size_t size, bool keepRgba) {
  if (!IsTiffData(data, size)) throw ImageReadError("Cannot read the TIFF picture: the data is not a TIFF file");
  if (HasAnotherPage(data, size)) Warn("only the first page was kept");
  MemoryFile file;
  file.data = data;
  file.size = size;
  Messages messages;
  TiffHandle tif = Open(file, "rm", messages);
  if (!tif) Fail(messages, "the header is damaged");

  uint32_t width = 0, height = 0;
  uint16_t bits = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  uint16_t compression = COMPRESSION_NONE, inkset = INKSET_CMYK;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_INKSET, &inkset);
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) {
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  uint16_t extraCount = 0;
  uint16_t* extraKinds = nullptr;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);

  DecodedPicture picture;
  picture.lossless = compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG &&
                     compression != COMPRESSION_WEBP && compression != COMPRESSION_JXL;
  // The largest need: the samples as stored, the RGBA pixels and the bitmap.
  const uint64_t bytesPerSample = bits > 8 ? 2 : 1;
  CheckDecodedSize(width, height, 7 + uint64_t(spp) * bytesPerSample, "TIFF");
  const int w = int(width), h = int(height);

  const int colours = int(spp) - int(extraCount);
  const int alphaSample =
      extraCount > 0 && (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA)
          ? colours
          : -1;
  const bool associated = alphaSample >= 0 && extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool known =
      format == SAMPLEFORMAT_UINT &&
      (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) &&
      ((grey && colours == 1) || (photometric == PHOTOMETRIC_PALETTE && colours == 1 && bits <= 8) ||
       (photometric == PHOTOMETRIC_RGB && colours == 3) ||
       (photometric == PHOTOMETRIC_SEPARATED && inkset == INKSET_CMYK && colours == 4)) &&
      compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG;
  if (!known) {
    ReadThroughRgba(tif.get(), w, h, messages, picture, keepRgba);
    return picture;
  }

  SampleReader reader(tif.get(), w, h, spp, bits, planar == PLANARCONFIG_SEPARATE);
  if (!reader.ReadAll()) Fail(messages, "the data is damaged");

  const bool white = photometric == PHOTOMETRIC_MINISWHITE;
  std::vector<Color> palette;
  if (photometric == PHOTOMETRIC_PALETTE) {
    palette = ReadColorMap(tif.get(), bits);
    if (palette.empty()) Fail(messages, "the palette is missing");
  }

  // Palette and low-depth grey pages keep their indices, as PNG pictures of that kind do.
  if (alphaSample < 0 && (photometric == PHOTOMETRIC_PALETTE || (grey && bits <= 4))) {
    const PixelFormat target = bits == 1 ? PixelFormat::pf1bit : bits <= 4 ? PixelFormat::pf4bit : PixelFormat::pf8bit;
    if (grey) {
      for (unsigned i = 0; i < (1u << bits); ++i) {
        const uint8_t g = Scale(white ? (1u << bits) - 1 - i : i, bits);
        palette.push_back(RGB(g, g, g));
      }
    }
    palette.resize(size_t(PaletteSize(target)), clBlack);
    Bitmap& b = picture.bitmap;
    b.ResetForDecoding(target);
    b.palette = palette;
    b.SetSizeForDecoding(w, h);
    const int step = int(target);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = b.ScanLine(y);
      std::memset(row, 0, b.stride());
      for (int x = 0; x < w; ++x) {
        const size_t bit = size_t(x) * size_t(step);
        row[bit / 8] |= uint8_t(reader.Sample(x, y, 0) << (8 - step - int(bit % 8)));
      }
    }
    return picture;
  }

  // Everything else through R, G, B, A.
  auto colourOf = [&](int x, int y, uint8_t* out) {
    if (grey) {
      uint8_t g = Scale(reader.Sample(x, y, 0), bits);
      if (white) g = uint8_t(255 - g);
      out[0] = out[1] = out[2] = g;
    } else if (photometric == PHOTOMETRIC_PALETTE) {
      const Color c = palette[reader.Sample(x, y, 0)];
      out[0] = RedOf(c), out[1] = GreenOf(c), out[2] = BlueOf(c);
    } else if (photometric == PHOTOMETRIC_RGB) {
      for (int s = 0; s < 3; ++s) out[s] = Scale(reader.Sample(x, y, s), bits);
    } else {  // CMYK inks: each channel is (1 − ink) × (1 − black)
      const unsigned k = 255 - Scale(reader.Sample(x, y, 3), bits);
      for (int s = 0; s < 3; ++s) out[s] = uint8_t(((255 - Scale(reader.Sample(x, y, s), bits)) * k + 127) / 255);
    }
  };

  if (alphaSample < 0) {
    Bitmap& b = picture.bitmap;
    b.ResetForDecoding(PixelFormat::pf24bit);
    b.SetSizeForDecoding(w, h);
    if (photometric == PHOTOMETRIC_RGB && bits == 8 && planar != PLANARCONFIG_SEPARATE) {
      // The common page, 8-bit R, G, B side by side: its rows are turned around as they are.
      for (int y = 0; y < h; ++y) {
        const uint8_t* in = reader.Row(y);
        uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x, in += spp, row += 3) row[0] = in[2], row[1] = in[1], row[2] = in[0];
      }
      return picture;
    }
    if (photometric == PHOTOMETRIC_SEPARATED) {
      // CMYK inks through the page's own profile, when it has one.
      if (const std::unique_ptr<CmykToSrgb> profile = CmykToSrgb::For(ReadProfile(tif.get()), false)) {
        std::vector<uint8_t> inks(size_t(w) * 4);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x)
            for (int s = 0; s < 4; ++s) inks[size_t(x) * 4 + size_t(s)] = Scale(reader.Sample(x, y, s), bits);
          profile->Row(inks.data(), w, b.ScanLine(y));
        }
        return picture;
      }
    }
    for (int y = 0; y < h; ++y) {
      uint8_t* row = b.ScanLine(y);
      for (int x = 0; x < w; ++x, row += 3) {
        uint8_t rgb[3];
        colourOf(x, y, rgb);
        row[0] = rgb[2], row[1] = rgb[1], row[2] = rgb[0];
      }
    }
    return picture;
  }

  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  uint8_t* out = rgba.data();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, out += 4) {
      colourOf(x, y, out);
      out[3] = Scale(reader.Sample(x, y, alphaSample), bits);
      if (associated && out[3] != 0 && out[3] != 255) {
        for (int s = 0; s < 3; ++s) out[s] = uint8_t(std::min(255u, (out[s] * 255u + out[3] / 2) / out[3]));
      }
    }
  picture.hasAlpha = true;
  CompositeOverWhite(w, h, rgba.data(), picture.bitmap);
  if (keepRgba) picture.rgba = std::move(rgba);
  return picture;
}

// ---- encoding ----

namespace {

[[noreturn]] void FailWrite(const Messages& messages, const char* fallback) {
  throw FileError(std::string("Cannot write the picture as TIFF: ") +
                  (messages.error.empty() ? fallback : messages.error));
}

struct PageLayout {
  int width, height;
  uint16_t bits, spp, photometric;
  bool alpha = false;
  const std::vector<Color>* palette = nullptr;  // for palette pages
  bool predictor = false;
};

// Writes one page; `rowAt(y, buffer)` gives row y in the page's layout.
template <class RowAt>
std::vector<uint8_t> WritePage(const PageLayout& page, RowAt rowAt) {
  if (page.width <= 0 || page.height <= 0) {
    throw FileError("Cannot write the picture as TIFF: the picture is empty");
  }
  std::vector<uint8_t> out;
  MemoryFile file;
  file.out = &out;
  Messages messages;
  {
    TiffHandle tif = Open(file, "w", messages);
    if (!tif) FailWrite(messages, "the encoder cannot be set up");
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, page.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, page.spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    if (page.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (page.alpha) {
      const uint16_t kinds[1] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, kinds);
    }
    std::vector<uint16_t> red, green, blue;
    if (page.palette) {
      const size_t count = size_t(1) << page.bits;
      for (size_t i = 0; i < count; ++i) {
        const Color c = i < page.palette->size() ? (*page.palette)[i] : clBlack;
        red.push_back(uint16_t(RedOf(c) * 257));
        green.push_back(uint16_t(GreenOf(c) * 257));
        blue.push_back(uint16_t(BlueOf(c) * 257));
      }
      TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<uint8_t> buffer(size_t(page.width) * std::max<size_t>(4, size_t(page.spp) * page.bits / 8) + 16);
    for (int y = 0; y < page.height; ++y) {
      // libtiff may change the row in place (the predictor), so every row goes through the buffer.
      rowAt(y, buffer.data());
      if (TIFFWriteScanline(t, buffer.data(), uint32_t(y), 0) < 0) FailWrite(messages, "a row cannot be written");
    }
    if (!TIFFWriteDirectory(t)) FailWrite(messages, "the page cannot be written");
  }
  if (!messages.error.empty()) FailWrite(messages, "");
  out.resize(size_t(file.size));
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeTiff(const Bitmap& bitmap) {
  const PixelFormat f = bitmap.format();
  const size_t rowBytes = (size_t(bitmap.width()) * size_t(BitsPerPixel(f)) + 7) / 8;
  if (HasPalette(f)) {
    const int bits = int(f);
    const bool blackWhite = bits == 1 && bitmap.palette.size() >= 2 &&
                            (bitmap.palette[0] & 0xFFFFFF) == clBlack && (bitmap.palette[1] & 0xFFFFFF) == clWhite;
    PageLayout page{bitmap.width(), bitmap.height(), uint16_t(bits), 1,
                    uint16_t(blackWhite ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE)};
    if (!blackWhite) page.palette = &bitmap.palette;
    return WritePage(page, [&](int y, uint8_t* buffer) { std::memcpy(buffer, bitmap.ScanLine(y), rowBytes); });
  }
  PageLayout page{bitmap.width(), bitmap.height(), 8, 3, PHOTOMETRIC_RGB};
  page.predictor = true;
  return WritePage(page, [&](int y, uint8_t* buffer) {
    const uint8_t* row = bitmap.ScanLine(y);
    const int width = bitmap.width();
    if (f == PixelFormat::pf24bit) {
      for (int x = 0; x < width; ++x, row += 3, buffer += 3) buffer[0] = row[2], buffer[1] = row[1], buffer[2] = row[0];
      return;
    }
    for (int x = 0; x < width; ++x) {
      const Color c = PixelColor(bitmap, x, y);
      buffer[3 * x] = RedOf(c), buffer[3 * x + 1] = GreenOf(c), buffer[3 * x + 2] = BlueOf(c);
    }
  });
}

std::vector<uint8_t> EncodeTiffRgba(int width, int height, const uint8_t* rgba) {
  PageLayout page{width, height, 8, 4, PHOTOMETRIC_RGB};
  page.alpha = true;
  page.predictor = true;
  return WritePage(page, [&](int y, uint8_t* buffer) {
    std::memcpy(buffer, rgba + size_t(y) * size_t(width) * 4, size_t(width) * 4);
  });
}

std::vector<uint8_t> EncodeTiffDeep(const DeepPicture& picture) {
  const uint16_t colours = picture.grey ? 1 : 3;
  PageLayout page{picture.width, picture.height, 16, uint16_t(colours + (picture.alpha ? 1 : 0)),
                  uint16_t(picture.grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB)};
  page.alpha = picture.alpha;
  page.predictor = true;
  return WritePage(page, [&](int y, uint8_t* buffer) {
    const uint16_t* in = picture.rgba.data() + size_t(y) * size_t(picture.width) * 4;
    uint16_t samples[4];
    for (int x = 0; x < picture.width; ++x, in += 4) {
      size_t n = 0;
      for (uint16_t c = 0; c < colours; ++c) samples[n++] = in[c];
      if (picture.alpha) samples[n++] = in[3];
      std::memcpy(buffer, samples, n * sizeof(uint16_t));  // libtiff takes the host's byte order
      buffer += n * sizeof(uint16_t);
    }
  });
}

bool DecodeTiffDeep(const uint8_t* data, size_t size, DeepPicture& picture) {
  if (!IsTiffData(data, size)) throw ImageReadError("Cannot read the TIFF picture: the data is not a TIFF file");
  MemoryFile file;
  file.data = data;
  file.size = size;
  Messages messages;
  TiffHandle tif = Open(file, "rm", messages);
  if (!tif) Fail(messages, "the header is damaged");
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) {
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  uint16_t extraCount = 0;
  uint16_t* extraKinds = nullptr;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
  const int colours = int(spp) - int(extraCount);
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool alpha = extraCount > 0 && (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA ||
                                        extraKinds[0] == EXTRASAMPLE_UNASSALPHA);
  if (bits != 16 || format != SAMPLEFORMAT_UINT || compression == COMPRESSION_JPEG ||
      compression == COMPRESSION_OJPEG || !((grey && colours == 1) || (photometric == PHOTOMETRIC_RGB && colours == 3))) {
    return false;
  }
  if (HasAnotherPage(data, size)) Warn("only the first page was kept");
  CheckDecodedSize(width, height, 8 + uint64_t(spp) * 2, "TIFF");
  const int w = int(width), h = int(height);
  SampleReader reader(tif.get(), w, h, spp, bits, planar == PLANARCONFIG_SEPARATE);
  if (!reader.ReadAll()) Fail(messages, "the data is damaged");
  const bool white = photometric == PHOTOMETRIC_MINISWHITE;
  const bool associated = alpha && extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
  std::vector<uint16_t> rgba(size_t(w) * size_t(h) * 4);
  uint16_t* out = rgba.data();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, out += 4) {
      for (int c = 0; c < 3; ++c) {
        const unsigned v = reader.Sample(x, y, grey ? 0 : c);
        out[c] = uint16_t(white ? 65535 - v : v);
      }
      out[3] = alpha ? uint16_t(reader.Sample(x, y, colours)) : 65535;
      if (associated && out[3] != 0 && out[3] != 65535) {
        for (int c = 0; c < 3; ++c) {
          out[c] = uint16_t(std::min<uint64_t>(65535, (uint64_t(out[c]) * 65535 + out[3] / 2) / out[3]));
        }
      }
    }
  picture.width = w;
  picture.height = h;
  picture.grey = grey;
  picture.alpha = alpha;
  picture.rgba = std::move(rgba);
  return true;
}

bool AddTiffFields(std::vector<uint8_t>& tiff, const TiffFields& fields) {
  if (fields.icc.empty() && fields.resolutionUnit == 0 && fields.orientation == 0) return true;
  std::vector<uint8_t> updated = tiff;
  MemoryFile file;
  file.out = &updated;
  file.size = updated.size();
  Messages messages;
  {
    TiffHandle tif = Open(file, "r+", messages);
    if (!tif) return false;
    TIFF* t = tif.get();
    if (!fields.icc.empty()) {
      TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(fields.icc.size()), fields.icc.data());
    }
    if (fields.resolutionUnit != 0) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, fields.xResolution);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, fields.yResolution);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, fields.resolutionUnit);
    }
    if (fields.orientation != 0) TIFFSetField(t, TIFFTAG_ORIENTATION, fields.orientation);
    if (!TIFFRewriteDirectory(t)) return false;
  }
  if (!messages.error.empty()) return false;
  updated.resize(size_t(file.size));
  tiff = std::move(updated);
  return true;
}

}  // namespace tessaly
