#include "platform/decode_limit.h"
#include "platform/tiff_codec.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <unistd.h>

#include "platform/colour_profile.h"
#include "platform/entry_warnings.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/palettes.h"

namespace tessaly {

namespace {

// ---- I/O for libtiff: memory, a file read through its descriptor, a file being written ----

struct MemoryFile {
  const uint8_t* data = nullptr;    // reading
  std::vector<uint8_t>* out = nullptr;  // writing
  // When reading, the length of the input; when writing, the highest end offset written so far,
  // which WritePage takes as the final length.
  uint64_t size = 0;
  // May lie past `size` after a seek: a read there returns 0, a write there grows the vector and
  // leaves zeros in the gap.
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
    // Grows only when the write passes the end; libtiff also seeks back to patch offsets in bytes
    // already written.
    if (end > f->out->size()) f->out->resize(size_t(end));
  } catch (...) {
    // An exception must not travel through libtiff's C code, so a failed allocation becomes the -1
    // that libtiff takes as a write error.
    return -1;
  }
  std::memcpy(f->out->data() + f->position, buffer, size_t(length));
  f->position = end;
  f->size = std::max<uint64_t>(f->size, end);
  return length;
}

// A new position from libtiff's seek arguments, or false when it would wrap around.
bool SeekTarget(uint64_t position, uint64_t size, toff_t offset, int whence, uint64_t& target) {
  const uint64_t base = whence == SEEK_CUR ? position : whence == SEEK_END ? size : 0;
  target = base + offset;
  return target >= base;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(handle);
  uint64_t target = 0;
  if (!SeekTarget(f->position, f->size, offset, whence, target)) return toff_t(-1);
  f->position = target;
  return target;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }
// Zero tells libtiff that mapping is not available, so it goes through ReadProc; the "m" in the
// reading mode turns mapping off as well.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// A worker's buffer, kept from one file to the next so that reading and writing a page of TIFF
// maps no fresh memory per file; each is a fixed 256 KB or a row of the widest page so far.
std::vector<uint8_t>& KeptBuffer(int which) {
  thread_local std::vector<uint8_t> buffers[4];
  return buffers[which];
}
enum KeptBufferUse { kReadBlock, kWritePending, kRowSamples, kRowPixels };
constexpr size_t kIoBlock = size_t(256) << 10;

// A TIFF file read through its descriptor, never held whole: libtiff's small reads (a strip of
// one row, a directory) are served from one block filled 256 KB at a time, larger ones go
// straight into libtiff's buffer. The file's size is the one it had when opened; one that
// becomes shorter meanwhile reads as truncated.
struct FileSource {
  int fd = -1;
  uint64_t size = 0;
  uint64_t position = 0;
  std::vector<uint8_t>* block = &KeptBuffer(kReadBlock);
  uint64_t blockStart = 0;
  size_t blockLength = 0;
};

tmsize_t ReadFileProc(thandle_t handle, void* buffer, tmsize_t length) {
  auto* f = static_cast<FileSource*>(handle);
  if (length <= 0 || f->position >= f->size) return 0;
  const size_t want = size_t(std::min<uint64_t>(uint64_t(length), f->size - f->position));
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < want) {
    const uint64_t at = f->position;
    if (at >= f->blockStart && at < f->blockStart + f->blockLength) {
      const size_t count = std::min(want - done, size_t(f->blockStart + f->blockLength - at));
      std::memcpy(out + done, f->block->data() + (at - f->blockStart), count);
      done += count;
      f->position += count;
      continue;
    }
    const size_t blockSize = f->block->size();
    const bool direct = want - done >= blockSize;
    const ssize_t n = direct ? ::pread(f->fd, out + done, want - done, off_t(at))
                             : ::pread(f->fd, f->block->data(), blockSize, off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (direct) {
      done += size_t(n);
      f->position += uint64_t(n);
    } else {
      f->blockStart = at;
      f->blockLength = size_t(n);
    }
  }
  return tmsize_t(done);
}

tmsize_t NoWriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekFileProc(thandle_t handle, toff_t offset, int whence) {
  auto* f = static_cast<FileSource*>(handle);
  uint64_t target = 0;
  if (!SeekTarget(f->position, f->size, offset, whence, target)) return toff_t(-1);
  f->position = target;
  return target;
}

toff_t SizeFileProc(thandle_t handle) { return static_cast<FileSource*>(handle)->size; }

// libtiff's output going straight into a file being written: appended bytes wait in a block and
// go out 256 KB at a time; the few bytes libtiff goes back to (the header's offset of the page's
// directory, written last) are written over what went out before.
struct FileSink {
  AtomicFileWriter* writer = nullptr;
  uint64_t flushed = 0;  // bytes handed to the writer
  std::vector<uint8_t>* pending = &KeptBuffer(kWritePending);  // the bytes after them
  uint64_t position = 0;
  uint64_t size() const { return flushed + pending->size(); }
  bool Flush() {
    const bool ok = writer->Append(pending->data(), pending->size());
    flushed += pending->size();
    pending->clear();
    return ok;
  }
};

tmsize_t WriteSinkProc(thandle_t handle, void* buffer, tmsize_t length) {
  auto* f = static_cast<FileSink*>(handle);
  if (length < 0) return -1;
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint64_t at = f->position;
  size_t left = size_t(length);
  if (at < f->flushed && left > 0) {
    const size_t over = size_t(std::min<uint64_t>(left, f->flushed - at));
    if (!f->writer->WriteAt(at, in, over)) return -1;
    at += over, in += over, left -= over;
  }
  if (left > 0) {
    const size_t from = size_t(at - f->flushed);
    try {
      if (from + left > f->pending->size()) f->pending->resize(from + left);  // a gap reads as zeros
    } catch (...) {
      return -1;
    }
    std::memcpy(f->pending->data() + from, in, left);
    if (f->pending->size() >= kIoBlock && !f->Flush()) return -1;
  }
  f->position += uint64_t(length);
  return length;
}

tmsize_t NoReadProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekSinkProc(thandle_t handle, toff_t offset, int whence) {
  auto* f = static_cast<FileSink*>(handle);
  uint64_t target = 0;
  if (!SeekTarget(f->position, f->size(), offset, whence, target)) return toff_t(-1);
  f->position = target;
  return target;
}

toff_t SizeSinkProc(thandle_t handle) { return static_cast<FileSink*>(handle)->size(); }

// libtiff's messages of one handle: the first error is kept, warnings are dropped.
struct Messages {
  // Empty means no error so far; WritePage tests this after the handle is closed.
  std::string error;
};

int ErrorProc(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* m = static_cast<Messages*>(user);
  if (m->error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    m->error = text;
  }
  // Nonzero marks the message as handled, so libtiff does not pass it on to its global handler.
  return 1;
}

int WarningProc(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Closing a handle that was opened for writing flushes pending data, so destroying a TiffHandle
// can still call WriteProc and ErrorProc.
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle OpenWith(thandle_t handle, const char* mode, Messages& messages, TIFFReadWriteProc read,
                    TIFFReadWriteProc write, TIFFSeekProc seek, TIFFSizeProc size) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, ErrorProc, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, WarningProc, &messages);
  // No single buffer of libtiff's own (a strip, a tile, a colour map) beyond 256 MB.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(256) << 20);
  TIFF* tif = TIFFClientOpenExt("tiff", mode, handle, read, write, seek, CloseProc, size, MapProc,
                                UnmapProc, options);
  TIFFOpenOptionsFree(options);
  return TiffHandle(tif);
}

