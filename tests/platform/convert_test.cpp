/*
 * Tests conversion between pixel formats and the palette searches behind it. The quick searches
 * and the lookup table are held against NearestPaletteIndex, the plain search, and that same
 * search then serves as the reference for converted pictures. The remaining tests pin down what
 * conversion does to stored bits, to the palette and to pictures without pixels. RowOf and
 * AsVector turn colour tables into pictures and comparable vectors.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/bitmap.h"
#include "platform/palettes.h"
#include "support/support.h"

namespace tessaly {
namespace {

// A picture with the given colours laid out in one row.
Bitmap RowOf(const std::vector<Color>& colors) {
  Bitmap b;
  b.SetSize(int(colors.size()), 1);
  for (size_t i = 0; i < colors.size(); ++i) SetPixelColor(b, int(i), 0, colors[i]);
  return b;
}

// Accepts a table of whatever container type and copies it, giving the type that Bitmap::palette
// can be compared with.
std::vector<Color> AsVector(const auto& table) { return {table.begin(), table.end()}; }

TEST(Palettes, FastSearchesAgreeWithFullSearch) {
  const auto standard = AsVector(StandardPalette16());
  const auto halftone = AsVector(HalftonePalette256());
  // A fixed seed keeps the 20000 random probes the same in each run.
  std::mt19937 rng(7);
  std::vector<Color> probes = halftone;
  for (int i = 0; i < 20000; ++i) probes.push_back(rng() & 0xFFFFFF);
  // Values exactly between levels, where ties decide.
  for (int v : {25, 26, 64, 76, 77, 127, 128, 160, 191, 192, 223, 224, 13, 23, 233})
    for (int u : {0, 64, 128, 255}) probes.push_back(RGB(uint8_t(v), uint8_t(u), uint8_t(v)));
  for (Color c : probes) {
    const int r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
    // Indexes are compared, not colours, so the quick search must also settle ties in favour of
    // the same entry as the full one.
    ASSERT_EQ(NearestStandardIndex(r, g, b), NearestPaletteIndex(standard, c)) << std::hex << c;
    ASSERT_EQ(NearestHalftoneIndex(r, g, b), NearestPaletteIndex(halftone, c)) << std::hex << c;
  }
}

TEST(Palettes, HalftoneTableAgreesWithSearchForEveryColour) {
  // The loops cover 256³, about 16.8 million colours, so they use a bare comparison and stop at
  // the first mismatch.
  const HalftoneLookup& table = HalftoneTable();
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b)
        if (FastHalftoneIndex(table, r, g, b) != NearestHalftoneIndex(r, g, b))
          FAIL() << r << "," << g << "," << b;
}

TEST(Palettes, HalftoneHoldsStandardCubeAndGreys) {
  const auto p = HalftonePalette256();
  EXPECT_EQ(p[0], clBlack);
  EXPECT_EQ(p[15], clWhite);
  // Within the cube red counts 36 entries per level and blue one, in steps of 51: red level 5,
  // green 0 and blue 1 give (255, 0, 51).
  EXPECT_EQ(p[kHalftoneCubeStart + 36 * 5 + 0 + 1], RGB(255, 0, 51));
  EXPECT_EQ(p[255], RGB(238, 238, 238));
  EXPECT_EQ(GrayPalette256()[77], RGB(77, 77, 77));
}

TEST(Convert, ToFourBitMapsStandardColoursToThemselves) {
  const auto standard = AsVector(StandardPalette16());
  Bitmap b = RowOf(standard);
  b.SetPixelFormat(PixelFormat::pf4bit);
  ASSERT_EQ(b.format(), PixelFormat::pf4bit);
  EXPECT_EQ(b.palette, standard);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(PixelColor(b, x, 0), standard[size_t(x)]);
}

TEST(Convert, EightBitRoundTripKeepsPaletteColours) {
  const auto halftone = AsVector(HalftonePalette256());
  Bitmap b = RowOf(halftone);
  b.SetPixelFormat(PixelFormat::pf8bit);
  EXPECT_EQ(b.palette, halftone);
  b.SetPixelFormat(PixelFormat::pf24bit);
  EXPECT_TRUE(b.palette.empty());
  // Colours are compared instead of indexes, so it does not matter which of two equal palette
  // entries was chosen.
  for (int x = 0; x < 256; ++x) EXPECT_EQ(PixelColor(b, x, 0), halftone[size_t(x)]) << x;
}

TEST(Convert, EightBitFromEveryFormatMatchesFullSearch) {
  const auto halftone = AsVector(HalftonePalette256());
  for (PixelFormat from : {PixelFormat::pf15bit, PixelFormat::pf24bit, PixelFormat::pf32bit}) {
    Bitmap b = test::MakePhoto(37, 11);
    b.SetPixelFormat(from);
    // The reference is taken after the first conversion, because pf15bit has already dropped low
    // bits and those reduced colours are what the 8-bit step sees.
    const Bitmap source = b;
    b.SetPixelFormat(PixelFormat::pf8bit);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 37; ++x)
        ASSERT_EQ(b.ScanLine(y)[x], NearestPaletteIndex(halftone, PixelColor(source, x, y))) << int(from);
  }
}

TEST(Convert, EightBitTakesNearestColour) {
  Bitmap b = RowOf({RGB(250, 3, 2), RGB(100, 100, 101), RGB(7, 9, 8)});
  b.SetPixelFormat(PixelFormat::pf8bit);
  EXPECT_EQ(PixelColor(b, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(PixelColor(b, 1, 0), RGB(102, 102, 102));
  // (7, 9, 8) differs from grey 8 by one in two channels, whereas black is 7 to 9 away in all
  // three.
  EXPECT_EQ(PixelColor(b, 2, 0), RGB(8, 8, 8));
}

TEST(Convert, FifteenBitKeepsHighBits) {
  Bitmap b = RowOf({RGB(0xFF, 0x07, 0x88), RGB(0x0F, 0xF8, 0x41)});
  b.SetPixelFormat(PixelFormat::pf15bit);
  const uint8_t* row = b.ScanLine(0);
  // The low three bits are cut off, not rounded: 0xFF gives 31, 0x07 gives 0 and 0x88 gives 17.
  // Red stands in the highest bits and the low byte comes first.
  EXPECT_EQ(unsigned(row[0]) | (unsigned(row[1]) << 8), (31u << 10) | (0u << 5) | 17u);
  EXPECT_EQ(unsigned(row[2]) | (unsigned(row[3]) << 8), (1u << 10) | (31u << 5) | 8u);
  // Blue 17 is 10001 in binary; shifted up by three and filled with its own top bits it becomes
  // 10001100, or 0x8C.
  b.SetPixelFormat(PixelFormat::pf24bit);
  // Back in 24 bit the 5 kept bits stand high, repeated into the low ones.
  EXPECT_EQ(PixelColor(b, 0, 0), RGB(0xFF, 0x00, 0x8C));
}

TEST(Convert, OneBitUsesPaletteSetBefore) {
  Bitmap b = RowOf({RGB(200, 0, 0), RGB(0, 0, 190), RGB(250, 250, 250)});
  // A palette placed on the 24-bit picture is taken as the target of the one-bit conversion. The
  // third pixel is equally far from red and blue, and no expectation is set for it.
  b.palette = {RGB(255, 0, 0), RGB(0, 0, 255)};
  b.SetPixelFormat(PixelFormat::pf1bit);
  EXPECT_EQ(PixelColor(b, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(PixelColor(b, 1, 0), RGB(0, 0, 255));

  // Without a palette set beforehand, black and white are used.
  Bitmap plain = RowOf({RGB(20, 20, 20), RGB(240, 230, 250)});
  plain.SetPixelFormat(PixelFormat::pf1bit);
  EXPECT_EQ(plain.palette, (std::vector<Color>{clBlack, clWhite}));
  EXPECT_EQ(PixelColor(plain, 0, 0), clBlack);
  EXPECT_EQ(PixelColor(plain, 1, 0), clWhite);
}

// Every format to every other keeps colours that all of them can show (black and white),
// and a palette picture's colours survive the trip through deeper formats.
TEST(Convert, AllPairsKeepBlackAndWhite) {
  const PixelFormat formats[] = {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit,
                                 PixelFormat::pf15bit, PixelFormat::pf24bit, PixelFormat::pf32bit};
  for (PixelFormat from : formats) {
    for (PixelFormat to : formats) {
      Bitmap b;
      b.SetSize(35, 3);  // odd width: bits of the last byte and row padding
      for (int x = 0; x < 35; ++x)
        for (int y = 0; y < 3; ++y) SetPixelColor(b, x, y, (x + y) % 3 ? clWhite : clBlack);
      // The 36 pairs include equal formats. Palette pictures enter the second conversion with the
      // palette that the first one gave them.
      b.SetPixelFormat(from);
      b.SetPixelFormat(to);
      ASSERT_EQ(b.format(), to);
      ASSERT_EQ(b.width(), 35);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 35; ++x)
          ASSERT_EQ(PixelColor(b, x, y), (x + y) % 3 ? clWhite : clBlack)
              << int(from) << "->" << int(to) << " at " << x << "," << y;
    }
  }
}

TEST(Convert, SameFormatChangesNothing) {
  Bitmap b = test::MakePattern(5, 4);
  b.palette = {clRed};  // a stray palette on a 24-bit picture is not touched either
  // Four whole rows including padding: 5 pixels take 15 bytes, stored as 16, so 64 bytes are
  // compared.
  const std::vector<uint8_t> before(b.data(), b.data() + b.stride() * 4);
  b.SetPixelFormat(PixelFormat::pf24bit);
  EXPECT_EQ(std::vector<uint8_t>(b.data(), b.data() + b.stride() * 4), before);
  EXPECT_EQ(b.palette.size(), 1u);
}

TEST(Convert, ThirtyTwoBitKeepsColours) {
  Bitmap b = test::MakePattern(7, 5);
  Bitmap c = b;
  c.SetPixelFormat(PixelFormat::pf32bit);
  c.SetPixelFormat(PixelFormat::pf24bit);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(PixelColor(c, x, y), PixelColor(b, x, y));
}

TEST(Convert, EmptyPictureTakesFormat) {
  Bitmap b;
  b.SetPixelFormat(PixelFormat::pf8bit);
  EXPECT_EQ(b.format(), PixelFormat::pf8bit);
  EXPECT_EQ(b.palette.size(), 256u);
  b.SetSize(3, 2);
  // White is not entry 0 of the halftone palette, black is. Growing must look the colour up, since
  // zero-filled rows would come out black.
  EXPECT_EQ(PixelColor(b, 2, 1), clWhite);
}

TEST(Convert, CallersPaletteMustFit) {
  Bitmap b = test::MakePattern(2, 2);
  // One bit can address two entries, so three are refused.
  EXPECT_THROW(b.SetPixelFormat(PixelFormat::pf1bit, {clBlack, clWhite, clRed}), std::invalid_argument);
  // An empty palette passed explicitly is an error, unlike the call without one, which falls back
  // to the standard colours.
  EXPECT_THROW(b.SetPixelFormat(PixelFormat::pf4bit, {}), std::invalid_argument);
}

}  // namespace
}  // namespace tessaly
