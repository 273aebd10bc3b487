/*
 * Checks PNG decoding and encoding from both ends. For decoding, WritePng builds files directly
 * with libpng, and Expected works out each pixel from the same SampleValue formula, so the decoder
 * is not judged by the project's own encoder. For encoding, bitmaps and RGBA buffers go through
 * the encoder and back through DecodePng. The remaining tests feed in damaged data, which must end
 * in ImageReadError or a picture, and compare files on disk with the bytes encoded in memory.
 */
#include "platform/png_codec.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "support/support.h"

namespace tessaly {
namespace {

using test::MakePattern;
using test::TempDir;

// The damaged-data test compares this text character by character, so its spelling has to match
// the decoder's message exactly.
const char kInvalidHeader[] =
    "The file being readed is not a valid \"Portable Network Graphics\" image because it "
    "contains an invalid header. This file may be corruped, try obtaining it again.";

// ---- a PNG writer of its own, for every colour type and depth ----

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  // libpng hands the file over in many pieces; the pointer is the vector WritePng gave to
  // png_set_write_fn, and each piece goes on its end.
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// A vector has nothing to flush, but a null pointer here would make libpng use its default flush,
// which takes the output pointer for a FILE*.
void NoFlush(png_structp) {}

// Describes one file to WritePng and, again, to Expected. A palette type needs a non-empty
// palette, since SampleValue takes a remainder by its size. At 11 pixels wide, a 1-bit grey row is
// 11 bits in 2 bytes.
struct PngSpec {
  int width = 11, height = 7;  // odd sizes: packed rows end mid-byte
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<Color> palette;
  std::vector<uint8_t> paletteAlpha;  // tRNS of palette files
  bool transparentSample = false;     // tRNS of grey / RGB files: sampleValue of pixel (0, 0)
  int greyKey = -1;                   // or this grey tRNS value, when not negative
};

// Samples per pixel as stored in the file; WritePng uses this for row sizes and bit positions.
int Channels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGBA: return 4;
    default: return 1;  // palette index
  }
}

// The sample value of channel c at (x, y), below 2^depth (below the palette size for indices).
unsigned SampleValue(const PngSpec& s, int x, int y, int c) {
  // At 16 bits the limit is 65536. Palette indices stop at the palette's size instead, because an
  // index past its end would have no colour.
  const unsigned limit = s.colorType == PNG_COLOR_TYPE_PALETTE ? unsigned(s.palette.size())
                                                               : (1u << s.bitDepth);
  // Without the factor, the 16-bit values of an 11 × 7 picture would stay below 256, and their
  // high bytes, the ones kept in 8 bits, would all be 0.
  const unsigned v = unsigned(x * 7 + y * 13 + c * 5) * (s.bitDepth == 16 ? 2557u : 1u);
  if (c == 3 || (c == 1 && s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA)) {
    // At 8 bits these are 0, 255, 127, 255 and 85, picked by diagonal, so pixel (0, 0) is fully
    // transparent.
    const unsigned alphas[] = {0, limit - 1, (limit - 1) / 2, limit - 1, (limit - 1) / 3};
    return alphas[(x + y) % 5];  // transparent, opaque and partial alpha
  }
  return v % limit;
}

