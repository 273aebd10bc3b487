/*
 * Checks the colour operations from the bottom up: the list of named colours, the two functions
 * that change a bitmap in place, and the job that runs them on files. Bitmaps are built in memory
 * at 24 bits, changed, and then read back by format, palette and pixel. The job tests go through a
 * temporary folder instead, saving a source, handling it and loading the written file. Depth and
 * colour choices are passed as list indexes, so the order of those lists is part of what is
 * tested.
 */
#include "operations/colour.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "imaging/image_file.h"
#include "platform/palettes.h"
#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

Bitmap Solid(int w, int h, Color c, PixelFormat format = PixelFormat::pf24bit) {
  Bitmap b;
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) SetPixelColor(b, x, y, c);
  // Converting after painting lets the pixels be stored exactly first; a palette format then maps
  // them to its own entries.
  b.SetPixelFormat(format);
  return b;
}

TEST(NamedColors, FixedOrderNamesAndValues) {
  struct Case {
    int index;
    const char* name;
    Color value;
  };
  // Plain values hold red in the lowest byte, so 0x000080 is red 128. Values starting with 0x80
  // are system colour codes, not RGB amounts.
  const Case cases[] = {
      {0, "clBlack", 0x000000},         {1, "clMaroon", 0x000080},         {9, "clRed", 0x0000FF},
      {15, "clWhite", 0xFFFFFF},        {16, "clMoneyGreen", RGB(192, 220, 192)},
      {17, "clSkyBlue", RGB(166, 202, 240)}, {18, "clCream", RGB(255, 251, 240)},
      {19, "clMedGray", RGB(160, 160, 164)}, {20, "clActiveBorder", 0x8000000A},
      {23, "clBackground", 0x80000001}, {24, "clBtnFace", 0x8000000F},  {34, "clHotLight", 0x8000001A},
      {41, "clMenuBar", 0x8000001E},    {44, "clScrollBar", 0x80000000}, {45, "cl3DDkShadow", 0x80000015},
      {49, "clWindowText", 0x80000008},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(NamedColors()[c.index].name, c.name) << c.index;
    EXPECT_EQ(NamedColorAt(c.index), c.value) << c.name;
  }
  // The first sixteen are the 4-bit palette in its order.
  const auto standard = StandardPalette16();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(NamedColorAt(i), standard[i]) << i;
  // Every name and value appears once.
  std::set<std::string> names;
  std::set<Color> values;
  for (const NamedColor& c : NamedColors()) {
    names.insert(c.name);
    values.insert(c.value);
  }
  // A set drops duplicates, so two entries sharing a name or a value would make its size fall
  // short of the count.
  EXPECT_EQ(names.size(), size_t(kNamedColorCount));
  EXPECT_EQ(values.size(), size_t(kNamedColorCount));
}

TEST(NamedColors, NothingSelectedYieldsFF000000) {
  // Both indexes lie just outside the list, whose last entry is 49, so each bound is tested.
  EXPECT_EQ(NamedColorAt(-1), 0xFF000000u);
  EXPECT_EQ(NamedColorAt(50), 0xFF000000u);
}

TEST(NamedColors, NamesAndTextsBothWays) {
  Color v = 0;
  // The lookup ignores letter case, but the "cl" prefix is required, as the failing "white" below
  // shows.
  EXPECT_TRUE(IdentToColor("CLWHITE", v));
  EXPECT_EQ(v, clWhite);
  EXPECT_TRUE(IdentToColor("clnone", v));
  EXPECT_EQ(v, clNone);
  EXPECT_TRUE(IdentToColor("clDefault", v));
  EXPECT_EQ(v, clDefault);
  EXPECT_FALSE(IdentToColor("white", v));
  EXPECT_EQ(ColorToString(clWhite), "clWhite");
  EXPECT_EQ(ColorToString(0x8000000F), "clBtnFace");
  // A value without a name becomes 0x and eight hex digits, padded with zeros on the left.
  EXPECT_EQ(ColorToString(0x302010), "0x00302010");
  EXPECT_EQ(ColorToString(0xFFFFFFFF), "0xFFFFFFFF");
}

