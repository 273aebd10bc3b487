#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "support/support.h"

namespace tessaly {
namespace {

// ---- A small BMP file builder for hand-made files -------------------------------------------

struct BmpLayout {
  uint32_t headerSize = 40;  // 12 (OS/2 core), 40, 108 (masks inside the header)
  int32_t width = 1;
  int32_t height = 1;  // negative: top-down
  uint16_t bits = 24;
  uint32_t compression = 0;
  // Written as it stands, independent of the palette's length; 0 leaves the count unstated.
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> masks;       // written after a 40-byte header or inside a larger one
  std::vector<Color> palette;        // 4-byte entries, or 3-byte ones with the core header
  std::vector<uint8_t> pixels;       // exactly as stored
};

// BMP numbers are stored low byte first. Bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// The info header, masks and palette are collected in h first, because the 14-byte file header in
// front of them needs their total length for the file size and the pixel offset.
std::vector<uint8_t> MakeBmp(const BmpLayout& s) {
  std::vector<uint8_t> h;
  Put32(h, s.headerSize);
  if (s.headerSize == 12) {
    // The core header has 16-bit sizes, no compression field and no colour count, so those members
    // of the layout have no effect with it.
    Put16(h, uint32_t(s.width));
    Put16(h, uint32_t(s.height));
    Put16(h, 1);
    Put16(h, s.bits);
  } else {
    Put32(h, uint32_t(s.width));
    Put32(h, uint32_t(s.height));
    Put16(h, 1);
    Put16(h, s.bits);
    Put32(h, s.compression);
    Put32(h, uint32_t(s.pixels.size()));
    Put32(h, 2835);
    Put32(h, 2835);
    Put32(h, s.colorsUsed);
    Put32(h, 0);
    // At this point h holds 40 bytes. With a 40-byte header the masks therefore follow it and the
    // padding loop adds nothing; with 108 they become bytes 40 to 51 and 56 zeros complete the
    // header.
    for (uint32_t m : s.masks) Put32(h, m);
    while (h.size() < s.headerSize) h.push_back(0);
  }
  // Entries are stored blue, green, red, with a fourth zero byte except under the core header.
  for (Color c : s.palette) {
    h.push_back(BlueOf(c));
    h.push_back(GreenOf(c));
    h.push_back(RedOf(c));
    if (s.headerSize != 12) h.push_back(0);
  }
  std::vector<uint8_t> f = {'B', 'M'};
  Put32(f, uint32_t(14 + h.size() + s.pixels.size()));
  Put32(f, 0);
  // Pixels start right after the palette. Without masks or palette a 40-byte header gives offset
  // 54, the number that several tests below rely on.
  Put32(f, uint32_t(14 + h.size()));
  f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), s.pixels.begin(), s.pixels.end());
  return f;
}

// For an empty vector data() may be null, so the "empty" case may hand ReadBmp a null pointer with
// size 0.
Bitmap Read(const std::vector<uint8_t>& bytes) { return ReadBmp(bytes.data(), bytes.size()); }

// Colours of all pixels, row by row.
std::vector<Color> Colors(const Bitmap& b) {
  std::vector<Color> out;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) out.push_back(PixelColor(b, x, y));
  return out;
}

// ---- Round trips ---------------------------------------------------------------------------

struct RoundTrip {
  PixelFormat format;
  int width, height;
};

class BmpRoundTrip : public testing::TestWithParam<RoundTrip> {};

// The reference is the picture after conversion, so colours lost by reducing the depth do not
// count as codec errors. The byte comparison covers the used part of a row and leaves padding out:
// 35 one-bit pixels take (35 + 7) / 8 = 5 bytes of an 8-byte row. The unused low bits of that
// fifth byte are still compared.
TEST_P(BmpRoundTrip, KeepsFormatPaletteAndPixels) {
  const RoundTrip& c = GetParam();
  Bitmap b = test::MakePattern(c.width, c.height);
  b.SetPixelFormat(c.format);
  const Bitmap back = Read(WriteBmp(b));
  EXPECT_EQ(back.format(), c.format);
  EXPECT_EQ(back.width(), c.width);
  EXPECT_EQ(back.height(), c.height);
  EXPECT_EQ(back.palette, b.palette);
  EXPECT_EQ(Colors(back), Colors(b));
  // The stored bytes too, so a 32-bit picture's fourth byte and every index come back.
  for (int y = 0; y < c.height; ++y)
    ASSERT_EQ(0, std::memcmp(back.ScanLine(y), b.ScanLine(y), (size_t(c.width) * BitsPerPixel(c.format) + 7) / 8)) << y;
}