// Builds the whole file in memory. The spec has to be a combination libpng accepts, as no error
// handling is set up here.
std::vector<uint8_t> WritePng(const PngSpec& s) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> plte;
  for (Color c : s.palette) plte.push_back(png_color{RedOf(c), GreenOf(c), BlueOf(c)});
  if (!plte.empty()) png_set_PLTE(png, info, plte.data(), int(plte.size()));
  // The list may be shorter than the palette; PNG treats the entries after its end as opaque.
  if (!s.paletteAlpha.empty()) {
    png_set_tRNS(png, info, s.paletteAlpha.data(), int(s.paletteAlpha.size()), nullptr);
  }
  // Grey files use the grey field and colour files the other three, so filling all four serves
  // both. For an 8-bit colour file the key is (0, 5, 10), the samples of pixel (0, 0).
  png_color_16 key{};
  if (s.transparentSample) {
    key.gray = png_uint_16(SampleValue(s, 0, 0, 0));
    key.red = png_uint_16(SampleValue(s, 0, 0, 0));
    key.green = png_uint_16(SampleValue(s, 0, 0, 1));
    key.blue = png_uint_16(SampleValue(s, 0, 0, 2));
    png_set_tRNS(png, info, nullptr, 0, &key);
  } else if (s.greyKey >= 0) {
    key.gray = png_uint_16(s.greyKey);
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  const int channels = Channels(s.colorType);
  // All rows are kept until png_write_image, because an interlaced file is written in several
  // passes over the same rows.
  std::vector<std::vector<uint8_t>> rows(s.height);
  for (int y = 0; y < s.height; ++y) {
    std::vector<uint8_t>& row = rows[y];
    // Rounded up to whole bytes: 11 grey pixels of 2 bits are 22 bits, so 3 bytes. The zero fill
    // matters because packed samples are ORed in below.
    row.assign((size_t(s.width) * channels * s.bitDepth + 7) / 8, 0);
    for (int x = 0; x < s.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const unsigned v = SampleValue(s, x, y, c);
        const size_t bit = (size_t(x) * channels + c) * s.bitDepth;
        // PNG stores 16-bit samples with the high byte first.
        if (s.bitDepth == 16) {
          row[bit / 8] = uint8_t(v >> 8);
          row[bit / 8 + 1] = uint8_t(v);
        } else {
          // Packed samples fill a byte from its top bits. With 2-bit grey, x = 5 starts at bit 10:
          // byte 1, bit 2 from the top, shifted left by 8 - 2 - 2 = 4. For 8-bit samples the shift
          // is 0.
          row[bit / 8] |= uint8_t(v << (8 - s.bitDepth - int(bit % 8)));
        }
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// 16-bit samples keep their high byte without rounding, so 0x12FF gives 0x12. Smaller depths are
// stretched over 0 to 255: the 2-bit value 2 becomes 2 * 255 / 3 = 170.
uint8_t To8(unsigned v, int depth) {
  return depth == 16 ? uint8_t(v >> 8) : uint8_t(v * 255 / ((1u << depth) - 1));
}

// The colour and alpha the file holds at (x, y), 8 bits per channel, not composited.
void Expected(const PngSpec& s, int x, int y, uint8_t rgba[4]) {
  // Palette files leave early because their samples are indices, and because their colour type
  // also carries the colour bit tested below.
  if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
    const unsigned i = SampleValue(s, x, y, 0);
    rgba[0] = RedOf(s.palette[i]);
    rgba[1] = GreenOf(s.palette[i]);
    rgba[2] = BlueOf(s.palette[i]);
    rgba[3] = i < s.paletteAlpha.size() ? s.paletteAlpha[i] : 255;
    return;
  }
  // A grey file has one colour sample, repeated in red, green and blue; its alpha, if present, is
  // then sample 1 instead of 3.
  const bool grey = !(s.colorType & PNG_COLOR_MASK_COLOR);
  for (int c = 0; c < 3; ++c) rgba[c] = To8(SampleValue(s, x, y, grey ? 0 : c), s.bitDepth);
  rgba[3] = 255;
  if (s.colorType & PNG_COLOR_MASK_ALPHA) rgba[3] = To8(SampleValue(s, x, y, grey ? 1 : 3), s.bitDepth);
  // The key is compared on the raw samples, not on the 8-bit results, so two 16-bit colours that
  // share their high bytes stay distinct.
  if (s.transparentSample) {
    bool same = true;
    for (int c = 0; c < (grey ? 1 : 3); ++c) same &= SampleValue(s, x, y, c) == SampleValue(s, 0, 0, c);
    if (same) rgba[3] = 0;
  }
}

// Entry 0 is (5, 200, 0) and entry 1 is (42, 189, 90); larger values wrap at 256. Since 37 is odd,
// up to 256 entries all have different reds, so a colour identifies its entry.
std::vector<Color> TestPalette(int count) {
  std::vector<Color> p;
  for (int i = 0; i < count; ++i) p.push_back(RGB(uint8_t(i * 37 + 5), uint8_t(200 - i * 11), uint8_t(i * 90)));
  return p;
}

// `transparent` says that the decoded bitmap has one transparent colour. It is false for files
// with alpha that is blended over white.
struct FormatCase {
  const char* name;
  PngSpec spec;
  PixelFormat format;
  bool transparent;
};

std::vector<FormatCase> FormatTable() {
  auto spec = [](int type, int depth) {
    PngSpec s;
    s.colorType = type;
    s.bitDepth = depth;
    // The 8-bit palette stops at 200 entries, short of the 256 an index can reach, so the decoded
    // bitmap's palette must be filled up to its full size.
    if (type == PNG_COLOR_TYPE_PALETTE) s.palette = TestPalette(std::min(1 << depth, 200));
    return s;
  };
  std::vector<FormatCase> cases = {
      {"grey 1", spec(PNG_COLOR_TYPE_GRAY, 1), PixelFormat::pf1bit, false},
      {"grey 2", spec(PNG_COLOR_TYPE_GRAY, 2), PixelFormat::pf4bit, false},
      {"grey 4", spec(PNG_COLOR_TYPE_GRAY, 4), PixelFormat::pf4bit, false},
      {"grey 8", spec(PNG_COLOR_TYPE_GRAY, 8), PixelFormat::pf24bit, false},
      {"grey 16", spec(PNG_COLOR_TYPE_GRAY, 16), PixelFormat::pf24bit, false},
      {"palette 1", spec(PNG_COLOR_TYPE_PALETTE, 1), PixelFormat::pf1bit, false},
      {"palette 2", spec(PNG_COLOR_TYPE_PALETTE, 2), PixelFormat::pf4bit, false},
      {"palette 4", spec(PNG_COLOR_TYPE_PALETTE, 4), PixelFormat::pf4bit, false},
      {"palette 8", spec(PNG_COLOR_TYPE_PALETTE, 8), PixelFormat::pf8bit, false},
      {"colour 8", spec(PNG_COLOR_TYPE_RGB, 8), PixelFormat::pf24bit, false},
      {"colour 16", spec(PNG_COLOR_TYPE_RGB, 16), PixelFormat::pf24bit, false},
      {"grey + alpha 8", spec(PNG_COLOR_TYPE_GRAY_ALPHA, 8), PixelFormat::pf24bit, false},
      {"grey + alpha 16", spec(PNG_COLOR_TYPE_GRAY_ALPHA, 16), PixelFormat::pf24bit, false},
      {"colour + alpha 8", spec(PNG_COLOR_TYPE_RGBA, 8), PixelFormat::pf24bit, false},
      {"colour + alpha 16", spec(PNG_COLOR_TYPE_RGBA, 16), PixelFormat::pf24bit, false},
  };
  // Partial alpha cannot be kept as one transparent colour, so the picture is expected in 24 bits,
  // blended over white.
  FormatCase c{"palette 8, partial alpha", spec(PNG_COLOR_TYPE_PALETTE, 8), PixelFormat::pf24bit, false};
  c.spec.paletteAlpha = {255, 128, 0, 255, 30};
  cases.push_back(c);
  // One fully transparent entry and no partial alpha: the picture can keep its palette and mark
  // that entry's colour.
  c = {"palette 4, one transparent entry", spec(PNG_COLOR_TYPE_PALETTE, 4), PixelFormat::pf4bit, true};
  c.spec.paletteAlpha = {255, 255, 0};
  cases.push_back(c);
  // Two transparent entries are one too many for a single transparent colour, so this also becomes
  // 24 bits.
  c = {"palette 8, two transparent entries", spec(PNG_COLOR_TYPE_PALETTE, 8), PixelFormat::pf24bit, false};
  c.spec.paletteAlpha = {0, 255, 0};
  cases.push_back(c);
  // In these files pixel (0, 0) supplies the key. The 2-bit grey one keeps its palette format,
  // while the others come out in 24 bits.
  for (auto [name, type, depth, format] :
       {std::tuple{"colour 8, transparent colour", PNG_COLOR_TYPE_RGB, 8, PixelFormat::pf24bit},
        std::tuple{"colour 16, transparent colour", PNG_COLOR_TYPE_RGB, 16, PixelFormat::pf24bit},
        std::tuple{"grey 8, transparent colour", PNG_COLOR_TYPE_GRAY, 8, PixelFormat::pf24bit},
        std::tuple{"grey 2, transparent colour", PNG_COLOR_TYPE_GRAY, 2, PixelFormat::pf4bit}}) {
    c = {name, spec(type, depth), format, true};
    c.spec.transparentSample = true;
    cases.push_back(c);
  }
  c = {"palette 8, interlaced", spec(PNG_COLOR_TYPE_PALETTE, 8), PixelFormat::pf8bit, false};
  c.spec.interlaced = true;
  cases.push_back(c);
  c = {"colour + alpha 16, interlaced", spec(PNG_COLOR_TYPE_RGBA, 16), PixelFormat::pf24bit, false};
  c.spec.interlaced = true;
  cases.push_back(c);
  // With a single pixel, all interlace passes but the first are empty.
  c = {"grey 1, interlaced, 1 x 1", spec(PNG_COLOR_TYPE_GRAY, 1), PixelFormat::pf1bit, false};
  c.spec.interlaced = true;
  c.spec.width = c.spec.height = 1;
  cases.push_back(c);
  return cases;
}

class PngFormatTable : public ::testing::TestWithParam<FormatCase> {};

// Checks each pixel twice: in `rgba`, which must hold the file's values exactly, and in the
// bitmap, where transparency has already been applied.
TEST_P(PngFormatTable, DecodesToTheFormatAndColoursOfTheTable) {
  const FormatCase& c = GetParam();
  const PngSpec& s = c.spec;
  const PngPicture p = DecodePng(WritePng(s));
  ASSERT_EQ(p.bitmap.format(), c.format);
  ASSERT_EQ(p.bitmap.width(), s.width);
  ASSERT_EQ(p.bitmap.height(), s.height);
  EXPECT_EQ(p.colorType, s.colorType);
  EXPECT_EQ(p.bitDepth, s.bitDepth);
  EXPECT_EQ(p.interlaced, s.interlaced);
  EXPECT_EQ(p.bitmap.transparent, c.transparent);
  EXPECT_EQ(p.hasTransparentColor, c.transparent);
  ASSERT_EQ(p.rgba.size(), size_t(s.width) * s.height * 4);
  // The bitmap's palette has the format's full size even when the file's was shorter.
  if (HasPalette(c.format)) {
    EXPECT_EQ(p.bitmap.palette.size(), size_t(PaletteSize(c.format)));
  }

  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      uint8_t want[4];
      Expected(s, x, y, want);
      // The RGBA buffer has four bytes a pixel and no padding between rows.
      const uint8_t* got = &p.rgba[(size_t(y) * s.width + x) * 4];
      ASSERT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(want, want + 4)) << x << "," << y;

      const Color pixel = PixelColor(p.bitmap, x, y);
      const uint8_t channel[3] = {RedOf(pixel), GreenOf(pixel), BlueOf(pixel)};
      for (int k = 0; k < 3; ++k) {
        // For a transparent pixel in a palette bitmap this stays the entry's own colour, as
        // neither branch below applies.
        int expected = want[k];
        if (c.transparent && want[3] == 0 && c.format == PixelFormat::pf24bit) {
          expected = 255;  // transparent pixels stay white
        } else if (!c.transparent) {
          // For example, 100 at alpha 127 gives (100 * 127 + 255 * 128) / 255 = 177; an opaque
          // pixel keeps its value.
          expected = (want[k] * want[3] + 255 * (255 - want[3])) / 255;  // over white
        }
        // The tolerance of 1 leaves the decoder free to round the blend differently.
        ASSERT_NEAR(channel[k], expected, 1) << x << "," << y << " channel " << k;
      }
    }
  }
  if (c.transparent) {
    uint8_t first[4];
    Expected(s, 0, 0, first);
    // In the grey and colour cases pixel (0, 0) is the key. In the palette case it has index 0,
    // which is opaque, so its colour says nothing about the key.
    if (s.colorType != PNG_COLOR_TYPE_PALETTE) {
      EXPECT_EQ(p.transparentColor, RGB(first[0], first[1], first[2]));
    }
    EXPECT_EQ(p.bitmap.transparentColor, p.transparentColor);
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, PngFormatTable, ::testing::ValuesIn(FormatTable()),
                         [](const auto& info) {
                           // Test names may hold just letters, digits and underscores, so "grey 8"
                           // becomes "grey_8". They must also be unique: table names that differ
                           // in punctuation alone would clash.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

TEST(PngCodec, PaletteFileKeepsPaletteAndTransparentEntry) {
  PngSpec s;
  s.colorType = PNG_COLOR_TYPE_PALETTE;
  s.bitDepth = 4;
  s.palette = TestPalette(11);
  // Four alpha values for eleven entries: the decoder is expected to return eleven, the missing
  // ones as 255.
  s.paletteAlpha = {255, 255, 255, 0};
  const PngPicture p = DecodePng(WritePng(s));
  EXPECT_EQ(p.palette, s.palette);
  std::vector<uint8_t> alpha(11, 255);
  alpha[3] = 0;
  EXPECT_EQ(p.paletteAlpha, alpha);
  EXPECT_EQ(p.transparentIndex, 3);
  EXPECT_EQ(p.transparentColor, s.palette[3]);
  // A single fully transparent entry counts as a transparent colour, not as alpha.
  EXPECT_FALSE(p.hasAlpha);
  // The transparent entry's pixels keep their index.
  EXPECT_EQ(PixelColor(p.bitmap, 0, 0), s.palette[SampleValue(s, 0, 0, 0)]);
}

TEST(PngCodec, TransparentKeyOutsideTheSampleRangeIsIgnored) {
  PngSpec s;
  s.colorType = PNG_COLOR_TYPE_GRAY;
  s.bitDepth = 2;
  s.greyKey = 7;  // a 2-bit sample is at most 3
  const PngPicture p = DecodePng(WritePng(s));
  EXPECT_FALSE(p.hasTransparentColor);
  EXPECT_FALSE(p.bitmap.transparent);
  EXPECT_EQ(p.bitmap.format(), PixelFormat::pf4bit);
  // Alpha is the fourth byte of each pixel, so the walk starts at 3 in steps of 4.
  for (size_t i = 3; i < p.rgba.size(); i += 4) ASSERT_EQ(p.rgba[i], 255);
}

// A 16-bit file's transparent colour is compared at 16 bits: a pixel that differs from it only in
// its low byte stays opaque in every view of the decoded picture, and in a file written from it.
TEST(PngCodec, SixteenBitTransparentColourIsComparedAtSixteenBits) {
  for (const int colorType : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB}) {
    const int channels = colorType == PNG_COLOR_TYPE_GRAY ? 1 : 3;
    std::vector<uint8_t> out;
    // Written by hand rather than through WritePng, since this test needs chosen neighbouring
    // values that the SampleValue formula does not supply.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, 3, 1, 16, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color_16 key{};
    key.gray = key.red = key.green = key.blue = 0x1234;
    png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    // The key, the key's high byte with another low byte, and another colour.
    const uint16_t values[3] = {0x1234, 0x12FF, 0x8000};
    std::vector<uint8_t> row;
    for (uint16_t v : values) {
      // Each value goes into all channels, high byte first, so the colour file holds the same
      // greys as the grey one.
      for (int c = 0; c < channels; ++c) row.insert(row.end(), {uint8_t(v >> 8), uint8_t(v)});
    }
    png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);

    const PngPicture p = DecodePng(out, true);
    ASSERT_EQ(p.rgba.size(), 12u) << colorType;
    EXPECT_EQ(p.rgba[3], 0) << colorType << ": the key's own pixel is transparent";
    EXPECT_EQ(p.rgba[7], 255) << colorType << ": the near pixel stays opaque";
    EXPECT_EQ(p.rgba[11], 255) << colorType;
    EXPECT_EQ(PixelColor(p.bitmap, 0, 0), clWhite) << colorType;
    // 0x12FF is cut to 0x12, the same 8-bit value the key has, yet this pixel must keep its colour
    // while the key's pixel turns white.
    EXPECT_EQ(PixelColor(p.bitmap, 1, 0), RGB(0x12, 0x12, 0x12)) << colorType;
    // Written and read back, the opaque pixel is still opaque.
    const PngPicture back = DecodePng(EncodePng(p.bitmap), true);
    // In 8 bits the key and this pixel are both 0x12 in each channel, so a file that named that
    // colour as transparent would lose the pixel on reading.
    EXPECT_EQ(back.rgba[7], 255) << colorType;
    EXPECT_EQ(PixelColor(back.bitmap, 1, 0), RGB(0x12, 0x12, 0x12)) << colorType;
  }
}