TiffHandle Open(MemoryFile& file, const char* mode, Messages& messages) {
  return OpenWith(&file, mode, messages, ReadProc, WriteProc, SeekProc, SizeProc);
}

TiffHandle Open(FileSource& file, Messages& messages) {
  // Every open starts at the beginning; the block read before stays good.
  file.position = 0;
  return OpenWith(&file, "rm", messages, ReadFileProc, NoWriteProc, SeekFileProc, SizeFileProc);
}

TiffHandle Open(FileSink& file, Messages& messages) {
  return OpenWith(&file, "w", messages, NoReadProc, WriteSinkProc, SeekSinkProc, SizeSinkProc);
}

// ---- decoding ----

// The layout tags of the current page, with libtiff's defaults where a tag is missing and a
// photometric reading told by the samples where none is given.
struct StoredTags {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  uint16_t compression = COMPRESSION_NONE, inkset = INKSET_CMYK;
  uint16_t extraCount = 0;
  uint16_t* extraKinds = nullptr;  // libtiff's, valid while the page is current

  int colours() const { return int(spp) - int(extraCount); }
  bool grey() const { return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE; }
  // The sample that holds alpha (the first extra one, when it is alpha), or -1.
  int alphaSample() const {
    const bool alpha = extraCount > 0 && (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA ||
                                          extraKinds[0] == EXTRASAMPLE_UNASSALPHA);
    return alpha ? colours() : -1;
  }
  bool associatedAlpha() const { return alphaSample() >= 0 && extraKinds[0] == EXTRASAMPLE_ASSOCALPHA; }
};

StoredTags ReadStoredTags(TIFF* tif) {
  StoredTags l;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &l.inkset);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) {
    l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &l.extraCount, &l.extraKinds);
  return l;
}

[[noreturn]] void Fail(const Messages& messages, const char* fallback) {
  throw ImageReadError(std::string("Cannot read the TIFF picture: ") +
                       (messages.error.empty() ? fallback : messages.error));
}

// Maps a sample of `bits` bits to 0 … 255. 16-bit samples keep their high byte; small depths are
// stretched so that their largest value becomes 255: a 4-bit 7 gives 7 × 255 / 15 = 119.
uint8_t Scale(unsigned value, int bits) {
  if (bits == 16) return uint8_t(value >> 8);
  if (bits == 8) return uint8_t(value);
  return uint8_t(value * 255 / ((1u << bits) - 1));
}