// Six formats times three sizes give 18 cases. Widths 35 and 41 end inside a byte at 1 and 4 bits,
// and 1 × 1 is the smallest picture with content. The generated names need to be unique, which
// format number plus size ensures.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, BmpRoundTrip,
    testing::ValuesIn([] {
      std::vector<RoundTrip> cases;
      for (PixelFormat f : {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit,
                            PixelFormat::pf15bit, PixelFormat::pf24bit, PixelFormat::pf32bit})
        for (auto [w, h] : {std::pair{35, 39}, {1, 1}, {41, 2}}) cases.push_back({f, w, h});
      return cases;
    }()),
    [](const auto& info) {
      return "bits" + std::to_string(int(info.param.format)) + "_" + std::to_string(info.param.width) + "x" +
             std::to_string(info.param.height);
    });

TEST(BmpWrite, HeaderAndBottomUpRows) {
  Bitmap b;
  b.SetSize(3, 2);  // rows of 9 bytes padded to 12
  SetPixelColor(b, 0, 0, RGB(1, 2, 3));
  SetPixelColor(b, 0, 1, RGB(4, 5, 6));
  const auto f = WriteBmp(b);
  ASSERT_EQ(f.size(), 14u + 40u + 24u);
  EXPECT_EQ(f[0], 'B');
  // Offset 28 is the 14-byte file header plus 14 bytes into the info header; compression follows
  // at 30.
  EXPECT_EQ(f[28], 24);  // bits per pixel
  EXPECT_EQ(f[30], 0);   // uncompressed
  // Pixel data starts at 54 = 14 + 40. The value 6 is the blue channel of RGB(4, 5, 6), painted on
  // the lower row.
  EXPECT_EQ(f[54 + 0], 6);       // first stored row is the bottom one, B first
  EXPECT_EQ(f[54 + 12 + 2], 1);  // then the top row, R third
}

TEST(BmpWrite, FifteenBitAsSixteenBitWords) {
  Bitmap b = test::MakePattern(2, 1);
  b.SetPixelFormat(PixelFormat::pf15bit);
  const auto f = WriteBmp(b);
  // The file declares 16 bits per pixel for pf15bit and needs no masks, since uncompressed 16-bit
  // data means 5-5-5 in this format.
  EXPECT_EQ(f[28], 16);
  EXPECT_EQ(f[30], 0);
}

TEST(BmpFile, WrittenFileReadsBack) {
  test::TempDir dir;
  Bitmap b = test::MakePattern(5, 3);
  WriteBmpFile(b, dir.file("p.bmp"));
  EXPECT_EQ(Colors(ReadBmpFile(dir.file("p.bmp"))), Colors(b));
  EXPECT_THROW(WriteBmpFile(b, dir.file("no/such/folder.bmp")), FileError);
  try {
    ReadBmpFile(dir.file("missing.bmp"));
    FAIL() << "no error";
  } catch (const FileError& e) {
    // The error text has to name the file, not just report a failure.
    EXPECT_NE(std::string(e.what()).find("missing.bmp"), std::string::npos) << e.what();
  }
}

// ---- Hand-made files -----------------------------------------------------------------------

TEST(BmpRead, TopDownAndBottomUpGiveTheSamePicture) {
  // 2 × 2, 24 bit: top row red, blue; bottom row green, white. Rows of 6 bytes padded to 8.
  const std::vector<uint8_t> top = {0, 0, 255, 255, 0, 0, 0, 0};
  const std::vector<uint8_t> bottom = {0, 255, 0, 255, 255, 255, 0, 0};
  BmpLayout s;
  s.width = 2;
  // A negative height marks rows stored from the top, so the top row's bytes go in first.
  s.height = -2;
  s.pixels = top;
  s.pixels.insert(s.pixels.end(), bottom.begin(), bottom.end());
  const Bitmap down = Read(MakeBmp(s));
  s.height = 2;
  // With a positive height the same rows are stored in reverse order, and the decoded picture must
  // not change.
  s.pixels = bottom;
  s.pixels.insert(s.pixels.end(), top.begin(), top.end());
  const Bitmap up = Read(MakeBmp(s));
  const std::vector<Color> want = {clRed, RGB(0, 0, 255), RGB(0, 255, 0), clWhite};
  EXPECT_EQ(Colors(down), want);
  EXPECT_EQ(Colors(up), want);
}