// ---- writing ----

Bitmap MakePaletteBitmap(PixelFormat format, int width, int height) {
  // Fills a palette bitmap with indices (x * 3 + y * 5) modulo the palette size. The format's
  // value serves as the bit count, so this suits the 1, 4 and 8 bit formats.
  Bitmap b;
  b.palette = TestPalette(PaletteSize(format));
  b.SetFormatRaw(format);
  b.SetSize(width, height);
  const int bits = int(format);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.ScanLine(y);
    // The whole row is cleared, padding included, because the indices are ORed in.
    std::memset(row, 0, b.stride());
    for (int x = 0; x < width; ++x) {
      const size_t bit = size_t(x) * bits;
      // At 4 bits, x = 3 and y = 1 give index 14 at bit 12: the lower half of byte 1, with no
      // shift.
      row[bit / 8] |= uint8_t(((x * 3 + y * 5) % (1 << bits)) << (8 - bits - int(bit % 8)));
    }
  }
  return b;
}

// Compares colours, not bytes, so the two bitmaps may differ in format. The sizes come first to
// keep the coordinates valid in both. A failed ASSERT leaves this helper, not the test that called
// it.
void ExpectSamePixels(const Bitmap& a, const Bitmap& b) {
  ASSERT_EQ(a.width(), b.width());
  ASSERT_EQ(a.height(), b.height());
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) ASSERT_EQ(PixelColor(a, x, y), PixelColor(b, x, y)) << x << "," << y;
  }
}