// The samples of one page a band of whole rows at a time, rows in order top-down: a row of a
// page in strips (contiguous samples), a row of tiles of a tiled one; a planar page (each sample
// in planes of its own) is read whole. Other layouts are left to libtiff's RGBA reader.
class SampleReader {
 public:
  SampleReader(TIFF* tif, int width, int height, int spp, int bits, bool planar)
      : tif_(tif), width_(width), height_(height), spp_(spp), bits_(bits), planar_(planar) {}

  // Checks the layout and sets the reading up; false when libtiff cannot read it this way.
  bool Start() {
    const uint64_t perPixel = uint64_t(planar_ ? 1 : spp_) * uint64_t(bits_);
    line_ = size_t((uint64_t(width_) * perPixel + 7) / 8);
    if (!TIFFIsTiled(tif_)) {
      if (TIFFScanlineSize(tif_) != tmsize_t(line_)) return false;
      if (planar_) return Fill(0, height_, [&](int s, int y) { return ReadRow(s, y); });
      rows_ = &KeptBuffer(kRowSamples);
      return true;
    }
    TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth_);
    TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileHeight_);
    const tmsize_t tileRow = TIFFTileRowSize(tif_), tileSize = TIFFTileSize(tif_);
    if (tileWidth_ == 0 || tileHeight_ == 0 || tileRow <= 0 || tileSize <= 0 ||
        uint64_t(tileWidth_) * perPixel % 8 != 0) {
      return false;
    }
    tileRow_ = size_t(tileRow);
    tile_.resize(size_t(tileSize));
    if (planar_) return Fill(0, height_, [&](int s, int y) { return ReadTileRow(s, y); });
    return true;
  }

  // Makes row `y` readable (rows are asked for in order); false when libtiff reports an error.
  bool Load(int y) {
    if (y >= top_ && y < top_ + count_) return true;
    if (planar_) return false;  // read whole by Start
    if (!TIFFIsTiled(tif_)) {
      return Fill(y, 1, [&](int s, int row) { return ReadRow(s, row); });
    }
    const int top = int(uint32_t(y) / tileHeight_ * tileHeight_);
    return Fill(top, std::min(int(tileHeight_), height_ - top),
                [&](int s, int row) { return ReadTileRow(s, row); });
  }

  // Sample `s` of pixel (x, y) of a loaded row, as stored (1 … 16 bits).
  unsigned Sample(int x, int y, int s) const {
    const uint8_t* row = planar_ ? RowOf(s, y) : RowOf(0, y);
    const size_t index = planar_ ? size_t(x) : size_t(x) * size_t(spp_) + size_t(s);
    if (bits_ == 16) {
      uint16_t v;
      // libtiff has already brought 16-bit samples into the machine's byte order, so the two bytes
      // are taken as they are.
      std::memcpy(&v, row + 2 * index, 2);
      return v;
    }
    if (bits_ == 8) return row[index];
    const size_t bit = index * size_t(bits_);
    // Small samples are packed from the high bit down. For 2-bit sample 5, `bit` is 10, so byte 1
    // is shifted right by 8 − 2 − 2 = 4 and masked with 3.
    return (row[bit / 8] >> (8 - bits_ - int(bit % 8))) & ((1u << bits_) - 1);
  }

  // A loaded row of contiguous samples.
  const uint8_t* Row(int y) const { return RowOf(0, y); }

 private:
  // Reads rows top … top + count − 1 of every plane into the band through `read(plane, row)`.
  template <class Read>
  bool Fill(int top, int count, Read read) {
    const int planes = planar_ ? spp_ : 1;
    top_ = top, count_ = count;
    rows_->resize(line_ * size_t(count) * size_t(planes));
    if (TIFFIsTiled(tif_)) {
      for (int s = 0; s < planes; ++s)
        for (int row = top; row < top + count; row += int(tileHeight_))
          if (!read(s, row)) return false;
      return true;
    }
    for (int s = 0; s < planes; ++s)
      for (int row = top; row < top + count; ++row)
        if (!read(s, row)) return false;
    return true;
  }
  bool ReadRow(int s, int y) { return TIFFReadScanline(tif_, RowOf(s, y), uint32_t(y), uint16_t(s)) >= 0; }
  // Reads the row of tiles starting at row `ty` of plane `s` into the band.
  bool ReadTileRow(int s, int ty) {
    const uint64_t perPixel = uint64_t(planar_ ? 1 : spp_) * uint64_t(bits_);
    for (uint32_t tx = 0; tx < uint32_t(width_); tx += tileWidth_) {
      if (TIFFReadTile(tif_, tile_.data(), tx, uint32_t(ty), 0, uint16_t(s)) < 0) return false;
      const size_t offset = size_t(uint64_t(tx) * perPixel / 8);
      const size_t bytes = std::min(tileRow_, line_ - offset);
      for (uint32_t r = 0; r < tileHeight_ && ty + int(r) < height_; ++r) {
        std::memcpy(RowOf(s, ty + int(r)) + offset, tile_.data() + size_t(r) * tileRow_, bytes);
      }
    }
    return true;
  }
  uint8_t* RowOf(int s, int y) {
    return rows_->data() + (size_t(s) * size_t(count_) + size_t(y - top_)) * line_;
  }
  const uint8_t* RowOf(int s, int y) const {
    return rows_->data() + (size_t(s) * size_t(count_) + size_t(y - top_)) * line_;
  }
  TIFF* tif_;
  int width_, height_, spp_, bits_;
  bool planar_;
  size_t line_ = 0;
  uint32_t tileWidth_ = 0, tileHeight_ = 0;
  size_t tileRow_ = 0;
  std::vector<uint8_t> tile_;
  std::vector<uint8_t> band_;  // a band of tile rows or a whole planar page
  std::vector<uint8_t>* rows_ = &band_;  // the band, or a row kept by the worker for strips
  int top_ = 0, count_ = 0;  // the rows the band holds
};