TEST(BmpRead, CoreHeaderWithShortPalette) {
  BmpLayout s;
  s.headerSize = 12;
  s.width = 3;
  s.height = 1;
  s.bits = 8;
  // The core header cannot state a colour count. The pixel offset, 14 + 12 + 6 = 32, is what shows
  // that there are two entries.
  s.palette = {RGB(10, 20, 30), RGB(40, 50, 60)};  // two entries of 256
  // Three indexes and one padding byte.
  s.pixels = {1, 0, 1, 0};
  const Bitmap b = Read(MakeBmp(s));
  EXPECT_EQ(b.format(), PixelFormat::pf8bit);
  EXPECT_EQ(b.palette, s.palette);
  EXPECT_EQ(Colors(b), (std::vector<Color>{RGB(40, 50, 60), RGB(10, 20, 30), RGB(40, 50, 60)}));
}

TEST(BmpRead, ColorsUsedLimitsThePalette) {
  BmpLayout s;
  s.width = 8;
  s.bits = 4;
  s.colorsUsed = 3;
  s.palette = {clBlack, clRed, clWhite};
  // The high half of a byte is the left pixel: 0x01 gives indexes 0 and 1, 0x10 gives 1 and 0.
  s.pixels = {0x01, 0x22, 0x10, 0x00};
  const Bitmap b = Read(MakeBmp(s));
  EXPECT_EQ(b.format(), PixelFormat::pf4bit);
  EXPECT_EQ(b.palette.size(), 3u);
  EXPECT_EQ(Colors(b), (std::vector<Color>{clBlack, clRed, clWhite, clWhite, clRed, clBlack, clBlack, clBlack}));
}

TEST(BmpRead, Rle8RunsLiteralsDeltaAndEndOfLine) {
  BmpLayout s;
  s.width = 5;
  s.height = 3;
  s.bits = 8;
  s.compression = 1;
  s.palette = {clBlack, clRed, RGB(0, 255, 0), RGB(0, 0, 255)};
  // The literal leaves the position at x = 3 in the middle row, and the delta counts from there: 3
  // + 1 = 4, one row up. A literal with an odd number of bytes is followed by a pad byte, which
  // must be skipped or the following codes are misread.
  s.pixels = {
      3, 1,             // bottom row: red red red
      0, 0,             // end of line
      0, 3, 2, 3, 2, 0, // middle row: literal green blue green, padded
      0, 2, 1, 1,       // delta: one right, one up (top row, x = 4)
      1, 3,             // blue at (4, top)
      0, 1};            // end of picture
  const Bitmap b = Read(MakeBmp(s));
  const Color K = clBlack, R = clRed, G = RGB(0, 255, 0), B = RGB(0, 0, 255);
  // Pixels the codes pass over read as index 0, black here: the top row's first four and the ends
  // of the other two.
  EXPECT_EQ(Colors(b), (std::vector<Color>{K, K, K, K, B, G, B, G, K, K, R, R, R, K, K}));
}

TEST(BmpRead, Rle4AlternatesIndexes) {
  BmpLayout s;
  s.width = 6;
  s.height = 2;
  s.bits = 4;
  s.compression = 2;
  s.palette = {clBlack, clRed, clWhite};
  // A run repeats its two half-byte indexes in turn, so 5, 0x12 gives 1 2 1 2 1. The literal
  // counts indexes, not bytes: three of them take two bytes and leave the last half unused.
  s.pixels = {
      5, 0x12,           // bottom row: 1 2 1 2 1
      0, 0,              // end of line
      0, 3, 0x21, 0x20,  // top row: literal 2 1 2, two bytes (already even)
      0, 1};
  const Bitmap b = Read(MakeBmp(s));
  EXPECT_EQ(b.format(), PixelFormat::pf4bit);
  const Color K = clBlack, R = clRed, W = clWhite;
  EXPECT_EQ(Colors(b), (std::vector<Color>{W, R, W, K, K, K, R, W, R, W, R, K}));
}