TEST(ReduceColorDepth, EachItemGivesItsFormat) {
  // The position in this array is the depth index passed to ReduceColorDepth; index 3 stands for
  // 5-5-5, not 5-6-5.
  const PixelFormat expected[] = {PixelFormat::pf1bit,  PixelFormat::pf4bit,  PixelFormat::pf8bit,
                                  PixelFormat::pf15bit, PixelFormat::pf24bit, PixelFormat::pf32bit};
  for (int i = 0; i < 6; ++i) {
    // The reduction works in place, so each depth needs a fresh pattern; otherwise it would start
    // from the previous result.
    Bitmap b = test::MakePattern(7, 5);
    ReduceColorDepth(b, i);
    EXPECT_EQ(b.format(), expected[i]) << kDepthItems[i];
    EXPECT_EQ(b.width(), 7);
    EXPECT_EQ(b.height(), 5);
  }
}

TEST(ReduceColorDepth, PalettesOfTheTargetDepths) {
  Bitmap one = test::MakePattern(5, 3);
  ReduceColorDepth(one, 0);
  // Comparing whole vectors fixes the order and length too: black must be entry 0 and white entry
  // 1.
  EXPECT_EQ(one.palette, (std::vector<Color>{clBlack, clWhite}));
  Bitmap four = test::MakePattern(5, 3);
  ReduceColorDepth(four, 1);
  const auto standard = StandardPalette16();
  EXPECT_EQ(four.palette, std::vector<Color>(standard.begin(), standard.end()));
  Bitmap eight = test::MakePattern(5, 3);
  ReduceColorDepth(eight, 2);
  const auto halftone = HalftonePalette256();
  EXPECT_EQ(eight.palette, std::vector<Color>(halftone.begin(), halftone.end()));
}

TEST(ReduceColorDepth, NearestColoursAndFiveBitChannels) {
  Bitmap b;
  b.SetSize(3, 1);
  SetPixelColor(b, 0, 0, RGB(250, 240, 245));  // light: white in 1 bit
  SetPixelColor(b, 1, 0, RGB(20, 10, 30));     // dark: black
  // The low bits tell cutting from rounding: 0x87 is 135, and 135 / 8 = 16.875 must give 16, not
  // 17. Likewise 0x4F gives 9, not 10.
  SetPixelColor(b, 2, 0, RGB(0x87, 0x4F, 0x13));
  Bitmap one = b;
  ReduceColorDepth(one, 0);
  EXPECT_EQ(PixelColor(one, 0, 0), clWhite);
  EXPECT_EQ(PixelColor(one, 1, 0), clBlack);
  Bitmap four = b;
  ReduceColorDepth(four, 1);
  EXPECT_EQ(PixelColor(four, 0, 0), clWhite);
  // 5-5-5 keeps the five high bits of each channel.
  Bitmap sixteen = b;
  ReduceColorDepth(sixteen, 3);
  const uint8_t* row = sixteen.ScanLine(0);
  // At two bytes a pixel, the third pixel starts at byte 4, low byte first. Red 16, green 9 and
  // blue 2 make the word 0x4122.
  const unsigned word = unsigned(row[4]) | (unsigned(row[5]) << 8);
  EXPECT_EQ((word >> 10) & 31, 0x87u >> 3);
  EXPECT_EQ((word >> 5) & 31, 0x4Fu >> 3);
  EXPECT_EQ(word & 31, 0x13u >> 3);
  EXPECT_EQ(word >> 15, 0u);
}

TEST(ReduceColorDepth, SameFormatOrNothingSelectedLeavesThePicture) {
  const Bitmap original = test::MakePattern(6, 4);
  // Index 4 is the 24-bit format the picture already has; -1 and 6 fall on either side of the
  // valid range 0 to 5.
  for (int index : {4, -1, 6}) {
    Bitmap b = original;
    ReduceColorDepth(b, index);
    EXPECT_EQ(b.format(), PixelFormat::pf24bit) << index;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(PixelColor(b, x, y), PixelColor(original, x, y)) << index;
  }
}

TEST(ReduceColorDepth, OneBitPictureOfOtherColoursBecomesBlackAndWhite) {
  Bitmap b = Solid(4, 2, RGB(255, 255, 255), PixelFormat::pf24bit);
  SetPixelColor(b, 0, 0, clBlack);
  b.SetPixelFormat(PixelFormat::pf1bit, {RGB(0, 0, 200), RGB(250, 250, 0)});  // dark blue, yellow
  // The picture is already 1 bit deep, so skipping on an equal format alone would leave blue and
  // yellow in place. The palette has to be compared as well.
  ReduceColorDepth(b, 0);
  EXPECT_EQ(b.palette, (std::vector<Color>{clBlack, clWhite}));
  EXPECT_EQ(PixelColor(b, 0, 0), clBlack);
  EXPECT_EQ(PixelColor(b, 1, 0), clWhite);
}