// The page through libtiff's RGBA reader (any photometric, tiles, JPEG-in-TIFF, odd depths).
void ReadThroughRgba(TIFF* tif, int width, int height, const Messages& messages,
                     DecodedPicture& picture, bool keepRgba) {
  // Every pixel is written by a successful read; a failed one throws below.
  std::vector<uint32_t, UninitialisedAllocator<uint32_t>> raster(size_t(width) * size_t(height));
  char reason[1024] = "";
  // Asks first whether libtiff can convert this layout at all. The answer comes in `reason` and
  // not through ErrorProc, hence the separate throw.
  if (!TIFFRGBAImageOK(tif, reason)) {
    throw ImageReadError(std::string("Cannot read the TIFF picture: ") + reason);
  }
  if (!TIFFReadRGBAImageOriented(tif, uint32_t(width), uint32_t(height), raster.data(),
                                 ORIENTATION_TOPLEFT, 0)) {
    Fail(messages, "the data is damaged");
  }
  std::vector<uint8_t> rgba(raster.size() * 4);
  // Follows the pixels and not the tags: one pixel with alpha below 255 sets it, and a fully
  // opaque page is reported as having no alpha.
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
  // libtiff owns these arrays and they live as long as the handle, so they are not freed here.
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  std::vector<Color> palette;
  // An empty palette tells DecodeTiff that the page has no colour map.
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return palette;
  // With 2^bits entries, any sample of that depth is a valid index.
  const size_t count = size_t(1) << bits;
  bool eightBit = true;
  for (size_t i = 0; i < count; ++i) eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
  // One value of 256 or more in any channel marks the whole map as 16-bit, and 0xC800 >> 8 gives
  // 200. Otherwise a 200 is taken as it is, where the shift would have made it 0.
  const int shift = eightBit ? 0 : 8;
  for (size_t i = 0; i < count; ++i)
    palette.push_back(RGB(uint8_t(red[i] >> shift), uint8_t(green[i] >> shift), uint8_t(blue[i] >> shift)));
  return palette;
}

}  // namespace

// The version, 42 for classic TIFF and 43 for BigTIFF, is a 16-bit number in the byte order that
// the first two letters name, so it sits in byte 2 after "II" and in byte 3 after "MM". The size
// test comes first and keeps short data from being indexed.
bool IsTiffData(const uint8_t* data, size_t size) {
  const bool little = size >= 4 && data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0;
  const bool big = size >= 4 && data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
  return little || big;
}

// Opens the data as DecodeTiff does but fetches only two tags and decodes no pixels. `claimed` is
// left as it was when the result is false.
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
  if (!MetadataBlockFits(length, length)) return {};  // larger than any profile this program keeps
  const uint8_t* from = static_cast<const uint8_t*>(bytes);
  return std::vector<uint8_t>(from, from + length);
}

}  // namespace

namespace {

// Whether the file holds a page after its first (reduced-resolution copies of a page, such as
// thumbnails, are no pages of their own).
bool HasAnotherPage(TIFF* tif) {
  for (int directories = 0; directories < 10000 && TIFFReadDirectory(tif); ++directories) {
    uint32_t kind = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SUBFILETYPE, &kind);
    if (!(kind & FILETYPE_REDUCEDIMAGE)) return true;
  }
  return false;
}

// Decodes the page in directory `directory` of the file `open()` opens; `picture.bitmap` may
// bring storage to reuse.
template <class OpenFile>
void DecodePage(OpenFile open, int directory, bool keepRgba, DecodedPicture& picture);

// Decodes the first page of the file `open()` opens (it is opened twice: once to look for more
// pages, which are left out with a warning).
template <class OpenFile>
void WarnOfOtherPages(OpenFile open) {
  Messages messages;
  TiffHandle pages = open(messages);
  if (pages && HasAnotherPage(pages.get())) Warn("only the first page was kept");
}

template <class OpenFile>
void DecodeFirstPage(OpenFile open, bool keepRgba, DecodedPicture& picture) {
  WarnOfOtherPages(open);
  DecodePage(open, 0, keepRgba, picture);
}

// The TIFF data in memory as libtiff reads it; refused when it is no TIFF.
MemoryFile TiffInMemory(const uint8_t* data, size_t size) {
  if (!IsTiffData(data, size)) throw ImageReadError("Cannot read the TIFF picture: the data is not a TIFF file");
  MemoryFile file;
  file.data = data;
  file.size = size;
  return file;
}