TEST(BmpRead, RleCodesOutsideThePictureAreDropped) {
  BmpLayout s;
  s.width = 2;
  s.height = 2;
  s.bits = 8;
  s.compression = 1;
  s.palette = {clBlack, clRed};
  // The run of 255 fills the two bottom pixels and the rest is dropped instead of continuing in
  // the row above, which is why the top row stays black. The run of 9 after the jump lies outside
  // the picture and leaves no trace.
  s.pixels = {255, 1, 0, 2, 255, 255, 9, 1, 0, 1};  // a long run, then a jump far away
  const Bitmap b = Read(MakeBmp(s));
  EXPECT_EQ(Colors(b), (std::vector<Color>{clBlack, clBlack, clRed, clRed}));
}

// RLE codes are followed to the end of the picture before it is allocated: codes that reach it by
// their line ends, or stop at the end-of-picture code, decode (skipped pixels stay index 0); codes
// that run out first are refused as truncated, as the decode would find, but without allocating
// the picture they claim. A 30000 × 30000 claim of a few bytes is refused under an address-space
// limit far below its 900 MB, in a child process.
TEST(BmpRead, RleCodesMustReachTheEndOfThePictureBeforeItIsAllocated) {
  const struct {
    int width, height;
    std::vector<uint8_t> codes;
    bool decodes;
  } cases[] = {
      {2, 2, {2, 1, 0, 0, 2, 1, 0, 0}, true},  // two rows by their line ends, no end code
      {2, 2, {2, 1, 0, 1}, true},              // the end code leaves the top row at 0
      {2, 3, {0, 2, 0, 3}, true},              // a delta past the top ends it
      {2, 2, {2, 1, 0, 0, 2, 1}, false},       // the codes run out on the top row
      {2, 2, {0, 4, 1, 1}, false},             // a literal longer than the data
  };
  for (const auto& c : cases) {
    BmpLayout s;
    s.width = c.width;
    s.height = c.height;
    s.bits = 8;
    s.compression = 1;
    s.palette = {clBlack, clRed};
    s.pixels = c.codes;
    if (c.decodes) {
      EXPECT_NO_THROW(Read(MakeBmp(s))) << c.width << "x" << c.height;
    } else {
      EXPECT_THROW(Read(MakeBmp(s)), ImageReadError) << c.width << "x" << c.height;
    }
  }
  BmpLayout large;
  large.width = 30000;
  large.height = 30000;
  large.bits = 8;
  large.compression = 1;
  large.palette = {clBlack, clRed};
  large.pixels = {255, 1, 0, 0, 255, 1, 0, 0};
  const std::vector<uint8_t> bytes = MakeBmp(large);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)  // a sanitizer's shadow takes terabytes of address space
    const rlimit limit{uint64_t(300) << 20, uint64_t(300) << 20};
    rlimit now{};
    getrlimit(RLIMIT_AS, &now);
    if (now.rlim_cur == RLIM_INFINITY) setrlimit(RLIMIT_AS, &limit);
#endif
    try {
      ReadBmp(bytes.data(), bytes.size());
      _exit(1);
    } catch (const ImageReadError& error) {
      _exit(std::strstr(error.what(), "truncated") ? 0 : 2);
    } catch (...) {
      _exit(3);  // the allocation was tried
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: decoded, 2: another error, 3: the picture was allocated";
}

struct MaskCase {
  const char* name;
  uint32_t headerSize;
  uint16_t bits;
  std::vector<uint32_t> masks;
  std::vector<uint8_t> pixel;  // one pixel, padded row
  PixelFormat format;
  Color color;
};

class BmpMasks : public testing::TestWithParam<MaskCase> {};

TEST_P(BmpMasks, DecodesChannels) {
  const MaskCase& c = GetParam();
  BmpLayout s;
  s.headerSize = c.headerSize;
  s.bits = c.bits;
  // Compression 3 announces channel masks. The layout's default size of 1 × 1 matches the single
  // stored pixel.
  s.compression = 3;
  s.masks = c.masks;
  s.pixels = c.pixel;
  const Bitmap b = Read(MakeBmp(s));
  EXPECT_EQ(b.format(), c.format);
  EXPECT_EQ(PixelColor(b, 0, 0), c.color);
}