TEST(PngCodec, BitmapsRoundTripExactly) {
  Bitmap fifteen;
  fifteen.SetFormatRaw(PixelFormat::pf15bit);
  fifteen.SetSize(13, 5);
  Bitmap thirtyTwo;
  thirtyTwo.SetFormatRaw(PixelFormat::pf32bit);
  thirtyTwo.SetSize(13, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 13; ++x) {
      // The largest value is 12 * 2400 + 4 * 777 = 31908, so the top bit, which is no part of a
      // 15-bit colour, stays clear.
      const unsigned w = unsigned(x * 2400 + y * 777) & 0x7FFF;
      fifteen.ScanLine(y)[2 * x] = uint8_t(w);
      fifteen.ScanLine(y)[2 * x + 1] = uint8_t(w >> 8);
      uint8_t* p = thirtyTwo.ScanLine(y) + 4 * x;
      p[0] = uint8_t(x * 19);
      p[1] = uint8_t(y * 40);
      p[2] = uint8_t(x * y);
      // The fourth byte is not 0 or 255, so it would be noticed if it were taken for alpha; the
      // file is expected to be plain RGB.
      p[3] = 0x33;
    }
  }
  struct Case {
    const char* name;
    Bitmap bitmap;
    PixelFormat decoded;
    int colorType, bitDepth;
  };
  // At 19 pixels the 1-bit and 4-bit rows end inside a byte. The 15 and 32 bit pictures come back
  // in 24 bits with the same colours.
  const Case cases[] = {
      {"1 bit", MakePaletteBitmap(PixelFormat::pf1bit, 19, 3), PixelFormat::pf1bit, kPngPalette, 1},
      {"4 bit", MakePaletteBitmap(PixelFormat::pf4bit, 19, 3), PixelFormat::pf4bit, kPngPalette, 4},
      {"8 bit", MakePaletteBitmap(PixelFormat::pf8bit, 19, 3), PixelFormat::pf8bit, kPngPalette, 8},
      {"24 bit", MakePattern(35, 39), PixelFormat::pf24bit, kPngRgb, 8},
      {"15 bit", fifteen, PixelFormat::pf24bit, kPngRgb, 8},
      {"32 bit", thirtyTwo, PixelFormat::pf24bit, kPngRgb, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PngPicture p = DecodePng(EncodePng(c.bitmap));
    EXPECT_EQ(p.colorType, c.colorType);
    EXPECT_EQ(p.bitDepth, c.bitDepth);
    EXPECT_EQ(p.bitmap.format(), c.decoded);
    EXPECT_FALSE(p.bitmap.transparent);
    ExpectSamePixels(c.bitmap, p.bitmap);
    if (HasPalette(c.decoded)) {
      EXPECT_EQ(p.bitmap.palette, c.bitmap.palette);
    }
  }
}