// Opens `file` from its start, each time it is called (a page decode opens the file twice).
auto OpenerOf(MemoryFile& file) {
  return [&file](Messages& messages) {
    file.position = 0;
    return Open(file, "rm", messages);
  };
}

}  // namespace

namespace {

// The directory numbers of the pages of the opened file.
std::vector<int> PagesOf(TIFF* tif, size_t atMost) {
  std::vector<int> pages;
  // Reduced-resolution copies of a page (thumbnails) are no pages of their own.
  for (int directory = 0; directory < 10000 && pages.size() < atMost; ++directory) {
    uint32_t kind = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SUBFILETYPE, &kind);
    if (directory == 0 || !(kind & FILETYPE_REDUCEDIMAGE)) pages.push_back(directory);
    if (!TIFFReadDirectory(tif)) break;
  }
  return pages;
}

}  // namespace

size_t CountTiffFilePages(const std::string& path, size_t atMost) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return 0;
  Messages messages;
  TIFFOpenOptionsSetErrorHandlerExtR(options, ErrorProc, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, WarningProc, &messages);
  // Only the directories are read, not the pixels.
  TiffHandle tif(TIFFOpenExt(path.c_str(), "rm", options));
  TIFFOpenOptionsFree(options);
  return tif ? PagesOf(tif.get(), atMost).size() : 0;
}

std::vector<int> TiffPageDirectories(const uint8_t* data, size_t size, size_t atMost) {
  if (!IsTiffData(data, size)) return {};
  MemoryFile file;
  file.data = data;
  file.size = size;
  Messages messages;
  TiffHandle tif = Open(file, "rm", messages);
  return tif ? PagesOf(tif.get(), atMost) : std::vector<int>();
}

DecodedPicture DecodeTiff(const uint8_t* data, size_t size, bool keepRgba) {
  MemoryFile file = TiffInMemory(data, size);
  DecodedPicture picture;
  DecodeFirstPage(OpenerOf(file), keepRgba, picture);
  return picture;
}

DecodedPicture DecodeTiffPage(const uint8_t* data, size_t size, int directory, bool keepRgba) {
  MemoryFile file = TiffInMemory(data, size);
  DecodedPicture picture;
  DecodePage(OpenerOf(file), directory, keepRgba, picture);
  return picture;
}

namespace {

// An open file of TIFF data, read through a FileSource.
struct OpenedTiffFile {
  explicit OpenedTiffFile(const std::string& path) : opened(OpenRegularFile(path)) {
    source.fd = opened.fd;
    source.size = opened.size;
    try {
      // Made here, never inside libtiff's read: no exception may cross libtiff. A small file
      // needs a block of its size only; a larger block kept from before serves as it is.
      if (source.block->size() < kIoBlock) source.block->resize(size_t(std::min<uint64_t>(kIoBlock, opened.size)) + 1);
    } catch (...) {
      ::close(opened.fd);
      throw;
    }
  }
  ~OpenedTiffFile() { ::close(opened.fd); }
  OpenedTiffFile(const OpenedTiffFile&) = delete;
  OpenedTiffFile& operator=(const OpenedTiffFile&) = delete;
  bool IsTiff() {
    uint8_t head[4] = {};
    return ::pread(source.fd, head, 4, 0) == 4 && IsTiffData(head, 4);
  }
  OpenedFile opened;
  FileSource source;
};

template <class OpenFile>
void DecodePage(OpenFile open, int directory, bool keepRgba, DecodedPicture& picture) {
  Messages messages;
  TiffHandle tif = open(messages);
  if (!tif) Fail(messages, "the header is damaged");
  if (directory > 0 && !TIFFSetDirectory(tif.get(), tdir_t(directory))) Fail(messages, "a page is damaged");

  const StoredTags tags = ReadStoredTags(tif.get());
  const auto& [width, height, bits, spp, photometric, planar, format, compression, inkset, extraCount,
               extraKinds] = tags;

  picture.lossless = compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG &&
                     compression != COMPRESSION_WEBP && compression != COMPRESSION_JXL;
  // The largest need: the samples as stored, the RGBA pixels and the bitmap.
  const uint64_t bytesPerSample = bits > 8 ? 2 : 1;
  CheckDecodedSize(width, height, 7 + uint64_t(spp) * bytesPerSample, "TIFF");
  const int w = int(width), h = int(height);

  const int colours = tags.colours(), alphaSample = tags.alphaSample();
  const bool associated = tags.associatedAlpha(), grey = tags.grey();
  const bool known =
      format == SAMPLEFORMAT_UINT &&
      (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) &&
      ((grey && colours == 1) || (photometric == PHOTOMETRIC_PALETTE && colours == 1 && bits <= 8) ||
       (photometric == PHOTOMETRIC_RGB && colours == 3) ||
       (photometric == PHOTOMETRIC_SEPARATED && inkset == INKSET_CMYK && colours == 4)) &&
      compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG;
  if (!known) {
    ReadThroughRgba(tif.get(), w, h, messages, picture, keepRgba);
    return;
  }

  SampleReader reader(tif.get(), w, h, spp, bits, planar == PLANARCONFIG_SEPARATE);
  if (!reader.Start()) Fail(messages, "the data is damaged");
  auto load = [&](int y) {
    if (!reader.Load(y)) Fail(messages, "the data is damaged");
  };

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
      load(y);
      uint8_t* row = b.ScanLine(y);
      std::memset(row, 0, b.stride());
      for (int x = 0; x < w; ++x) {
        const size_t bit = size_t(x) * size_t(step);
        row[bit / 8] |= uint8_t(reader.Sample(x, y, 0) << (8 - step - int(bit % 8)));
      }
    }
    return;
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
        load(y);
        const uint8_t* in = reader.Row(y);
        uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x, in += spp, row += 3) row[0] = in[2], row[1] = in[1], row[2] = in[0];
      }
      return;
    }
    if (photometric == PHOTOMETRIC_SEPARATED) {
      // CMYK inks through the page's own profile, when it has one.
      if (const std::unique_ptr<CmykToSrgb> profile = CmykToSrgb::For(ReadProfile(tif.get()), false)) {
        std::vector<uint8_t> inks(size_t(w) * 4);
        for (int y = 0; y < h; ++y) {
          load(y);
          for (int x = 0; x < w; ++x)
            for (int s = 0; s < 4; ++s) inks[size_t(x) * 4 + size_t(s)] = Scale(reader.Sample(x, y, s), bits);
          profile->Row(inks.data(), w, b.ScanLine(y));
        }
        return;
      }
    }
    for (int y = 0; y < h; ++y) {
      load(y);
      uint8_t* row = b.ScanLine(y);
      for (int x = 0; x < w; ++x, row += 3) {
        uint8_t rgb[3];
        colourOf(x, y, rgb);
        row[0] = rgb[2], row[1] = rgb[1], row[2] = rgb[0];
      }
    }
    return;
  }

  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  uint8_t* out = rgba.data();
  for (int y = 0; y < h; ++y) {
    load(y);
    for (int x = 0; x < w; ++x, out += 4) {
      colourOf(x, y, out);
      out[3] = Scale(reader.Sample(x, y, alphaSample), bits);
      if (associated && out[3] != 0 && out[3] != 255) {
        for (int s = 0; s < 3; ++s) out[s] = uint8_t(std::min(255u, (out[s] * 255u + out[3] / 2) / out[3]));
      }
    }
  }
  picture.hasAlpha = true;
  CompositeOverWhite(w, h, rgba.data(), picture.bitmap);
  if (keepRgba) picture.rgba = std::move(rgba);
  return;
}

}  // namespace

