/*
 * Exercises a picture's life from empty through sizing, format conversion, clearing and copying.
 * The tests mostly paint while the picture is still in its initial 24-bit format, convert it, then
 * compare colours through PixelColor, so expectations stay the same whatever the storage depth.
 * ScanLine and SetFormatRaw come in where a raw palette index has to be planted.
 */
#include <gtest/gtest.h>

#include "platform/bitmap.h"
#include "support/support.h"

namespace tessaly {
namespace {

const PixelFormat kFormats[] = {PixelFormat::pf1bit,  PixelFormat::pf4bit,  PixelFormat::pf8bit,
                                PixelFormat::pf15bit, PixelFormat::pf24bit, PixelFormat::pf32bit};

TEST(Bitmap, NewPictureIsEmpty) {
  Bitmap b;
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.width(), 0);
  EXPECT_EQ(b.height(), 0);
  EXPECT_EQ(b.format(), PixelFormat::pf24bit);
}

TEST(Bitmap, RowStrideIsPaddedToFourBytes) {
  // 35 one-bit pixels need 5 bytes, rounded up to 8; at 4 bits they need 18, rounded up to 20. A
  // 15-bit pixel occupies two bytes, so 70 becomes 72.
  EXPECT_EQ(RowStride(35, PixelFormat::pf1bit), 8u);
  EXPECT_EQ(RowStride(35, PixelFormat::pf4bit), 20u);
  EXPECT_EQ(RowStride(35, PixelFormat::pf8bit), 36u);
  EXPECT_EQ(RowStride(35, PixelFormat::pf15bit), 72u);
  EXPECT_EQ(RowStride(35, PixelFormat::pf24bit), 108u);
  EXPECT_EQ(RowStride(35, PixelFormat::pf32bit), 140u);
  EXPECT_EQ(RowStride(1, PixelFormat::pf24bit), 4u);
}

// Growing keeps the old pixels at the top-left and makes the new ones white, in every format,
// also where a kept pixel and a new one share a byte.
TEST(Bitmap, GrowingKeepsContentAndAddsWhite) {
  for (PixelFormat f : kFormats) {
    Bitmap b;
    b.SetSize(3, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) SetPixelColor(b, x, y, clBlack);
    b.SetPixelFormat(f);
    // At 4 bits the old pixel 2 and the new pixel 3 share the second byte; at 1 bit a row's seven
    // pixels sit in one byte.
    b.SetSize(7, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 7; ++x)
        ASSERT_EQ(PixelColor(b, x, y), (x < 3 && y < 2) ? clBlack : clWhite) << int(f) << " " << x << "," << y;
    b.SetSize(2, 1);  // shrinking keeps the top-left
    EXPECT_EQ(PixelColor(b, 1, 0), clBlack);
  }
}

TEST(Bitmap, ClearEmptiesButKeepsFormatAndPalette) {
  Bitmap b;
  b.SetSize(4, 4);
  b.SetPixelFormat(PixelFormat::pf4bit);
  b.Clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.format(), PixelFormat::pf4bit);
  EXPECT_EQ(b.palette.size(), 16u);
  // A negative width yields an empty picture, not an exception.
  b.SetSize(-3, 2);
  EXPECT_TRUE(b.empty());
}

TEST(Bitmap, SetPixelColorReadsBackInEveryFormat) {
  // Colours every format holds exactly: standard colours (palette formats) with 5-bit-clean channels.
  const Color colors[] = {clBlack, clWhite, RGB(255, 0, 0), RGB(0, 255, 255)};
  for (PixelFormat f : kFormats) {
    Bitmap b;
    b.SetSize(9, 1);
    // The one-bit run goes through pf4bit first, so it enters the last conversion with a 16-entry
    // palette and must still end up able to show black and white.
    b.SetPixelFormat(f == PixelFormat::pf1bit ? PixelFormat::pf4bit : f);
    if (f == PixelFormat::pf1bit) b.SetPixelFormat(f);
    for (int x = 0; x < 9; ++x) {
      const Color c = colors[x % (f == PixelFormat::pf1bit ? 2 : 4)];
      SetPixelColor(b, x, 0, c);
    }
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(PixelColor(b, x, 0), colors[x % (f == PixelFormat::pf1bit ? 2 : 4)]) << int(f) << " " << x;
  }
}

TEST(Bitmap, PictureWithoutColumnsConvertsAndGrows) {
  Bitmap b;
  b.SetSize(0, 3);
  EXPECT_TRUE(b.empty());
  // Conversion has to cope with rows that hold no pixels; the last format set here is pf32bit.
  for (PixelFormat f : kFormats) b.SetPixelFormat(f);
  b.SetSize(2, 3);
  EXPECT_EQ(PixelColor(b, 1, 2), clWhite);
}

TEST(Bitmap, CopyHasSizeAndPixels) {
  const Bitmap a = test::MakePattern(3, 2);
  Bitmap b = a;
  EXPECT_EQ(b.width(), 3);
  EXPECT_EQ(PixelColor(b, 2, 1), PixelColor(a, 2, 1));
  SetPixelColor(b, 2, 1, clRed);
  EXPECT_NE(PixelColor(a, 2, 1), clRed);  // a deep copy
}

TEST(Bitmap, IndexesBeyondAShortPaletteReadAsBlack) {
  Bitmap b;
  b.SetFormatRaw(PixelFormat::pf8bit);
  b.palette = {clWhite};
  b.SetSize(2, 1);
  // The index is written straight into the row, past the colour matching of SetPixelColor, because
  // no colour could select entry 200 of a one-entry palette.
  b.ScanLine(0)[1] = 200;
  EXPECT_EQ(PixelColor(b, 0, 0), clWhite);
  EXPECT_EQ(PixelColor(b, 1, 0), clBlack);
}

}  // namespace
}  // namespace tessaly