TEST(ReplaceColor, OnlyExactMatchesChange) {
  Bitmap b;
  b.SetSize(4, 1);
  SetPixelColor(b, 0, 0, RGB(255, 255, 255));
  // One step off in a single channel, here red and in the next pixel blue, is enough to prevent a
  // match.
  SetPixelColor(b, 1, 0, RGB(254, 255, 255));
  SetPixelColor(b, 2, 0, RGB(255, 255, 254));
  SetPixelColor(b, 3, 0, RGB(255, 255, 255));
  ReplaceColor(b, clWhite, clRed);
  EXPECT_EQ(b.format(), PixelFormat::pf24bit);
  EXPECT_EQ(PixelColor(b, 0, 0), clRed);
  EXPECT_EQ(PixelColor(b, 1, 0), RGB(254, 255, 255));
  EXPECT_EQ(PixelColor(b, 2, 0), RGB(255, 255, 254));
  EXPECT_EQ(PixelColor(b, 3, 0), clRed);
}

TEST(ReplaceColor, SystemColoursCompareByTheirCodeBytes) {
  Bitmap b;
  b.SetSize(2, 1);
  SetPixelColor(b, 0, 0, RGB(15, 0, 0));
  SetPixelColor(b, 1, 0, RGB(240, 240, 240));  // what a button face looks like: untouched
  // The low three bytes of 0x8000000F read as red 15, green 0, blue 0, which is why the first
  // pixel matches and the grey one does not.
  ReplaceColor(b, NamedColorAt(24), NamedColorAt(17));  // clBtnFace by clSkyBlue
  EXPECT_EQ(PixelColor(b, 0, 0), RGB(166, 202, 240));
  EXPECT_EQ(PixelColor(b, 1, 0), RGB(240, 240, 240));
  // A replacement colour that is a code writes its bytes; "nothing selected" is black.
  ReplaceColor(b, RGB(166, 202, 240), NamedColorAt(49));  // clWindowText = 0x80000008
  EXPECT_EQ(PixelColor(b, 0, 0), RGB(8, 0, 0));
  ReplaceColor(b, RGB(8, 0, 0), kNoColorSelected);
  EXPECT_EQ(PixelColor(b, 0, 0), clBlack);
}

TEST(ReplaceColor, PalettePicturesGoThroughTwentyFourBitsAndBack) {
  // An 8-bit picture of a colour the half-tone palette holds: replacing it by itself keeps every
  // pixel; replacing it by an off-palette colour lands on that colour's nearest entry.
  Bitmap b = Solid(3, 2, RGB(51, 102, 153), PixelFormat::pf8bit);
  ReplaceColor(b, RGB(51, 102, 153), RGB(51, 102, 153));
  EXPECT_EQ(b.format(), PixelFormat::pf8bit);
  EXPECT_EQ(PixelColor(b, 2, 1), RGB(51, 102, 153));
  // The pixels become (50, 100, 150) at 24 bits, then snap back to (51, 102, 153) on the return to
  // 8 bits, so the replacement leaves no visible trace.
  ReplaceColor(b, RGB(51, 102, 153), RGB(50, 100, 150));
  EXPECT_EQ(b.format(), PixelFormat::pf8bit);
  const auto halftone = HalftonePalette256();
  EXPECT_EQ(b.palette, std::vector<Color>(halftone.begin(), halftone.end()));
  EXPECT_EQ(PixelColor(b, 0, 0), RGB(51, 102, 153));
  // A 4-bit picture with its own palette comes back on the standard colours.
  Bitmap four = Solid(2, 2, RGB(128, 0, 0), PixelFormat::pf24bit);
  four.SetPixelFormat(PixelFormat::pf4bit, {RGB(128, 0, 0), RGB(1, 2, 3)});
  // No pixel is white, yet the trip through 24 bits still swaps the two-entry palette for the
  // standard sixteen. The pixels survive because (128, 0, 0) is one of those, clMaroon.
  ReplaceColor(four, clWhite, clBlack);
  EXPECT_EQ(four.format(), PixelFormat::pf4bit);
  EXPECT_EQ(four.palette.size(), 16u);
  EXPECT_EQ(PixelColor(four, 1, 1), RGB(128, 0, 0));
}

