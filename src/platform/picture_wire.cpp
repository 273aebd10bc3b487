/*
 * Writes pictures as little-endian 32- and 64-bit fields followed by raw pixel bytes, and reads
 * them back. The readers share a cursor `at`, which Read32 and Take check against the bytes and
 * move on, so several pictures can follow one another in one buffer. A kit picture starts with a
 * whole bitmap and adds its own fields after it. The fields carry no tags, so writer and reader
 * must keep the same order.
 */
#include "platform/picture_wire.h"

#include <cstring>

#include "platform/errors.h"

namespace tessaly {

namespace {

// A side of more than this many pixels is no picture any decoder of ours gives.
constexpr uint32_t kLongestSide = 1u << 24;

// Shifting puts the lowest byte first whatever the host's byte order: 0x0102 becomes 02 01 00 00.
void Append32(std::string& bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes += char((value >> shift) & 0xFF);
}

void Append64(std::string& bytes, uint64_t value) {
  Append32(bytes, uint32_t(value));
  Append32(bytes, uint32_t(value >> 32));
}

[[noreturn]] void Malformed(const char* what) {
  throw ImageReadError(std::string("the decoded picture sent back is malformed (") + what + ")");
}

uint32_t Read32(std::string_view bytes, size_t& at) {
  // The size is tested first because bytes.size() − 4 would wrap for fewer than four bytes.
  if (bytes.size() < 4 || at > bytes.size() - 4) Malformed("cut short");
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
  at += 4;
  return value;
}

uint64_t Read64(std::string_view bytes, size_t& at) {
  // The low half has a statement of its own: within one expression the order of the two reads
  // would be unspecified and the halves could change places.
  const uint64_t low = Read32(bytes, at);
  return low | (uint64_t(Read32(bytes, at)) << 32);
}

// The next `length` bytes, checked to be there.
const char* Take(std::string_view bytes, size_t& at, uint64_t length) {
  // Once `at` is known to lie within the bytes the subtraction cannot wrap, and a huge length is
  // refused without ever being added to `at`.
  if (at > bytes.size() || length > bytes.size() - at) Malformed("cut short");
  const char* start = bytes.data() + at;
  at += size_t(length);
  return start;
}

bool KnownFormat(uint32_t bits) {
  for (PixelFormat f : {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit,
                        PixelFormat::pf15bit, PixelFormat::pf24bit, PixelFormat::pf32bit}) {
    if (bits == uint32_t(f)) return true;
  }
  return false;
}

}  // namespace

uint64_t BitmapRows(const Bitmap& bitmap) {
  return bitmap.empty() ? 0 : uint64_t(bitmap.stride()) * uint64_t(bitmap.height());
}

void AppendBitmap(std::string& bytes, const Bitmap& bitmap) {
  AppendBitmapHeader(bytes, bitmap);
  if (const uint64_t length = BitmapRows(bitmap)) bytes.append(reinterpret_cast<const char*>(bitmap.data()), size_t(length));
}

void AppendBitmapHeader(std::string& bytes, const Bitmap& bitmap) {
  Append32(bytes, uint32_t(bitmap.format()));
  Append32(bytes, uint32_t(bitmap.width()));
  Append32(bytes, uint32_t(bitmap.height()));
  Append32(bytes, bitmap.transparent ? 1 : 0);
  Append32(bytes, bitmap.transparentColor);
  Append32(bytes, uint32_t(bitmap.palette.size()));
  for (Color c : bitmap.palette) Append32(bytes, c);
  // The reader works this length out again from the format and sides and refuses a different one.
  Append64(bytes, BitmapRows(bitmap));
}

Bitmap ReadBitmapAt(std::string_view bytes, size_t& at) {
  const uint32_t bits = Read32(bytes, at);
  const uint32_t width = Read32(bytes, at), height = Read32(bytes, at);
  const bool transparent = Read32(bytes, at) != 0;
  const Color transparentColor = Read32(bytes, at);
  const uint32_t colours = Read32(bytes, at);
  if (!KnownFormat(bits)) Malformed("an unknown pixel format");
  if (width > kLongestSide || height > kLongestSide) Malformed("a side too long");
  // Checked before the vector is made, so a wrong count costs no large allocation.
  if (colours > 256) Malformed("a palette too long");
  std::vector<Color> palette(colours);
  for (Color& c : palette) c = Read32(bytes, at);
  const PixelFormat format = PixelFormat(bits);
  const uint64_t length = Read64(bytes, at);
  // Both sides are at most 2^24 here, so they fit an int. A picture with a zero side must announce
  // zero bytes of rows.
  const uint64_t expected = width == 0 || height == 0 ? 0 : uint64_t(RowStride(int(width), format)) * height;
  if (length != expected) Malformed("rows that do not match its size");
  // Must stay ahead of SetSizeForDecoding: the rows are known to be present before memory is taken
  // for them.
  const char* rows = Take(bytes, at, length);
  Bitmap bitmap;
  bitmap.ResetForDecoding(format);
  if (length > 0) {
    bitmap.SetSizeForDecoding(int(width), int(height));
    std::memcpy(bitmap.data(), rows, size_t(length));
  }
  bitmap.palette = std::move(palette);
  bitmap.transparent = transparent;
  bitmap.transparentColor = transparentColor;
  return bitmap;
}

void AppendKitImage(std::string& bytes, const KitImage& picture) {
  // An invalid picture still fills the bitmap's place, with an empty one, so the fields after it
  // stay where the reader expects them.
  AppendBitmap(bytes, picture.valid() ? picture.pixels() : Bitmap());
  Append32(bytes, picture.hasAlpha() ? 1 : 0);
  if (picture.hasAlpha()) {
    // One byte a pixel, copied as a single block from row 0, so the alpha rows must lie one after
    // another without padding. No length is written; the reader derives it from the size of the
    // pixels.
    bytes.append(reinterpret_cast<const char*>(picture.AlphaRow(0)),
                 size_t(picture.width()) * size_t(picture.height()));
  }
  Append32(bytes, picture.transparent ? 1 : 0);
  Append32(bytes, picture.transparentColor);
  Append32(bytes, uint32_t(picture.jpegQuality));
  Append32(bytes, picture.webpLossless ? 1 : 0);
  Append32(bytes, uint32_t(picture.sourceType()));
  Append32(bytes, uint32_t(picture.loadError().size()));
  bytes += picture.loadError();
}

KitImage ReadKitImageAt(std::string_view bytes, size_t& at) {
  Bitmap pixels = ReadBitmapAt(bytes, at);
  const PixelFormat format = pixels.format();
  if (!pixels.empty() && format != PixelFormat::pf24bit && !HasPalette(format)) {
    Malformed("a kit picture of 15 or 32 bits");
  }
  // Copied first, because the bitmap is moved into FromBitmap on the next line.
  std::vector<Color> palette = pixels.palette;
  KitImage picture = KitImage::FromBitmap(std::move(pixels));
  picture.pixels().palette = std::move(palette);  // exactly as it was, however long
  if (Read32(bytes, at) != 0) {
    const uint64_t length = uint64_t(picture.width()) * uint64_t(picture.height());
    if (!picture.valid()) Malformed("an alpha plane without pixels");
    // Taken before AddAlpha, so bytes that end too early throw before the plane is made.
    const char* alpha = Take(bytes, at, length);
    picture.AddAlpha();
    std::memcpy(picture.AlphaRow(0), alpha, size_t(length));
  }
  picture.transparent = Read32(bytes, at) != 0;
  picture.transparentColor = Read32(bytes, at);
  picture.jpegQuality = int(Read32(bytes, at));
  picture.webpLossless = Read32(bytes, at) != 0;
  const int sourceType = int(Read32(bytes, at));
  const uint32_t errorLength = Read32(bytes, at);
  const char* error = Take(bytes, at, errorLength);
  picture.SetLoaded(sourceType, std::string(error, errorLength));
  return picture;
}

void AppendRgba(std::string& bytes, const std::vector<uint8_t>& rgba, int width, int height) {
  Append32(bytes, uint32_t(width));
  Append32(bytes, uint32_t(height));
  // The vector's own length is written, so it must be width × height × 4 or ReadRgbaAt refuses the
  // result.
  Append64(bytes, rgba.size());
  bytes.append(reinterpret_cast<const char*>(rgba.data()), rgba.size());
}

void ReadRgbaAt(std::string_view bytes, size_t& at, std::vector<uint8_t>& rgba, int& width, int& height) {
  const uint32_t w = Read32(bytes, at), h = Read32(bytes, at);
  if (w > kLongestSide || h > kLongestSide) Malformed("a side too long");
  const uint64_t length = Read64(bytes, at);
  // With sides of at most 2^24 the product is at most 2^50 and cannot wrap.
  if (length != uint64_t(w) * h * 4) Malformed("pixels that do not match its size");
  const char* pixels = Take(bytes, at, length);
  // The outputs are first touched here, after the last check, so malformed bytes leave the
  // caller's pixels and size as they were, though `at` may have moved.
  rgba.assign(reinterpret_cast<const uint8_t*>(pixels), reinterpret_cast<const uint8_t*>(pixels) + length);
  width = int(w);
  height = int(h);
}

}  // namespace tessaly
