/*
 * Decodes picture files into one in-memory form and encodes that form back into files. Decode
 * picks a codec by type, and FromBitmap, FromRgba or FromPng turn its result into rows of 24-bit
 * B, G, R bytes or palette indices, with an optional alpha plane and one optional transparent
 * colour beside them. Load tries the named decoder first and then the one DetectKitType finds in
 * the content. Encode takes the opposite way, folding alpha and the transparent colour into
 * whatever the target format can hold. ReplacePixels and Orient change the pixels while keeping
 * the settings that belong to the picture.
 */
#include "platform/kit_image.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/decoded_picture.h"
#include "platform/file_write.h"
#include "platform/gif_codec.h"
#include "platform/heif_codec.h"
#include "platform/jpeg_codec.h"
#include "platform/kit_pixels.h"
#include "platform/orient.h"
#include "platform/png_codec.h"
#include "platform/tiff_codec.h"
#include "platform/webp_codec.h"

namespace tessaly {

namespace {

// The most pixel bytes Create allocates, row stride times height. A 24-bit picture of 20000 ×
// 20000 needs 60000 × 20000 = 1.2e9 bytes, above 2^30 = 1073741824, so Create throws.
constexpr size_t kMaxPixelBytes = size_t(1) << 30;

// Depths other than 1, 4 and 8 become 24-bit, so asking Create for 32 bits also gives three bytes
// a pixel.
PixelFormat FormatOfBits(int bits) {
  switch (bits) {
    case 1: return PixelFormat::pf1bit;
    case 4: return PixelFormat::pf4bit;
    case 8: return PixelFormat::pf8bit;
    default: return PixelFormat::pf24bit;
  }
}

// A palette picture's own colours: as many as it has, at most the format's size. Only a picture
// without any gets the format's size in black (what its pixels then show).
std::vector<Color> PictureColours(const std::vector<Color>& palette, PixelFormat format) {
  // Entries beyond the format's size are dropped, as no pixel can index them. A shorter palette
  // stays short: PixelColor shows an index past its end as black.
  const size_t full = size_t(PaletteSize(format));
  if (palette.empty()) return std::vector<Color>(full, clBlack);
  return std::vector<Color>(palette.begin(), palette.begin() + std::ptrdiff_t(std::min(full, palette.size())));
}

bool IsKitType(int code) {
  switch (code) {
    case kKitBmp: case kKitJpeg: case kKitPng: case kKitTiff: case kKitGif: case kKitWebp:
    case kKitHeif:
      return true;
    default:
      return false;
  }
}

// A 24-bit picture from the R, G, B bytes of decoded RGBA pixels, with or without their alpha.
KitImage FromRgba(int width, int height, const std::vector<uint8_t>& rgba, bool withAlpha) {
  KitImage image = KitImage::Create(width, height, 24);
  if (withAlpha) image.AddAlpha();
  for (int y = 0; y < height; ++y) {
    // Widened to size_t before multiplying: 30000 × 30000 × 4 is 3.6e9, which an int cannot hold.
    const uint8_t* in = rgba.data() + size_t(y) * size_t(width) * 4;
    uint8_t* out = image.Row(y);
    uint8_t* alpha = withAlpha ? image.AlphaRow(y) : nullptr;
    for (int x = 0; x < width; ++x, in += 4) {
      // The source runs R, G, B, A while the kit's rows run B, G, R, so the first and third bytes
      // change places.
      out[3 * x] = in[2], out[3 * x + 1] = in[1], out[3 * x + 2] = in[0];
      if (alpha) alpha[x] = in[3];
    }
  }
  return image;
}

// The colours a palette PNG holds: its PLTE entries, or the grey levels of a grey file. The
// decoded bitmap's palette is longer (the format's full size, padded with black).
size_t FileColourCount(const PngPicture& png) {
  // A grey file of 2 bits gives 1 << 2 = 4 levels.
  return png.colorType == kPngPalette ? png.palette.size() : size_t(1) << png.bitDepth;
}

// The kit's view of a decoded PNG: alpha kept as an alpha plane over the uncomposited colours,
// a single transparent colour kept as the transparent colour, palettes kept.
KitImage FromPng(const PngPicture& png) {
  const bool paletteBitmap = HasPalette(png.bitmap.format());
  // Tested before the palette: a palette cannot hold an alpha per pixel, so such a picture becomes
  // 24-bit even if its bitmap is indexed.
  if (png.hasAlpha) return FromRgba(png.width, png.height, png.rgba, true);
  if (png.hasTransparentColor && !paletteBitmap) {
    // The bitmap shows transparent pixels white; the kit keeps their own colour.
    KitImage image = FromRgba(png.width, png.height, png.rgba, false);
    image.transparent = true;
    image.transparentColor = png.transparentColor & 0xFFFFFF;
    return image;
  }
  KitImage image = KitImage::FromBitmap(png.bitmap);
  // Drops the padding, so that the palette shows the file's own colours; TrimPalette still keeps
  // every entry a pixel uses.
  if (paletteBitmap) image.TrimPalette(FileColourCount(png));
  if (png.hasTransparentColor) {
    image.transparent = true;
    // The colour is taken from the palette entry the file marks, because the kit compares colours,
    // not indices. An index that is negative or past the palette's end falls back to the decoder's
    // colour.
    image.transparentColor =
        png.transparentIndex >= 0 && size_t(png.transparentIndex) < png.bitmap.palette.size()
            ? png.bitmap.palette[size_t(png.transparentIndex)]
            : png.transparentColor & 0xFFFFFF;
  }
  return image;
}

// The kit's view of the other decoders' pictures: alpha kept as an alpha plane, palettes and a
// transparent colour kept.
KitImage FromDecoded(DecodedPicture&& decoded) {
  // With alpha the RGBA bytes are used and the bitmap supplies just the size; without it the
  // bitmap's storage is moved instead of copied.
  KitImage image = decoded.hasAlpha
                       ? FromRgba(decoded.bitmap.width(), decoded.bitmap.height(), decoded.rgba, true)
                       : KitImage::FromBitmap(std::move(decoded.bitmap));
  image.webpLossless = decoded.lossless;
  return image;
}

// Returns a fresh picture or throws. Callers set sourceType_ and restore jpegQuality themselves,
// since assigning the result replaces both. BMP and PNG are marked for lossless WebP output, while
// the decoders behind FromDecoded report their own mark.
KitImage Decode(int type, const std::vector<uint8_t>& data) {
  KitImage image;
  switch (type) {
    case kKitBmp:
      image = KitImage::FromBitmap(ReadBmp(data.data(), data.size()));
      image.webpLossless = true;
      return image;
    case kKitJpeg: {
      Bitmap bitmap;
      DecodeJpeg(data.data(), data.size(), bitmap);
      return KitImage::FromBitmap(std::move(bitmap));
    }
    case kKitPng:
      image = FromPng(DecodePng(data.data(), data.size(), true));
      image.webpLossless = true;
      return image;
    case kKitWebp:
      return FromDecoded(DecodeWebp(data.data(), data.size(), true));
    case kKitTiff:
      return FromDecoded(DecodeTiff(data.data(), data.size(), true));
    case kKitGif:
      return FromDecoded(DecodeGif(data.data(), data.size()));
    case kKitHeif:
      return FromDecoded(DecodeHeif(data.data(), data.size(), true));
    default:
      throw ImageReadError("Unknown picture format");
  }
}

// R, G, B, A bytes of every pixel, for PNG output with an alpha channel.
std::vector<uint8_t> ToRgba(const KitImage& image) {
  std::vector<uint8_t> rgba(size_t(image.width()) * size_t(image.height()) * 4);
  uint8_t* out = rgba.data();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x, out += 4) {
      const Color c = image.PixelColor(x, y);
      out[0] = RedOf(c), out[1] = GreenOf(c), out[2] = BlueOf(c);
      // A pixel of the transparent colour gets alpha 0 whatever its alpha plane says, and keeps
      // its R, G and B.
      out[3] = image.IsTransparentPixel(x, y) ? 0 : image.PixelAlpha(x, y);
    }
  return rgba;
}

}  // namespace