TEST(PngCodec, TransparentColourIsWritten) {
  // Palette picture: the first entry of that colour becomes transparent, indices stay.
  Bitmap indexed = MakePaletteBitmap(PixelFormat::pf8bit, 9, 4);
  indexed.transparent = true;
  // The colours of TestPalette are all different, so the first entry with this one is entry 5
  // itself.
  indexed.transparentColor = indexed.palette[5];
  PngPicture p = DecodePng(EncodePng(indexed));
  EXPECT_TRUE(p.bitmap.transparent);
  EXPECT_EQ(p.transparentIndex, 5);
  EXPECT_EQ(p.bitmap.transparentColor, indexed.palette[5]);
  // The transparent pixels are compared too: in a palette picture they keep their colour instead
  // of turning white.
  ExpectSamePixels(indexed, p.bitmap);

  // Colour picture: tRNS names the colour; those pixels come back white, the others unchanged.
  Bitmap colour = MakePattern(6, 4);
  const Color key = PixelColor(colour, 2, 1);
  colour.transparent = true;
  colour.transparentColor = key;
  p = DecodePng(EncodePng(colour));
  EXPECT_TRUE(p.bitmap.transparent);
  EXPECT_EQ(p.bitmap.transparentColor, key);
  EXPECT_EQ(PixelColor(p.bitmap, 2, 1), clWhite);
  // Pixel (2, 1) of a picture 6 wide is number 8, so its alpha is byte 35.
  EXPECT_EQ(p.rgba[(1 * 6 + 2) * 4 + 3], 0);
  EXPECT_EQ(PixelColor(p.bitmap, 3, 1), PixelColor(colour, 3, 1));
}

