#include "platform/bmp_codec.h"

#include <bit>
#include <cstring>

#include "platform/decode_limit.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#ifdef TESSALY_HOSTILE_DECODER
#include "support/hostile_decoder.h"  // the runner's test variant only
#endif

namespace tessaly {

namespace {

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

[[noreturn]] void Invalid(const std::string& reason) {
  throw ImageReadError("Bitmap image is not valid: " + reason);
}

[[noreturn]] void Truncated() { Invalid("the file is truncated"); }

// Little-endian fields of the file, every read checked against its end.
class Bytes {
 public:
  // Keeps the pointer without copying, so the buffer must outlive this object and the pointers
  // handed out by at().
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t size() const { return size_; }
  const uint8_t* at(size_t offset, size_t count) const {
    // Comparing count with the rest, not offset + count with the size, keeps a huge offset from
    // wrapping round and passing.
    if (offset > size_ || count > size_ - offset) Truncated();
    return data_ + offset;
  }
  uint16_t u16(size_t offset) const {
    const uint8_t* p = at(offset, 2);
    return uint16_t(p[0] | (p[1] << 8));
  }
  uint32_t u32(size_t offset) const {
    const uint8_t* p = at(offset, 4);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  int32_t i32(size_t offset) const { return int32_t(u32(offset)); }

 private:
  const uint8_t* data_;
  size_t size_;
};

// What the headers say.
struct Header {
  int64_t width = 0;
  int64_t height = 0;  // rows, always positive; topDown tells the order
  bool topDown = false;
  bool core = false;  // OS/2 1.x header: 3-byte palette entries
  int bits = 0;
  uint32_t compression = kBiRgb;
  uint32_t colorsUsed = 0;
  // Stay zero unless the compression is kBiBitfields; MakeChannel turns a zero mask into a channel
  // that reads as 0.
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue
  size_t paletteOffset = 0;
  // 0 means the file names no position; ReadBmp then takes the pixels to follow the palette.
  uint32_t pixelOffset = 0;
};

// Field offsets count from the start of the file: the info header begins at byte 14, so its width
// lies at 18. Fields that a short header lacks keep their defaults.
Header ReadHeader(const Bytes& f) {
  if (f.size() < 2 || f.at(0, 2)[0] != 'B' || f.at(0, 2)[1] != 'M') Invalid("not a BMP file");
  Header h;
  h.pixelOffset = f.u32(10);
  const uint32_t headerSize = f.u32(14);
  if (headerSize == 12) {
    h.core = true;
    h.width = f.u16(18);
    h.height = f.u16(20);
    h.bits = f.u16(24);
  } else if (headerSize >= 16 && headerSize <= 124) {
    // Checks the header's whole length at once, so a file cut off inside it fails even where no
    // field is read.
    f.at(14, headerSize);
    h.width = f.i32(18);
    const int32_t height = f.i32(22);
    h.topDown = height < 0;
    // Widened before negating, since -2147483648 has no positive counterpart in 32 bits.
    h.height = height < 0 ? -int64_t(height) : int64_t(height);
    h.bits = f.u16(28);
    if (headerSize >= 20) h.compression = f.u32(30);
    if (headerSize >= 36) h.colorsUsed = f.u32(46);
    // OS/2 2.x uses 3 and 4 for its own Huffman and RLE24 codings.
    if (headerSize == 64 && h.compression >= 3) Invalid("unsupported compression " + std::to_string(h.compression));
  } else {
    Invalid("unknown header size " + std::to_string(headerSize));
  }
  h.paletteOffset = 14 + size_t(headerSize);
  if (h.compression == kBiBitfields) {
    // Masks follow a 40-byte header; larger headers hold them inside.
    const size_t at = headerSize >= 52 ? 54 : h.paletteOffset;
    for (int i = 0; i < 3; ++i) h.masks[i] = f.u32(at + 4 * size_t(i));
    // After a 40-byte header the three masks fill bytes 54 to 65, so the palette position moves
    // from 54 to 66.
    if (headerSize < 52) h.paletteOffset += 12;
  }

  if (h.width <= 0 || h.height <= 0) Invalid("the picture has no pixels (zero size)");
  // FileFormat casts this depth to PixelFormat and ReadPalette shifts by it, so other values must
  // stop here.
  switch (h.bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: Invalid("unsupported bit depth " + std::to_string(h.bits));
  }
  const bool fits = h.compression == kBiRgb || (h.compression == kBiRle8 && h.bits == 8) ||
                    (h.compression == kBiRle4 && h.bits == 4) ||
                    (h.compression == kBiBitfields && (h.bits == 16 || h.bits == 32));
  if (!fits) Invalid("unsupported compression " + std::to_string(h.compression) + " at " + std::to_string(h.bits) + " bits");
  // DecodeRle places its rows bottom-up without looking at topDown.
  if (h.topDown && (h.compression == kBiRle8 || h.compression == kBiRle4)) Invalid("a compressed picture cannot be top-down");
  return h;
}

// One colour channel given by a bit mask, scaled to 0 … 255.
struct Channel {
  int shift = 0;
  int bits = 0;
  uint32_t mask = 0;
  // Channels of 8 bits or more keep their top 8; narrower ones are scaled with rounding so that
  // full intensity gives 255. With 5 bits, 31 becomes 255 and 16 becomes (16 * 255 + 15) / 31 =
  // 132.
  uint8_t Get(uint32_t pixel) const {
    if (bits == 0) return 0;
    const uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return uint8_t(v >> (bits - 8));
    const uint32_t top = (1u << bits) - 1;
    return uint8_t((v * 255 + top / 2) / top);
  }
};

Channel MakeChannel(uint32_t mask) {
  Channel c;
  if (mask == 0) return c;
  c.mask = mask;
  c.shift = std::countr_zero(mask);
  c.bits = std::popcount(mask);
  // A solid run of ones, shifted down, equals 2^bits - 1: 0x7E0 gives 0x3F with 6 bits and passes,
  // while 0x5 has 2 bits but is not 3. A full 32-bit mask is handled apart because shifting by 32
  // is undefined.
  if ((mask >> c.shift) != (c.bits == 32 ? 0xFFFFFFFFu : (1u << c.bits) - 1)) Invalid("the colour masks are not contiguous");
  return c;
}

PixelFormat LoadedFormat(const Header& h) {
  switch (h.bits) {
    case 1: return PixelFormat::pf1bit;
    case 4: return PixelFormat::pf4bit;
    case 8: return PixelFormat::pf8bit;
    case 16:
      // Plain 16-bit pixels are 5-5-5 and fit the 15-bit format directly. Other masks, such as
      // 5-6-5, go to 24 bits, where the sixth green bit is not lost.
      if (h.compression == kBiRgb || (h.masks[0] == 0x7C00 && h.masks[1] == 0x3E0 && h.masks[2] == 0x1F))
        return PixelFormat::pf15bit;
      return PixelFormat::pf24bit;
    case 24: return PixelFormat::pf24bit;
    default: return PixelFormat::pf32bit;
  }
}

// The format whose row layout matches the file's rows (16-bit words share the 15-bit layout).
PixelFormat FileFormat(const Header& h) {
  return h.bits == 16 ? PixelFormat::pf15bit : PixelFormat(h.bits);
}

std::string SizeText(int64_t w, int64_t h) { return std::to_string(w) + " × " + std::to_string(h); }

// Takes the smallest of what the depth allows, what the header declares and what the file has room
// for. With the palette at 54 and pixels at 62, only two 4-byte entries are read, whatever the
// header says.
std::vector<Color> ReadPalette(const Bytes& f, const Header& h) {
  const size_t entrySize = h.core ? 3 : 4;
  size_t count = size_t(1) << h.bits;
  if (h.colorsUsed != 0 && h.colorsUsed < count) count = h.colorsUsed;
  // A palette never reaches into the pixels or past the end of the file.
  size_t end = f.size();
  if (h.pixelOffset >= h.paletteOffset && h.pixelOffset < end) end = h.pixelOffset;
  const size_t room = end > h.paletteOffset ? (end - h.paletteOffset) / entrySize : 0;
  if (room < count) count = room;
  if (count == 0) Invalid("the palette is missing");
  std::vector<Color> palette(count);
  const uint8_t* p = f.at(h.paletteOffset, count * entrySize);
  for (size_t i = 0; i < count; ++i, p += entrySize) palette[i] = RGB(p[2], p[1], p[0]);
  return palette;
}

// Walks RLE8 or RLE4 codes over a picture of `width` × `height` (bottom-up). With `b`, decodes
// them into its index rows; pixels the codes skip keep index 0 and codes that point outside the
// picture are dropped. Without, only follows them, so a file whose codes run out before the end
// of the picture (or its end-of-picture code) is refused as truncated before anything is
// allocated: a few bytes could otherwise claim a picture of hundreds of megabytes.
void WalkRle(const Bytes& f, size_t pos, int64_t width, int64_t height, bool four, Bitmap* b) {
  int64_t x = 0, y = 0;
  const auto put = [&](int index) {
    if (x < width && y < height) {
      uint8_t* row = b->ScanLine(int(height - 1 - y));
      if (four) {
        const int shift = (x & 1) ? 0 : 4;
        row[x / 2] = uint8_t((row[x / 2] & ~(0xF << shift)) | ((index & 0xF) << shift));
      } else {
        row[x] = uint8_t(index);
      }
    }
    ++x;
  };
  while (y < height) {
    const uint8_t* code = f.at(pos, 2);
    pos += 2;
    if (code[0] > 0) {  // a run of one value (two alternating indexes in RLE4)
      if (!b) {
        x += code[0];
        continue;
      }
      for (int i = 0; i < code[0]; ++i) put(four ? ((i & 1) ? code[1] & 0xF : code[1] >> 4) : code[1]);
    } else if (code[1] == 0) {  // end of line
      x = 0;
      ++y;
    } else if (code[1] == 1) {  // end of picture
      return;
    } else if (code[1] == 2) {  // move right and up
      const uint8_t* delta = f.at(pos, 2);
      pos += 2;
      x += delta[0];
      y += delta[1];
    } else {  // literal indexes, padded to a 16-bit boundary
      const int count = code[1];
      const size_t bytes = four ? (size_t(count) + 1) / 2 : size_t(count);
      const uint8_t* literal = f.at(pos, bytes);
      if (b) {
        for (int i = 0; i < count; ++i) put(four ? ((i & 1) ? literal[i / 2] & 0xF : literal[i / 2] >> 4) : literal[i]);
      } else {
        x += count;
      }
      pos += (bytes + 1) & ~size_t(1);
    }
  }
}

// Copies or unpacks uncompressed rows into `b`.
void DecodeRows(const Bytes& f, size_t pos, const Header& h, Bitmap& b) {
  const size_t fileStride = RowStride(int(h.width), FileFormat(h));
  const uint8_t* pixels = f.at(pos, fileStride * size_t(h.height));
  // Runs before the copy decision, so masks with gaps are rejected even for rows that would be
  // copied.
  const Channel r = MakeChannel(h.masks[0]), g = MakeChannel(h.masks[1]), bl = MakeChannel(h.masks[2]);
  // True when file and picture share the row layout, which also makes b.stride() equal to
  // fileStride for the memcpy below.
  const bool copy = (h.bits != 16 && h.bits != 32) || h.compression == kBiRgb ||
                    (h.bits == 32 && h.masks[0] == 0xFF0000 && h.masks[1] == 0xFF00 && h.masks[2] == 0xFF) ||
                    b.format() == PixelFormat::pf15bit;
  const int w = b.width();
  for (int64_t i = 0; i < h.height; ++i) {
    const uint8_t* src = pixels + size_t(i) * fileStride;
    uint8_t* dst = b.ScanLine(int(h.topDown ? i : h.height - 1 - i));
    if (copy) {
      std::memcpy(dst, src, b.stride());
      if (b.format() == PixelFormat::pf15bit)
        for (int x = 0; x < w; ++x) dst[2 * x + 1] &= 0x7F;  // the unused top bit
      continue;
    }
    // Unpacked rows end up as 32-bit pixels, or as 24-bit ones when the file's are 16-bit.
    const int outBytes = b.format() == PixelFormat::pf32bit ? 4 : 3;
    for (int x = 0; x < w; ++x) {
      const uint32_t v = h.bits == 16 ? uint32_t(src[2 * x] | (src[2 * x + 1] << 8))
                                      : uint32_t(src[4 * x]) | (uint32_t(src[4 * x + 1]) << 8) |
                                            (uint32_t(src[4 * x + 2]) << 16) | (uint32_t(src[4 * x + 3]) << 24);
      uint8_t* p = dst + size_t(x) * outBytes;
      p[0] = bl.Get(v);
      p[1] = g.Get(v);
      p[2] = r.Get(v);
      if (outBytes == 4) p[3] = 0;
    }
  }
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

Bitmap ReadBmp(const uint8_t* data, size_t size) {
#ifdef TESSALY_HOSTILE_DECODER
  if (std::optional<Bitmap> picture = test::MisbehaveOnMarkedInput(data, size)) return *picture;
#endif
  const Bytes f(data, size);
  const Header h = ReadHeader(f);
  const PixelFormat format = LoadedFormat(h);
  // Sizes in 64 bits: a width below 2^31 keeps the row size far from overflowing.
  const uint64_t stride = RowStride(int(h.width), format);
  const uint64_t limit = MaxDecodedPictureBytes();
  if (stride > limit || uint64_t(h.height) > limit / stride)
    throw ImageReadError(TooLargeMessage(uint64_t(h.width), uint64_t(std::abs(int64_t(h.height)))));

  Bitmap b;
  b.SetFormatRaw(format);
  if (HasPalette(format)) b.palette = ReadPalette(f, h);
  size_t pos = h.paletteOffset + (HasPalette(format) ? b.palette.size() * (h.core ? 3 : 4) : 0);
  if (h.pixelOffset != 0) {
    if (h.pixelOffset >= f.size()) Truncated();
    pos = h.pixelOffset;
  }
  // Every pixel's data must be there before the picture is allocated: the uncompressed rows, or
  // codes that reach the end of the picture (a compressed file that ends early is refused all the
  // same, only later).
  const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
  if (rle) {
    WalkRle(f, pos, h.width, h.height, h.compression == kBiRle4, nullptr);
  } else {
    f.at(pos, RowStride(int(h.width), FileFormat(h)) * size_t(h.height));
  }
  // The pixels start as index 0 (or black), as codes that skip pixels expect.
  b.SetSize(int(h.width), int(h.height));
  std::memset(b.data(), 0, b.stride() * size_t(b.height()));
  if (rle)
    WalkRle(f, pos, b.width(), b.height(), h.compression == kBiRle4, &b);
  else
    DecodeRows(f, pos, h, b);
  return b;
}

Bitmap ReadBmpFile(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  return ReadBmp(bytes.data(), bytes.size());
}

namespace {

// The file's headers and palette: everything before the rows.
std::vector<uint8_t> BmpHead(const Bitmap& bitmap) {
  const PixelFormat format = bitmap.format();
  const int bits = BitsPerPixel(format);
  const size_t stride = bitmap.stride();
  const size_t paletteCount =
      HasPalette(format) ? std::min(std::max<size_t>(bitmap.palette.size(), 1), size_t(PaletteSize(format))) : 0;
  const uint64_t offset = 14 + 40 + 4 * uint64_t(paletteCount);
  const uint64_t imageSize = uint64_t(stride) * uint64_t(bitmap.height());
  if (offset + imageSize > 0xFFFFFFFFu)
    throw FileError("the picture is too large for a BMP file (" + SizeText(bitmap.width(), bitmap.height()) + ")");

  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, uint32_t(offset + imageSize));
  Put32(out, 0);
  Put32(out, uint32_t(offset));
  Put32(out, 40);
  Put32(out, uint32_t(bitmap.width()));
  Put32(out, uint32_t(bitmap.height()));  // positive: rows stored bottom-up
  Put16(out, 1);
  Put16(out, uint16_t(bits));
  Put32(out, kBiRgb);
  Put32(out, uint32_t(imageSize));
  Put32(out, 3780);  // 96 dots per inch
  Put32(out, 3780);
  Put32(out, uint32_t(paletteCount));
  Put32(out, 0);
  for (size_t i = 0; i < paletteCount; ++i) {
    const Color c = i < bitmap.palette.size() ? bitmap.palette[i] : clBlack;
    out.push_back(BlueOf(c));
    out.push_back(GreenOf(c));
    out.push_back(RedOf(c));
    out.push_back(0);
  }
  return out;
}

}  // namespace

void WriteBmpFile(const Bitmap& bitmap, const std::string& path) {
  std::vector<uint8_t> block = BmpHead(bitmap);
  AtomicFileWriter writer(path);
  // The rows go out bottom-up straight from the picture, gathered into blocks of 256 KB.
  constexpr size_t kBlock = size_t(256) << 10;
  const size_t stride = bitmap.stride();
  block.reserve(std::max(kBlock, block.size() + stride));
  for (int y = bitmap.height() - 1; y >= 0; --y) {
    if (block.size() + stride > kBlock && !block.empty()) {
      if (!writer.Append(block.data(), block.size())) break;
      block.clear();
    }
    const uint8_t* row = bitmap.ScanLine(y);
    block.insert(block.end(), row, row + stride);
  }
  writer.Append(block.data(), block.size());
  writer.Commit();  // reports a failed write, naming the path
}

std::vector<uint8_t> WriteBmp(const Bitmap& bitmap) {
  std::vector<uint8_t> out = BmpHead(bitmap);
  out.reserve(out.size() + bitmap.stride() * size_t(bitmap.height()));
  for (int y = bitmap.height() - 1; y >= 0; --y) {
    const uint8_t* row = bitmap.ScanLine(y);
    out.insert(out.end(), row, row + bitmap.stride());
  }
  return out;
}

}  // namespace tessaly