bool KitImage::Load(const std::string& path, int code) {
  // A JPEG named as such is decoded as the file is read, into the storage of the picture before.
  Bitmap storage = std::move(pixels_);
  Empty();
  width_ = height_ = 0;
  // Kept across the attempts, so that a later decoder's failure does not hide why the named one
  // refused the file.
  std::string error;  // the first reason a decoder gave
  auto failed = [&](const std::string& reason) {
    Empty();
    width_ = height_ = 0;
    loadError_ = error.empty() ? reason : error;
    return false;
  };
  if (code == kKitJpeg) {
    try {
      ReadJpegFile(path, storage);
      // Assigning a new KitImage overwrites jpegQuality as well, so it is carried across.
      const int quality = jpegQuality;
      *this = FromBitmap(std::move(storage));
      jpegQuality = quality;
      sourceType_ = kKitJpeg;
      if (valid()) return true;
    } catch (const FileError& e) {
      return failed(e.what());  // the file cannot be opened or read
    } catch (const std::exception& e) {
      error = e.what();  // not a JPEG after all: the content decides below
    }
    // Reached when the data did not decode as JPEG or gave no valid picture; nothing half-read may
    // remain for the attempts below.
    Empty();
    width_ = height_ = 0;
  }
  std::vector<uint8_t> data;
  try {
    data = ReadWholeFile(path);
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  // The named decoder first; when it fails (or none is named) the content decides.
  auto attempt = [&](int type) {
    try {
      const int quality = jpegQuality;
      *this = Decode(type, data);
      jpegQuality = quality;
      sourceType_ = type;
      return valid();
    } catch (const std::exception& e) {
      if (error.empty()) error = e.what();
      Empty();
      width_ = height_ = 0;
      return false;
    }
  };
  if (IsKitType(code) && attempt(code)) return true;
  const int detected = DetectKitType(data.data(), data.size());
  // The decoder that has just failed is not run again on the same data. A GIF named as PNG fails
  // in the PNG decoder, is detected here and ends with sourceType_ kKitGif.
  if (detected != kKitNone && detected != code && attempt(detected)) return true;
  // This text is reported only when no decoder gave a reason of its own.
  return failed("the file is not a picture of a known format");
}

bool KitImage::Save(const std::string& path, int code) const { return Save(path, code, jpegQuality); }

bool KitImage::Save(const std::string& path, int code, int quality) const {
  if (!valid() || !IsKitType(code)) return false;
  if (SavedAsJpeg(code)) {
    WriteJpegFile(pixels_, path, quality);  // streamed to the file as it is encoded
    return true;
  }
  // Encode finishes before the writer is called, so an encoder that throws leaves the file at
  // `path` untouched.
  WriteFileAtomic(path, Encode(code, quality));
  return true;
}

// Goes through ToRgba so that the alpha plane and the transparent colour both count.
Bitmap KitImage::OverWhite() const {
  Bitmap flat;
  CompositeOverWhite(width_, height_, ToRgba(*this).data(), flat);
  return flat;
}

std::vector<uint8_t> KitImage::Encode(int code, int quality) const {
  // An empty result stands for an invalid picture or an unknown code; Save tests the same
  // conditions first and returns false.
  if (!valid() || !IsKitType(code)) return {};
  // BMP and JPEG carry no transparency, so they encode the picture as shown over white.
  // WebP and TIFF hold a transparent colour as alpha; GIF holds alpha as its transparent index.
  const bool seeThrough = SeeThrough();
  if (code == kKitBmp) return WriteBmp(seeThrough ? OverWhite() : pixels_);
  if (SavedAsJpeg(code)) return EncodeJpeg(seeThrough ? OverWhite() : pixels_, quality);
  if (code == kKitWebp) {
    const WebpWriteOptions options{quality, webpLossless};
    return seeThrough ? EncodeWebpRgba(width_, height_, ToRgba(*this).data(), options)
                      : EncodeWebp(pixels_, options);
  }
  if (code == kKitTiff) {
    return seeThrough ? EncodeTiffRgba(width_, height_, ToRgba(*this).data()) : EncodeTiff(pixels_);
  }
  if (code == kKitGif) {
    // Without an alpha plane ToBitmap keeps the palette and hands the transparent colour on as a
    // mark, so the RGBA route is needed only for real alpha.
    return hasAlpha() ? EncodeGifRgba(width_, height_, ToRgba(*this).data()) : EncodeGif(ToBitmap(*this));
  }
  // Reached by kKitPng and by any code no branch above has taken.
  if (hasAlpha()) return EncodePngRgba(width_, height_, ToRgba(*this).data());
  return EncodePng(ToBitmap(*this));  // palette or RGB, tRNS for the transparent colour
}

KitImage KitImage::Create(int width, int height, int bitsPerPixel, const std::vector<Color>& palette) {
  KitImage image;
  // A size below 1 gives an empty picture, not an exception; only one that is too large throws.
  if (width < 1 || height < 1) return image;
  const PixelFormat format = FormatOfBits(bitsPerPixel);
  if (RowStride(width, format) * size_t(height) > kMaxPixelBytes) {
    throw ImageReadError("The picture is too large (" + std::to_string(width) + " x " +
                         std::to_string(height) + ")");
  }
  image.pixels_.SetFormatRaw(format);
  if (HasPalette(format)) image.pixels_.palette = PictureColours(palette, format);
  image.pixels_.SetSize(width, height);
  image.width_ = width;
  image.height_ = height;
  return image;
}

// Adopts the bitmap's storage when its rows already have a layout the kit uses: 24-bit, or a
// palette format whose palette is to be kept. Anything else goes to the copying overload, which
// converts it to 24-bit.
KitImage KitImage::FromBitmap(Bitmap&& bitmap, bool keepPalette) {
  const PixelFormat f = bitmap.format();
  const bool palette = keepPalette && HasPalette(f);
  if (bitmap.empty() || (!palette && f != PixelFormat::pf24bit)) {
    return FromBitmap(static_cast<const Bitmap&>(bitmap), keepPalette);
  }
  KitImage image;
  // Size and marks are read before the move below, after which `bitmap` can no longer be relied on
  // for them.
  image.width_ = bitmap.width();
  image.height_ = bitmap.height();
  image.transparent = bitmap.transparent;
  image.transparentColor = bitmap.transparentColor & 0xFFFFFF;
  image.pixels_ = std::move(bitmap);
  if (palette) {
    image.pixels_.palette = PictureColours(image.pixels_.palette, f);
  } else {
    // As a fresh 24-bit picture would be: no palette, no marks of its own.
    image.pixels_.palette.clear();
    image.pixels_.transparent = false;
    image.pixels_.transparentColor = 0;
  }
  return image;
}

// Swaps in new pixels while quality, source type and the lossless mark stay, as they describe the
// picture and not its pixels. All three are saved first because the assignment below replaces the
// whole object.
void KitImage::ReplacePixels(Bitmap&& pixels) {
  const int quality = jpegQuality;
  const int type = sourceType_;
  const bool lossless = webpLossless;
  std::vector<uint8_t> alpha;
  // An alpha plane fits only pixels of the same size, so otherwise it is dropped. The comparison
  // must come before the assignment, which overwrites width_ and height_.
  if (pixels.width() == width_ && pixels.height() == height_) alpha = std::move(alpha_);
  *this = FromBitmap(std::move(pixels));
  alpha_ = std::move(alpha);
  if (!valid()) alpha_.clear();
  jpegQuality = quality;
  sourceType_ = type;
  webpLossless = lossless;
}

void KitImage::Orient(int orientation) {
  // Orientation 1 means upright, so it and values outside 2 … 8 change nothing.
  if (!valid() || orientation < 2 || orientation > 8) return;
  // The alpha plane travels as an 8-bit bitmap, so that OrientBitmap turns it exactly as it turns
  // the pixels.
  Bitmap alpha;
  if (hasAlpha()) {
    alpha.ResetForDecoding(PixelFormat::pf8bit);
    alpha.SetSizeForDecoding(width_, height_);
    for (int y = 0; y < height_; ++y) std::memcpy(alpha.ScanLine(y), AlphaRow(y), size_t(width_));
    OrientBitmap(alpha, orientation);
  }
  Bitmap pixels = std::move(pixels_);
  OrientBitmap(pixels, orientation);
  ReplacePixels(std::move(pixels));
  if (!alpha.empty()) {
    // width_ and height_ are the turned size by now: 300 × 200 on its side is 200 × 300.
    // ReplacePixels has dropped the old plane if the sides changed, hence the resize. Rows are
    // copied singly because alpha_ is packed at width_ bytes a row.
    alpha_.resize(size_t(width_) * size_t(height_));
    for (int y = 0; y < height_; ++y) std::memcpy(AlphaRow(y), alpha.ScanLine(y), size_t(width_));
  }
}

KitImage KitImage::FromBitmap(const Bitmap& bitmap, bool keepPalette) {
  KitImage image;
  if (bitmap.empty()) return image;
  const int w = bitmap.width(), h = bitmap.height();
  const PixelFormat f = bitmap.format();
  const bool palette = keepPalette && HasPalette(f);
  if (palette) {
    image.pixels_ = bitmap;  // same layout: copy rows and palette as they are
    image.pixels_.palette = PictureColours(bitmap.palette, f);
  } else {
    image = Create(w, h, 24);
    for (int y = 0; y < h; ++y) {
      uint8_t* out = image.Row(y);
      if (f == PixelFormat::pf24bit) {
        // Both sides store B, G, R; only the pixel bytes of the row are copied, not any padding
        // after them.
        std::memcpy(out, bitmap.ScanLine(y), size_t(w) * 3);
        continue;
      }
      for (int x = 0; x < w; ++x) {
        // Qualified because the member PixelColor(x, y) would otherwise hide the free function
        // that reads a Bitmap.
        const Color c = tessaly::PixelColor(bitmap, x, y);
        out[3 * x] = BlueOf(c);
        out[3 * x + 1] = GreenOf(c);
        out[3 * x + 2] = RedOf(c);
      }
    }
  }
  // The palette branch does not go through Create, so the size is set here for both.
  image.width_ = w;
  image.height_ = h;
  image.transparent = bitmap.transparent;
  image.transparentColor = bitmap.transparentColor & 0xFFFFFF;
  return image;
}

// Releases pixels and alpha and resets the transparent colour and source type. width_ and height_
// are left alone, so callers set them to 0 themselves; jpegQuality and webpLossless also stay.
void KitImage::Empty() {
  pixels_.Clear();
  pixels_.palette.clear();
  pixels_.SetFormatRaw(PixelFormat::pf24bit);
  alpha_.clear();
  alpha_.shrink_to_fit();
  transparent = false;
  transparentColor = 0;
  sourceType_ = kKitNone;
}

void KitImage::TrimPalette(size_t count) {
  if (!valid() || !HasPalette(pixels_.format())) return;
  const int bits = bitsPerPixel();
  int highest = 0;
  for (int y = 0; y < height_; ++y) {
    const uint8_t* row = Row(y);
    for (int x = 0; x < width_; ++x) highest = std::max(highest, kit::IndexAt(row, x, bits));
  }
  // No index in use may lose its entry: with a count of 4 and a highest index of 5, six colours
  // stay. The palette is never lengthened.
  count = std::max(count, size_t(highest) + 1);
  if (count < pixels_.palette.size()) pixels_.palette.resize(count);
}

void KitImage::AddAlpha(uint8_t value) {
  if (!valid()) return;
  // Any earlier plane is replaced, one byte a pixel without row padding.
  alpha_.assign(size_t(width_) * size_t(height_), value);
}

// x and y must lie inside the picture, as they are not checked; a palette index past the palette's
// end is, and gives black.
Color KitImage::PixelColor(int x, int y) const {
  const uint8_t* row = Row(y);
  if (bitsPerPixel() == 24) return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  const int index = kit::IndexAt(row, x, bitsPerPixel());
  return size_t(index) < palette().size() ? palette()[size_t(index)] : clBlack;
}

bool KitImage::IsTransparentPixel(int x, int y) const {
  // Colours are compared, not indices, so two palette entries of the same colour are both
  // transparent.
  return transparent && PixelColor(x, y) == (transparentColor & 0xFFFFFF);
}

void DrawOnto(const KitImage& picture, Bitmap& target) {
  if (!picture.valid() || target.empty()) return;
  // Drawn from the top left corner and clipped to the smaller of the two sizes.
  const int w = std::min(picture.width(), target.width());
  const int h = std::min(picture.height(), target.height());
  const PixelFormat f = target.format();
  for (int y = 0; y < h; ++y) {
    uint8_t* out = target.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      if (picture.IsTransparentPixel(x, y)) continue;
      const uint8_t a = picture.PixelAlpha(x, y);
      if (a == 0) continue;
      Color c = picture.PixelColor(x, y);
      // Partial alpha mixes with what the target already shows; an opaque pixel skips reading it.
      if (a != 255) c = kit::Blend(tessaly::PixelColor(target, x, y), c, a);
      switch (f) {
        case PixelFormat::pf24bit:
          out[3 * x] = BlueOf(c), out[3 * x + 1] = GreenOf(c), out[3 * x + 2] = RedOf(c);
          break;
        case PixelFormat::pf32bit:
          // The fourth byte of the target's pixel keeps its value.
          out[4 * x] = BlueOf(c), out[4 * x + 1] = GreenOf(c), out[4 * x + 2] = RedOf(c);
          break;
        case PixelFormat::pf15bit: {
          // Five bits a channel, red highest. R 255, G 128, B 0 become 31, 16, 0, so v = 31 × 1024
          // + 16 × 32 = 32256 = 0x7E00, stored low byte first as 00 7E.
          const unsigned v = (unsigned(RedOf(c) >> 3) << 10) | (unsigned(GreenOf(c) >> 3) << 5) |
                             unsigned(BlueOf(c) >> 3);
          out[2 * x] = uint8_t(v & 0xFF);
          out[2 * x + 1] = uint8_t(v >> 8);
          break;
        }
        default:
          // An indexed target cannot take a new colour, so the nearest one in its palette stands
          // in.
          kit::SetIndexAt(out, x, int(f), NearestPaletteIndex(target.palette, c));
      }
    }
  }
}

Bitmap ToBitmap(const KitImage& picture) {
  if (!picture.valid()) return Bitmap();
  Bitmap bitmap = picture.pixels();
  // The kit holds these marks beside the pixels, and a 24-bit picture's own bitmap has them
  // cleared, so without this the encoders would not learn of the transparent colour. The alpha
  // plane is not carried over.
  bitmap.transparent = picture.transparent;
  bitmap.transparentColor = picture.transparentColor;
  return bitmap;
}

// Judges by the leading bytes alone. Each comparison made here tests the size first, so short or
// empty data is not read past its end.
int DetectKitType(const uint8_t* data, size_t size) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return kKitPng;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return kKitJpeg;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return kKitBmp;
  // RIFF also contains sound and video, so the form name at byte 8 decides; bytes 4 to 7 are the
  // length and are skipped.
  if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
    return kKitWebp;
  }
  if (IsTiffData(data, size)) return kKitTiff;
  if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) return kKitGif;
  if (IsHeifData(data, size)) return kKitHeif;
  return kKitNone;
}

}  // namespace tessaly