TEST(PngCodec, RgbaAndPaletteAlphaRoundTrip) {
  const int w = 5, h = 3;
  std::vector<uint8_t> rgba(w * h * 4);
  // Multiplying by 29 and wrapping at 256 gives mixed alphas. The buffer must still return
  // unchanged, so colours may not be multiplied by alpha on the way.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 29);
  const PngPicture p = DecodePng(EncodePngRgba(w, h, rgba.data()));
  EXPECT_EQ(p.colorType, kPngRgba);
  EXPECT_EQ(p.rgba, rgba);
  EXPECT_TRUE(p.hasAlpha);
  const uint8_t* px = &rgba[(1 * w + 2) * 4];
  const Color c = PixelColor(p.bitmap, 2, 1);
  // Byte 28 gives red 44 and byte 31 gives alpha 131, so over white the red is (44 * 131 + 255 *
  // 124) / 255 = 146.
  EXPECT_NEAR(RedOf(c), (px[0] * px[3] + 255 * (255 - px[3])) / 255, 1);

  const Bitmap indexed = MakePaletteBitmap(PixelFormat::pf4bit, 7, 2);
  // One alpha per palette entry, from entry 0 on. The 128 is partial, so the file keeps its
  // palette while the decoded bitmap becomes 24 bits.
  const std::vector<uint8_t> alpha = {255, 0, 128, 255};
  const PngPicture q = DecodePng(EncodePng(indexed, alpha));
  EXPECT_EQ(q.colorType, kPngPalette);
  EXPECT_EQ(std::vector<uint8_t>(q.paletteAlpha.begin(), q.paletteAlpha.begin() + 4), alpha);
  EXPECT_TRUE(q.hasAlpha);
  EXPECT_EQ(q.bitmap.format(), PixelFormat::pf24bit);

  // A picture without pixels cannot be written; that is a FileError, not the ImageReadError of bad
  // input.
  EXPECT_THROW(EncodePngRgba(0, 3, rgba.data()), FileError);
  EXPECT_THROW(EncodePng(Bitmap()), FileError);
}