DecodedPicture ReadTiffFile(const std::string& path, bool keepRgba, Bitmap storage) {
  OpenedTiffFile file(path);
  if (!file.IsTiff()) throw ImageReadError("Cannot read the TIFF picture: the data is not a TIFF file");
  DecodedPicture picture;
  picture.bitmap = std::move(storage);
  DecodeFirstPage([&](Messages& messages) { return Open(file.source, messages); }, keepRgba, picture);
  return picture;
}

bool TiffFileHoldsSixteenBits(const std::string& path) {
  OpenedTiffFile file(path);
  if (!file.IsTiff()) return false;  // decoding names what is wrong
  Messages messages;
  TiffHandle tif = Open(file.source, messages);
  uint16_t bits = 1;
  if (!tif) return false;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  return bits == 16;
}

bool TiffFileMayHoldAlpha(const std::string& path) {
  OpenedTiffFile file(path);
  if (!file.IsTiff()) return true;  // decoding names what is wrong
  Messages messages;
  TiffHandle tif = Open(file.source, messages);
  if (!tif) return true;
  uint16_t spp = 1, photometric = 0, extraCount = 0;
  uint16_t* extraKinds = nullptr;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) return true;
  // libtiff's RGBA reader takes a fourth sample of an RGB page as alpha even when no extra
  // sample is declared; CMYK's fourth is black ink.
  const bool noAlpha = extraCount == 0 && (spp < 4 || (photometric == PHOTOMETRIC_SEPARATED && spp == 4));
  return !noAlpha;
}

// ---- encoding ----