// In rgb565 the word is 0xFC00: red 31 becomes 255 and green 32 of 63 becomes 32 × 255 / 63 =
// 129.5, rounded to 130. Six green bits do not fit pf15bit, hence the 24-bit result. In bgrx32 the
// red mask selects the first byte, so channels change places on the way in. The fourth byte, 99 in
// the last case, belongs to no mask and must not affect the colour.
INSTANTIATE_TEST_SUITE_P(
    Cases, BmpMasks,
    testing::Values(
        // 5-6-5: red 31, green 32 of 63, blue 0.
        MaskCase{"rgb565", 40, 16, {0xF800, 0x7E0, 0x1F}, {0x00, 0xFC, 0, 0}, PixelFormat::pf24bit, RGB(255, 130, 0)},
        MaskCase{"rgb555", 40, 16, {0x7C00, 0x3E0, 0x1F}, {0x1F, 0x7C, 0, 0}, PixelFormat::pf15bit, RGB(255, 0, 255)},
        MaskCase{"bgrx32", 40, 32, {0xFF, 0xFF00, 0xFF0000}, {10, 20, 30, 0}, PixelFormat::pf32bit, RGB(10, 20, 30)},
        MaskCase{"standard32InV4Header", 108, 32, {0xFF0000, 0xFF00, 0xFF}, {10, 20, 30, 99}, PixelFormat::pf32bit,
                 RGB(30, 20, 10)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Files that must fail cleanly ----------------------------------------------------------

struct BadCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* message;  // part of the error text
};

// Works on its own copy, so the caller's file stays whole. A size above the current one would
// append zeros instead of cutting.
std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t n) {
  v.resize(n);
  return v;
}

// The cases derive from one valid 3 × 2 picture at 24 bits, with rows of 9 bytes padded to 12 and
// so 24 in total. The changes aim at one fault per file, so the expected message identifies the
// check that caught it.
std::vector<BadCase> BadCases() {
  BmpLayout good;
  good.width = 3;
  good.height = 2;
  good.pixels.assign(24, 7);
  const auto ok = MakeBmp(good);
  auto wrongMagic = ok;
  wrongMagic[0] = 'P';
  BmpLayout zeroWidth = good;
  zeroWidth.width = 0;
  BmpLayout zeroHeight = good;
  zeroHeight.height = 0;
  BmpLayout huge = good;
  huge.width = 0x7FFFFFFF;
  huge.height = 0x7FFFFFFF;
  BmpLayout hugeOneBit = good;  // 1.25 GB of bits
  hugeOneBit.bits = 1;
  hugeOneBit.width = 100000;
  hugeOneBit.height = 100000;
  hugeOneBit.palette = {clBlack, clWhite};
  BmpLayout mostNegative = good;
  // The lowest 32-bit value has no positive counterpart in 32 bits, so its height cannot be found
  // by plain negation.
  mostNegative.height = int32_t(0x80000000u);
  BmpLayout oddDepth = good;
  oddDepth.bits = 7;
  BmpLayout badCompression = good;
  badCompression.compression = 1;  // RLE8 on a 24-bit picture
  BmpLayout rleNoEnd = good;
  rleNoEnd.bits = 8;
  rleNoEnd.compression = 1;
  rleNoEnd.palette = {clBlack};
  // A run of two pixels, then the data stops without an end-of-picture code.
  rleNoEnd.pixels = {2, 0};
  BmpLayout rleTopDown = rleNoEnd;
  rleTopDown.height = -2;
  // These bytes are a complete stream, so the row direction is what remains to complain about.
  rleTopDown.pixels = {0, 1};
  BmpLayout noPalette = good;
  noPalette.bits = 8;
  noPalette.pixels.assign(8, 0);
  auto badHeader = ok;
  // Byte 14 is the low byte of the header size, which turns 40 into 200.
  badHeader[14] = 200;
  BmpLayout splitMasks = good;
  splitMasks.bits = 16;
  splitMasks.compression = 3;
  // 0xF00F has two separate groups of set bits, so one shift cannot extract the channel.
  splitMasks.masks = {0xF00F, 0x0FF0, 0};
  // The texts are matched as fragments. For paletteMissing the cut at 54 removes the pixels as
  // well, so the palette has to be checked before the pixel data for its message to appear.
  return {
      {"empty", {}, "not a BMP file"},
      {"magicOnly", {'B', 'M'}, "truncated"},
      {"wrongMagic", wrongMagic, "not a BMP file"},
      {"cutInHeader", Cut(ok, 30), "truncated"},
      {"cutInPixels", Cut(ok, ok.size() - 1), "truncated"},
      {"zeroWidth", MakeBmp(zeroWidth), "zero size"},
      {"zeroHeight", MakeBmp(zeroHeight), "zero size"},
      {"hugeWidth", MakeBmp(huge), "the picture is too large (2147483647 × 2147483647)"},
      {"hugeOneBit", MakeBmp(hugeOneBit), "the picture is too large (100000 × 100000)"},
      {"mostNegativeHeight", MakeBmp(mostNegative), "too large"},
      {"oddDepth", MakeBmp(oddDepth), "unsupported bit depth 7"},
      {"compressionDoesNotFit", MakeBmp(badCompression), "unsupported compression"},
      {"rleWithoutEnd", MakeBmp(rleNoEnd), "truncated"},
      {"rleTopDown", MakeBmp(rleTopDown), "top-down"},
      {"paletteMissing", Cut(MakeBmp(noPalette), 54), "palette is missing"},
      {"unknownHeader", badHeader, "header size"},
      {"splitMasks", MakeBmp(splitMasks), "contiguous"},
  };
}

class BmpBad : public testing::TestWithParam<BadCase> {};

TEST_P(BmpBad, ThrowsImageReadError) {
  const BadCase& c = GetParam();
  try {
    Read(c.bytes);
    // Reached when nothing was thrown. An exception of another type is not caught here and fails
    // the test too.
    FAIL() << "no error";
  } catch (const ImageReadError& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BmpBad, testing::ValuesIn(BadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpBad, EveryCutOfAValidFileFailsCleanly) {
  Bitmap b = test::MakePattern(5, 3);
  b.SetPixelFormat(PixelFormat::pf4bit);
  const auto whole = WriteBmp(b);
  // Five 4-bit pixels fill 3 bytes of a 4-byte row, so the file's last byte is mere padding.
  // Losing it must be reported as well.
  for (size_t n = 0; n < whole.size(); ++n) EXPECT_THROW(Read(Cut(whole, n)), ImageReadError) << n;
}

// Damaged files in bulk: random bytes changed in valid files of every kind must decode or fail
// with ImageReadError, never crash (run under the sanitizers this also checks every read).
TEST(BmpBad, RandomlyDamagedFilesFailCleanly) {
  std::vector<std::vector<uint8_t>> files;
  for (PixelFormat f : {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit, PixelFormat::pf15bit,
                        PixelFormat::pf24bit, PixelFormat::pf32bit}) {
    Bitmap b = test::MakePattern(7, 5);
    b.SetPixelFormat(f);
    files.push_back(WriteBmp(b));
  }
  BmpLayout rle;
  rle.width = 6;
  rle.height = 3;
  rle.bits = 8;
  rle.compression = 1;
  rle.palette = {clBlack, clRed};
  // Valid at both depths. After 0, 3 the RLE8 reader takes 1, 0, 1 and a pad byte; the RLE4 reader
  // takes three half-bytes from 1, 0 and then sees 1, 0 as a run of one.
  rle.pixels = {3, 1, 0, 0, 0, 3, 1, 0, 1, 0, 0, 2, 1, 1, 2, 1, 0, 1};
  files.push_back(MakeBmp(rle));
  rle.bits = 4;
  rle.compression = 2;
  files.push_back(MakeBmp(rle));
  // The fixed start value makes the damage identical in each run, so a failure can be repeated.
  // The multiplication wraps, which is well defined for unsigned numbers.
  uint32_t state = 12345;
  const auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (const auto& file : files) {
    for (int round = 0; round < 150; ++round) {
      auto damaged = file;
      const int changes = 1 + int(next() % 4);
      // The right side of an assignment is evaluated first since C++17, so the order of the two
      // next() calls is fixed. A change may hit the same byte twice or write its old value; the
      // file then simply decodes.
      for (int i = 0; i < changes; ++i) damaged[next() % damaged.size()] = uint8_t(next() >> 24);
      try {
        const Bitmap b = Read(damaged);
        // Zero sizes are refused by the reader, so a file that decodes must yield pixels.
        EXPECT_FALSE(b.empty());
      } catch (const ImageReadError&) {
      }
    }
  }
}

}  // namespace
}  // namespace tessaly