TEST(PngCodec, RgbaCanBeLeftOut) {
  PngSpec s;
  s.colorType = PNG_COLOR_TYPE_RGBA;
  const std::vector<uint8_t> data = WritePng(s);
  // Leaving out the RGBA buffer must not change the bitmap, which is still blended over white
  // using the file's alpha.
  const PngPicture with = DecodePng(data), without = DecodePng(data, false);
  EXPECT_TRUE(without.rgba.empty());
  ExpectSamePixels(with.bitmap, without.bitmap);
  s.colorType = PNG_COLOR_TYPE_PALETTE;
  s.palette = TestPalette(40);
  EXPECT_TRUE(DecodePng(WritePng(s), false).rgba.empty());
}

// ---- damaged files ----

// A copy of `png` whose header chunk says `width` × `height` (with a matching checksum).
std::vector<uint8_t> WithHeaderSize(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
  // The pointer stands on the chunk's name, so width is at 4, height at 8 and the checksum at 17,
  // all with the high byte first.
  uint8_t* ihdr = png.data() + 12;  // after the signature, length and before "IHDR"
  for (int i = 0; i < 4; ++i) {
    ihdr[4 + i] = uint8_t(width >> (24 - 8 * i));
    ihdr[8 + i] = uint8_t(height >> (24 - 8 * i));
  }
  // The checksum covers the name and the 13 data bytes. It is computed after the new size is in,
  // or the reader would stop at the checksum and not reach the size limit.
  const uint32_t crc = uint32_t(crc32(0, ihdr, 17));
  for (int i = 0; i < 4; ++i) ihdr[17 + i] = uint8_t(crc >> (24 - 8 * i));
  return png;
}

TEST(PngCodec, DamagedDataRaisesImageReadError) {
  const std::vector<uint8_t> good = EncodePng(MakePattern(40, 30));
  std::vector<uint8_t> badCrc = good;
  // Byte 20 is the top byte of the height; the stored checksum no longer fits it.
  badCrc[20] ^= 0x40;  // inside IHDR
  std::vector<uint8_t> afterSignature(good.begin(), good.begin() + 8);
  afterSignature.insert(afterSignature.end(), 500, 0x5A);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* message;  // exact text, or null: any other message
  };
  // Without all 8 signature bytes the data is not a PNG and gets the fixed text. With them, the
  // error must describe something else. The huge case passes its checksum and has to fail on size,
  // with both dimensions in the message.
  const Case cases[] = {
      {"JPEG data", EncodeJpeg(MakePattern(8, 8)), kInvalidHeader},
      {"empty", {}, kInvalidHeader},
      {"signature cut short", std::vector<uint8_t>(good.begin(), good.begin() + 7), kInvalidHeader},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, kInvalidHeader},
      {"only the signature", std::vector<uint8_t>(good.begin(), good.begin() + 8), nullptr},
      {"cut in the pixel data", std::vector<uint8_t>(good.begin(), good.end() - 40), nullptr},
      {"damaged header checksum", badCrc, nullptr},
      {"garbage after the signature", afterSignature, nullptr},
      {"huge", WithHeaderSize(good, 40000, 40000), "the picture is too large (40000 \xC3\x97 40000): more than the limit of 1.0 GB on a decoded picture"},
  };
  for (const Case& c : cases) {
    // An exception of another type is not caught here and fails the test.
    try {
      DecodePng(c.data);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ImageReadError& e) {
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message) << c.name;
      } else {
        EXPECT_STRNE(e.what(), kInvalidHeader) << c.name;
        // A longer text than 20 characters is asked for, so that an empty or bare message does not
        // pass.
        EXPECT_GT(std::strlen(e.what()), 20u) << c.name;
      }
    }
  }
}