namespace {

[[noreturn]] void FailWrite(const Messages& messages, const char* fallback) {
  throw FileError(std::string("Cannot write the picture as TIFF: ") +
                  (messages.error.empty() ? fallback : messages.error));
}

// Describes a page to WritePage. A pixel may take at most 4 bytes (bits × spp up to 32), since the
// row buffer is sized for that.
struct PageLayout {
  int width, height;
  uint16_t bits, spp, photometric;
  bool alpha = false;
  // Borrowed, so the palette must live until WritePage returns.
  const std::vector<Color>* palette = nullptr;  // for palette pages
  bool predictor = false;
};

// Writes one page into the file `tif` opens; `rowAt(y, buffer)` gives row y in the page's layout.
template <class RowAt>
void WritePage(TIFF* t, const PageLayout& page, RowAt rowAt, const Messages& messages) {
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
  std::vector<uint8_t>& buffer = KeptBuffer(kRowPixels);
  buffer.resize(std::max(buffer.size(), size_t(page.width) * std::max<size_t>(4, size_t(page.spp) * page.bits / 8) + 16));
  for (int y = 0; y < page.height; ++y) {
    // libtiff may change the row in place (the predictor), so every row goes through the buffer.
    rowAt(y, buffer.data());
    if (TIFFWriteScanline(t, buffer.data(), uint32_t(y), 0) < 0) FailWrite(messages, "a row cannot be written");
  }
  if (!TIFFWriteDirectory(t)) FailWrite(messages, "the page cannot be written");
}

void CheckPage(const PageLayout& page) {
  if (page.width <= 0 || page.height <= 0) {
    throw FileError("Cannot write the picture as TIFF: the picture is empty");
  }
}

template <class RowAt>
std::vector<uint8_t> EncodePage(const PageLayout& page, RowAt rowAt) {
  CheckPage(page);
  std::vector<uint8_t> out;
  MemoryFile file;
  file.out = &out;
  Messages messages;
  {
    TiffHandle tif = Open(file, "w", messages);
    if (!tif) FailWrite(messages, "the encoder cannot be set up");
    WritePage(tif.get(), page, rowAt, messages);
  }
  if (!messages.error.empty()) FailWrite(messages, "");
  out.resize(size_t(file.size));
  return out;
}

// A TIFF written into memory page after page.
class PageFile {
 public:
  PageFile() {
    file_.out = &out_;
    tif_ = Open(file_, "w", messages_);
    if (!tif_) FailWrite(messages_, "the encoder cannot be set up");
  }
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // Writes one page; `rowAt(y, buffer)` gives row y in the page's layout.
  template <class RowAt>
  void Add(const PageLayout& page, RowAt rowAt) {
    CheckPage(page);
    WritePage(tif_.get(), page, rowAt, messages_);
  }

  std::vector<uint8_t> Finish() {
    tif_.reset();  // writes what libtiff still holds
    if (!messages_.error.empty()) FailWrite(messages_, "");
    out_.resize(size_t(file_.size));
    return std::move(out_);
  }