TEST(ReplaceColor, EightBitRoundTripKeepsPaletteColours) {
  // Every half-tone colour survives 8 → 24 → 8 bits unchanged where nothing is replaced.
  Bitmap b;
  b.SetSize(16, 16);
  const auto halftone = HalftonePalette256();
  // One pixel for each palette entry: entry 37, for example, lands at x = 5, y = 2.
  for (int i = 0; i < 256; ++i) SetPixelColor(b, i % 16, i / 16, halftone[i]);
  b.SetPixelFormat(PixelFormat::pf8bit);
  // Taking the reference after the first conversion to 8 bits means that only the round trip
  // inside ReplaceColor is measured.
  const Bitmap before = b;
  ReplaceColor(b, RGB(1, 2, 3), clBlack);
  ASSERT_EQ(b.format(), PixelFormat::pf8bit);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(PixelColor(b, i % 16, i / 16), PixelColor(before, i % 16, i / 16)) << i;
}

TEST(ColourJob, DepthFormatsWrittenAsBmpKeepTheirDepth) {
  test::TempDir dir;
  fs::create_directory(dir.file("out"));
  const std::string source = dir.file("p.bmp");
  // A width of 35 fills no whole number of bytes at 1 or 4 bits, and BMP rows are padded to four
  // bytes: 35 pixels take 8 bytes at 1 bit and 108 at 24 bits.
  SaveBitmapByExt(test::MakePattern(35, 39), ".bmp", source);
  const PixelFormat expected[] = {PixelFormat::pf1bit,  PixelFormat::pf4bit,  PixelFormat::pf8bit,
                                  PixelFormat::pf15bit, PixelFormat::pf24bit, PixelFormat::pf32bit};
  for (int i = 0; i < 6; ++i) {
    ColourParams params;
    params.mode = ColourMode::kDepth;
    params.depthIndex = i;
    ColourJob job(params);
    // The output keeps the source's name, so each pass replaces the previous p.bmp and the format
    // read back belongs to this depth.
    job.HandleFile(source, dir.file("out"));
    Bitmap back;
    LoadBitmapByExt(dir.file("out/p.bmp"), back, OutputOptions{});
    EXPECT_EQ(back.format(), expected[i]) << kDepthItems[i];
    EXPECT_EQ(back.width(), 35);
    EXPECT_EQ(back.height(), 39);
  }
}

TEST(ColourJob, ReplacesInEachFileAndAsksTheModePerFile) {
  test::TempDir dir;
  fs::create_directory(dir.file("out"));
  SaveBitmapByExt(Solid(3, 2, clWhite), ".png", dir.file("a.png"));
  SaveBitmapByExt(Solid(3, 2, clWhite), ".png", dir.file("b.png"));
  ColourParams params;
  params.from = clWhite;
  params.to = clRed;
  std::vector<ColourMode> modes = {ColourMode::kReplace, ColourMode::kNone};
  size_t asked = 0;
  // The callback gives a new answer on each call, and its counter shows how often the job asked.
  // It captures by reference, so both variables must outlive the job's calls.
  params.currentMode = [&] { return modes[asked++]; };
  ColourJob job(params);
  job.HandleFile(dir.file("a.png"), dir.file("out"));
  job.HandleFile(dir.file("b.png"), dir.file("out"));
  Bitmap a, b;
  LoadBitmapByExt(dir.file("out/a.png"), a, OutputOptions{});
  LoadBitmapByExt(dir.file("out/b.png"), b, OutputOptions{});
  EXPECT_EQ(PixelColor(a, 2, 1), clRed);
  EXPECT_EQ(PixelColor(b, 2, 1), clWhite);  // neither operation: written unchanged
  EXPECT_EQ(asked, 2u);
  // The copy holds valid PNG data, so only its extension can be the reason the job passes it over.
  fs::copy_file(dir.file("a.png"), dir.file("d.pcx"));
  job.HandleFile(dir.file("d.pcx"), dir.file("out"));
  EXPECT_FALSE(fs::exists(dir.file("out/d.pcx")));
  // The count stays at 2 because a file with an unsupported extension is dropped before the mode
  // is asked for.
  EXPECT_EQ(asked, 2u);
}

}  // namespace
}  // namespace tessaly