TEST(PngCodec, FilesRoundTripAndMissingFilesNameThePath) {
  TempDir dir;
  const Bitmap pattern = MakePattern(12, 9);
  WritePngFile(pattern, dir.file("p.png"));
  ExpectSamePixels(pattern, ReadPngFile(dir.file("p.png")).bitmap);
  std::vector<uint8_t> rgba(4 * 4 * 4, 200);
  WritePngRgbaFile(4, 4, rgba.data(), dir.file("r.png"));
  EXPECT_EQ(ReadPngFile(dir.file("r.png")).rgba, rgba);
  try {
    ReadPngFile(dir.file("absent.png"));
    FAIL();
  } catch (const FileError& e) {
    // The message has to contain the full path, so the user can tell which file was missing.
    EXPECT_NE(std::string(e.what()).find(dir.file("absent.png")), std::string::npos);
  }
  // The folder "absent" does not exist, so the file cannot be created.
  EXPECT_THROW(WritePngFile(pattern, dir.file("absent/p.png")), FileError);
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

// Damaged copies of valid files either decode or raise ImageReadError; nothing else may happen
// (run under the sanitizers this also catches reads past the data).
TEST(PngCodec, DamagedCopiesDecodeOrFailCleanly) {
  // The three sources take different routes through the decoder: packed indices with partial
  // alpha, interlaced 16-bit RGBA, and a file from the project's own encoder.
  PngSpec palette;
  palette.colorType = PNG_COLOR_TYPE_PALETTE;
  palette.bitDepth = 4;
  palette.palette = TestPalette(9);
  palette.paletteAlpha = {0, 255, 100};
  PngSpec interlaced;
  interlaced.colorType = PNG_COLOR_TYPE_RGBA;
  interlaced.bitDepth = 16;
  interlaced.interlaced = true;
  const std::vector<std::vector<uint8_t>> sources = {WritePng(palette), WritePng(interlaced),
                                                     EncodePng(MakePattern(23, 17))};
  // The fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 random(11);
  for (const auto& source : sources) {
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> data = source;
      const int flips = 1 + int(random() % 4);
      // One to four bytes are overwritten, from byte 8 on. The signature stays whole, or the copy
      // would be refused before its chunks were read.
      for (int i = 0; i < flips; ++i) data[8 + random() % (data.size() - 8)] = uint8_t(random());
      // Every fifth copy is also cut short, to a length between the bare signature and one byte
      // less than the source.
      if (round % 5 == 0) data.resize(8 + random() % (data.size() - 8));
      try {
        // If the damage goes unnoticed, the result must still be a picture with pixels. Exceptions
        // other than ImageReadError fail the test.
        const PngPicture p = DecodePng(data);
        EXPECT_FALSE(p.bitmap.empty());
      } catch (const ImageReadError&) {
      }
    }
  }
}

// Written straight into the file, a picture's PNG holds the bytes the encoder gives in memory:
// every pixel format, a transparent colour, and a picture of many blocks of the file.
TEST(PngCodec, TheFileWrittenAsItGoesHoldsTheEncodersBytes) {
  test::TempDir dir;
  std::vector<Bitmap> pictures;
  for (PixelFormat f : {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit, PixelFormat::pf15bit,
                        PixelFormat::pf24bit, PixelFormat::pf32bit}) {
    Bitmap b = MakePattern(23, 9);
    b.SetPixelFormat(f);
    pictures.push_back(b);
  }
  Bitmap keyed = MakePattern(7, 5);
  keyed.transparent = true;
  keyed.transparentColor = PixelColor(keyed, 2, 2);
  pictures.push_back(keyed);
  // Random bytes hardly compress, so the file stays about as large as the 400 * 300 * 3 bytes of
  // pixels.
  Bitmap noise = MakePattern(400, 300);
  std::mt19937 random(5);
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width() * 3; ++x) noise.ScanLine(y)[x] = uint8_t(random());
  pictures.push_back(noise);  // some 360 KB: many blocks of the file
  for (const Bitmap& picture : pictures) {
    SCOPED_TRACE(std::to_string(picture.width()) + " at " + std::to_string(int(picture.format())));
    // All pictures go to the same path, so bytes left over from a longer earlier file would make
    // the comparison fail.
    const std::string path = dir.file("out.png");
    WritePngFile(picture, path);
    EXPECT_EQ(ReadWholeFile(path), EncodePng(picture));
  }
  // The RGBA writer gets the same check, with random alpha as well as colour.
  std::vector<uint8_t> rgba(size_t(noise.width()) * noise.height() * 4);
  for (uint8_t& v : rgba) v = uint8_t(random());
  WritePngRgbaFile(noise.width(), noise.height(), rgba.data(), dir.file("rgba.png"));
  EXPECT_EQ(ReadWholeFile(dir.file("rgba.png")), EncodePngRgba(noise.width(), noise.height(), rgba.data()));
}

}  // namespace
}  // namespace tessaly