 private:
  std::vector<uint8_t> out_;
  MemoryFile file_;
  Messages messages_;
  TiffHandle tif_;
};

// Writes the page straight into the file at `path`, replacing a file there only once it is
// complete. A failed write names the path (FileError of AtomicFileWriter); libtiff's own faults
// are named as EncodePage names them.
template <class RowAt>
void WritePageFile(const PageLayout& page, RowAt rowAt, const std::string& path) {
  CheckPage(page);
  AtomicFileWriter writer(path);
  FileSink sink;
  sink.writer = &writer;
  sink.pending->clear();
  Messages messages;
  try {
    TiffHandle tif = Open(sink, messages);
    if (!tif) FailWrite(messages, "the encoder cannot be set up");
    WritePage(tif.get(), page, rowAt, messages);
    tif.reset();  // closing flushes libtiff's last bytes into the sink
    if (!messages.error.empty()) FailWrite(messages, "");
  } catch (const FileError&) {
    if (writer.failed()) writer.Commit();  // the disk's own fault (full, gone) names the path
    throw;
  }
  sink.Flush();
  writer.Commit();  // reports a failed write
}

// The layout of a bitmap's page and the rows that fill it, given to `write(page, rowAt)`.
template <class Write>
auto WithBitmapPage(const Bitmap& bitmap, Write write) {
  const PixelFormat f = bitmap.format();
  const size_t rowBytes = (size_t(bitmap.width()) * size_t(BitsPerPixel(f)) + 7) / 8;
  if (HasPalette(f)) {
    const int bits = int(f);
    const bool blackWhite = bits == 1 && bitmap.palette.size() >= 2 &&
                            (bitmap.palette[0] & 0xFFFFFF) == clBlack && (bitmap.palette[1] & 0xFFFFFF) == clWhite;
    PageLayout page{bitmap.width(), bitmap.height(), uint16_t(bits), 1,
                    uint16_t(blackWhite ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE)};
    if (!blackWhite) page.palette = &bitmap.palette;
    return write(page, [&](int y, uint8_t* buffer) { std::memcpy(buffer, bitmap.ScanLine(y), rowBytes); });
  }
  PageLayout page{bitmap.width(), bitmap.height(), 8, 3, PHOTOMETRIC_RGB};
  page.predictor = true;
  return write(page, [&](int y, uint8_t* buffer) {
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

}  // namespace

std::vector<uint8_t> EncodeTiff(const Bitmap& bitmap) {
  return WithBitmapPage(bitmap, [](const PageLayout& page, auto rowAt) { return EncodePage(page, rowAt); });
}

void WriteTiffFile(const Bitmap& bitmap, const std::string& path) {
  WithBitmapPage(bitmap, [&](const PageLayout& page, auto rowAt) { WritePageFile(page, rowAt, path); });
}

std::vector<uint8_t> EncodeTiffRgba(int width, int height, const uint8_t* rgba) {
  PageLayout page{width, height, 8, 4, PHOTOMETRIC_RGB};
  page.alpha = true;
  page.predictor = true;
  return EncodePage(page, [&](int y, uint8_t* buffer) {
    std::memcpy(buffer, rgba + size_t(y) * size_t(width) * 4, size_t(width) * 4);
  });
}

std::vector<uint8_t> EncodeTiffDeep(const DeepPicture& picture) {
  const uint16_t colours = picture.grey ? 1 : 3;
  PageLayout page{picture.width, picture.height, 16, uint16_t(colours + (picture.alpha ? 1 : 0)),
                  uint16_t(picture.grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB)};
  page.alpha = picture.alpha;
  page.predictor = true;
  return EncodePage(page, [&](int y, uint8_t* buffer) {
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
  MemoryFile file = TiffInMemory(data, size);
  Messages messages;
  TiffHandle tif = Open(file, "rm", messages);
  if (!tif) Fail(messages, "the header is damaged");
  const StoredTags tags = ReadStoredTags(tif.get());
  const auto& [width, height, bits, spp, photometric, planar, format, compression, inkset, extraCount,
               extraKinds] = tags;
  const int colours = tags.colours();
  const bool grey = tags.grey(), alpha = tags.alphaSample() >= 0;
  if (bits != 16 || format != SAMPLEFORMAT_UINT || compression == COMPRESSION_JPEG ||
      compression == COMPRESSION_OJPEG || !((grey && colours == 1) || (photometric == PHOTOMETRIC_RGB && colours == 3))) {
    return false;
  }
  CheckDecodedSize(width, height, 8 + uint64_t(spp) * 2, "TIFF");
  MemoryFile pages = file;  // a reading of its own: `tif` keeps its place in `file`
  WarnOfOtherPages(OpenerOf(pages));
  const int w = int(width), h = int(height);
  SampleReader reader(tif.get(), w, h, spp, bits, planar == PLANARCONFIG_SEPARATE);
  if (!reader.Start()) Fail(messages, "the data is damaged");
  const bool white = photometric == PHOTOMETRIC_MINISWHITE;
  const bool associated = tags.associatedAlpha();
  std::vector<uint16_t> rgba(size_t(w) * size_t(h) * 4);
  uint16_t* out = rgba.data();
  for (int y = 0; y < h; ++y) {
    if (!reader.Load(y)) Fail(messages, "the data is damaged");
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

// ---- pages ----

namespace {

class TiffPageReader : public FrameReader {
 public:
  TiffPageReader(const uint8_t* data, size_t size)
      : data_(data), size_(size), pages_(TiffPageDirectories(data, size, SIZE_MAX)) {}

  size_t frameCount() const override { return pages_.size(); }
  FrameTiming timing() const override { return FrameTiming{1}; }

  bool Next(Frame& frame) override {
    if (next_ >= pages_.size()) return false;
    DecodedPicture page = DecodeTiffPage(data_, size_, pages_[next_++], true);
    const Bitmap& b = page.bitmap;
    frame.width = b.width(), frame.height = b.height();
    frame.delayMs = 0;
    if (!page.rgba.empty()) {
      frame.rgba = std::move(page.rgba);
      return true;
    }
    frame.rgba.resize(size_t(b.width()) * size_t(b.height()) * 4);
    uint8_t* p = frame.rgba.data();
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x, p += 4) {
        const Color c = PixelColor(b, x, y);
        p[0] = RedOf(c), p[1] = GreenOf(c), p[2] = BlueOf(c), p[3] = 255;
      }
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  std::vector<int> pages_;
  size_t next_ = 0;
};

class TiffPageWriter : public FrameWriter {
 public:
  void Add(const Frame& frame) override {
    const int w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0 || frame.rgba.size() < size_t(w) * size_t(h) * 4) {
      throw FileError("Cannot write the picture as TIFF: the picture is empty");
    }
    bool alpha = false;
    for (size_t i = 3; i < frame.rgba.size() && !alpha; i += 4) alpha = frame.rgba[i] != 255;
    // Pages may differ in size; each keeps alpha only when it has some.
    PageLayout page{w, h, 8, uint16_t(alpha ? 4 : 3), PHOTOMETRIC_RGB};
    page.alpha = alpha;
    page.predictor = true;
    file_.Add(page, [&](int y, uint8_t* buffer) {
      const uint8_t* row = frame.rgba.data() + size_t(y) * size_t(w) * 4;
      if (alpha) {
        std::memcpy(buffer, row, size_t(w) * 4);
        return;
      }
      for (int x = 0; x < w; ++x, row += 4, buffer += 3) buffer[0] = row[0], buffer[1] = row[1], buffer[2] = row[2];
    });
    ++pages_;
  }

  std::vector<uint8_t> Finish() override {
    if (pages_ == 0) throw FileError("Cannot write the picture as TIFF: the file has no page");
    return file_.Finish();
  }

 private:
  PageFile file_;
  size_t pages_ = 0;
};

}  // namespace

std::unique_ptr<FrameReader> ReadTiffPages(const uint8_t* data, size_t size) {
  if (!IsTiffData(data, size)) throw ImageReadError("Cannot read the TIFF picture: the data is not a TIFF file");
  return std::make_unique<TiffPageReader>(data, size);
}

std::unique_ptr<FrameWriter> WriteTiffPages() { return std::make_unique<TiffPageWriter>(); }

}  // namespace tessaly
