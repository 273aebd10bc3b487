/*
 * Tests the path from a font description to coloured pixels: TextExtent measures a line,
 * RenderText turns it into a coverage mask of the measured size, and DrawTextMask blends a mask
 * into a picture. DrawText covers the whole path in one call. The font tests compare sizes and
 * coverage sums instead of stored images, so they hold whatever the exact glyph shapes are.
 * Placement and blending are tested with uniform masks from SolidMask, which makes exact pixel
 * values predictable. ChangedBox finds what was drawn by looking for pixels that are no longer
 * white.
 */
#include "platform/text_render.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace tessaly {
namespace {

// Nothing is painted here: the tests rely on a new 24-bit picture starting out white, or
// ChangedBox would report untouched pixels as drawn.
KitImage WhitePicture(int w, int h) { return KitImage::Create(w, h, 24); }

// The bounding box of the pixels that differ from white, or an empty box.
struct Box {
  // The edges are inclusive and start inside out, so the first differing pixel sets all four: a
  // lone pixel at (3, 5) gives left = right = 3 and top = bottom = 5. With no such pixel right
  // stays −1, which is what empty() tests.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};
Box ChangedBox(const KitImage& p) {
  Box b;
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x)
      if (p.PixelColor(x, y) != clWhite) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
      }
  return b;
}

// An int is wide enough for about 8.4 million fully covered pixels (2^31 / 255), far above the
// masks used here.
int CoverageSum(const TextMask& m) {
  int sum = 0;
  for (uint8_t c : m.coverage) sum += c;
  return sum;
}

FontDescription Sans(int pixels) {
  FontDescription f;
  f.face = "DejaVu Sans";
  f.pixelHeight = pixels;
  return f;
}

TEST(FontDescriptionTest, PixelHeightIsPointsAt96Dpi) {
  // At 96 dpi a point is 96/72 = 4/3 pixel. 10 points give 13.33 → 13 and 20 points give 26.67 →
  // 27, so the height is rounded to nearest, not truncated.
  const struct { double points; int pixels; } cases[] = {
      {9, 12}, {9.75, 13}, {10, 13}, {12, 16}, {20, 27}, {72, 96}};
  for (const auto& c : cases) EXPECT_EQ(PixelHeightFromPoints(c.points), c.pixels) << c.points;
  const FontDescription f = MakeFontDescription("DejaVu Sans", 12, true, true, true, false);
  EXPECT_EQ(f.pixelHeight, 16);
  EXPECT_EQ(f.weight, 700);
  EXPECT_TRUE(f.italic && f.underline && !f.strikeOut);
}

// Measuring and drawing share one layout: the rendered box is exactly the measured extent.
TEST(TextExtentTest, MeasuringEqualsDrawingExtent) {
  FontDescription bold = Sans(20);
  bold.weight = 700;
  FontDescription italic = Sans(17);
  italic.italic = true;
  italic.underline = true;
  FontDescription song;
  song.face = "宋体";
  song.pixelHeight = 13;
  // The cases vary what could make measuring and drawing disagree: percent signs, weight, slant, a
  // Chinese face, glyphs borrowed from another font, and the empty string.
  const struct { FontDescription font; std::string text; } cases[] = {
      {Sans(13), "Tessaly"},  {Sans(40), "100% sure, %d %s"}, {bold, "Bold text"},
      {italic, "Slanted"},    {song, "水印文字 watermark"},    {Sans(16), "中文 fallback"},
      {Sans(13), ""},
  };
  for (const auto& c : cases) {
    const TextSize size = TextExtent(c.font, c.text);
    const TextMask mask = RenderText(c.font, c.text);
    EXPECT_EQ(mask.width, size.width) << c.text;
    EXPECT_EQ(mask.height, size.height) << c.text;
    // One byte per pixel without row padding. Both factors are widened first so that the product
    // is not computed in int.
    EXPECT_EQ(mask.coverage.size(), size_t(size.width) * size_t(size.height));
    EXPECT_GE(size.height, c.font.pixelHeight) << "the line holds the em height: " << c.text;
    // Empty text has width 0, so its mask holds no pixels to sum.
    if (!c.text.empty()) {
      EXPECT_GT(CoverageSum(mask), 0) << c.text;
    }
  }
}

TEST(TextExtentTest, WidthGrowsWithTheTextAndPercentSignsCount) {
  const FontDescription f = Sans(20);
  EXPECT_EQ(TextExtent(f, "").width, 0);
  // The line keeps its height without any characters, since the height comes from the font and not
  // from the glyphs present.
  EXPECT_GT(TextExtent(f, "").height, 0);
  const TextSize ab = TextExtent(f, "ab");
  // Equality requires that this pair is not kerned and that its advances add up without a rounding
  // difference.
  EXPECT_EQ(ab.width, TextExtent(f, "a").width + TextExtent(f, "b").width);
  // "%" is an ordinary character, not a format directive.
  EXPECT_GT(TextExtent(f, "100%").width, TextExtent(f, "100").width);
  EXPECT_GT(TextExtent(f, "%s%d").width, 0);
  EXPECT_GT(CoverageSum(RenderText(f, "%")), 0);
}

TEST(TextExtentTest, LineBreaksAndControlCharactersAreSpaces) {
  const FontDescription f = Sans(18);
  EXPECT_EQ(TextExtent(f, "a\nb"), TextExtent(f, "a b"));
  // Replacement is one for one: "\r\t" becomes two spaces and is not merged into a single one.
  EXPECT_EQ(TextExtent(f, "a\r\tb"), TextExtent(f, "a  b"));
  EXPECT_EQ(TextExtent(f, "a\nb").height, TextExtent(f, "ab").height) << "always one line";
}

TEST(TextExtentTest, InvalidUtf8IsMeasuredAndDrawnWithoutFailing) {
  const FontDescription f = Sans(18);
  // 0xFF can never occur in UTF-8, and 0xC3 opens a two-byte sequence that the end of the string
  // cuts short.
  const std::string broken = std::string("ab\xFF\xC3", 4);
  const TextSize size = TextExtent(f, broken);
  // The greater width shows that the malformed part takes up room and is not silently dropped.
  EXPECT_GT(size.width, TextExtent(f, "ab").width);
  EXPECT_EQ(RenderText(f, broken).width, size.width);
}

TEST(TextFontTest, ChineseTextRendersWithTheCjkFont) {
  FontDescription song;
  song.face = "宋体";
  song.pixelHeight = 24;
  // This depends on the fonts installed: the file chosen for the face must have "wqy" in its path.
  // The message prints the file that was picked instead.
  EXPECT_NE(ResolvedFontFile(song).find("wqy"), std::string::npos) << ResolvedFontFile(song);
  const TextMask mask = RenderText(song, "水印");
  // Chinese glyphs are normally about one em wide, so two at 24 pixels come to roughly 48. The
  // bound of 30 leaves slack but is more than one glyph would fill.
  EXPECT_GT(mask.width, 30);
  EXPECT_GT(CoverageSum(mask), 255 * 20);
  // A Latin face falls back per character to a font that has the Chinese glyphs.
  const TextMask mixed = RenderText(Sans(24), "水印");
  EXPECT_GT(CoverageSum(mixed), 255 * 20);
}

TEST(TextFontTest, MissingFaceFallsBackAndStillDraws) {
  FontDescription missing = Sans(20);
  missing.face = "No Such Font Family 1234";
  EXPECT_FALSE(ResolvedFontFile(missing).empty());
  const TextSize size = TextExtent(missing, "Hello");
  EXPECT_GT(size.width, 0);
  KitImage p = WhitePicture(100, 40);
  DrawText(p, missing, "Hello", clBlack, 50, 30);
  EXPECT_FALSE(ChangedBox(p).empty());
}

TEST(TextFontTest, UnderlineAndStrikeOutAreFullWidthBars) {
  FontDescription plain = Sans(30);
  for (int style = 0; style < 2; ++style) {
    // A fresh copy for each pass keeps the two bars apart: style 0 has just the underline, style 1
    // just the strike-out.
    FontDescription barred = plain;
    (style == 0 ? barred.underline : barred.strikeOut) = true;
    // The space leaves a gap between the letters that no stroke of a T crosses, so a fully covered
    // row can come only from the bar.
    const TextMask a = RenderText(plain, "T T");
    const TextMask b = RenderText(barred, "T T");
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    // Some row is fully covered across the box (the space's column too).
    bool fullRow = false;
    for (int y = 0; y < b.height && !fullRow; ++y) {
      bool full = true;
      for (int x = 0; x < b.width; ++x) full = full && b.at(x, y) == 255;
      fullRow = full;
    }
    EXPECT_TRUE(fullRow) << style;
    EXPECT_GT(CoverageSum(b), CoverageSum(a));
  }
}

TEST(TextFontTest, BoldCoversMoreThanRegular) {
  FontDescription bold = Sans(30);
  bold.weight = 700;
  // The letter l is mostly a vertical stem, so a heavier weight shows directly as more coverage.
  EXPECT_GT(CoverageSum(RenderText(bold, "llll")), CoverageSum(RenderText(Sans(30), "llll")));
}

TEST(TextFontTest, MeasuringAgreesAcrossThreads) {
  const TextSize here = TextExtent(Sans(22), "threads 水印");
  TextSize there;
  // The thread writes to a local of the test through the reference capture; join() must come
  // before the comparison, as it orders that write before the read.
  std::thread t([&] { there = TextExtent(Sans(22), "threads 水印"); });
  t.join();
  EXPECT_EQ(here, there);
}

// A mask of known size and coverage shows the placement and the blend without any font.
TextMask SolidMask(int w, int h, uint8_t c) {
  TextMask m;
  m.width = w;
  m.height = h;
  m.coverage.assign(size_t(w) * h, c);
  return m;
}

TEST(TextDrawTest, BoxIsCentredOnXWithItsBottomRowAtY) {
  // Edges are inclusive in a 40 × 15 picture, whose last column is 39 and last row 14. Anchor x =
  // 38 asks for columns 35 to 41 and is cut at 39; anchor y = 1 asks for rows −2 to 1 and is cut
  // at 0.
  const struct { int x, y, left, top, right, bottom; } cases[] = {
      {20, 10, 17, 7, 23, 10},   // 7 × 4 box: left = x − 7 div 2, rows y − 3 … y
      {2, 10, 0, 7, 6, 10},      // left raised to 0, the box keeps its width
      {-30, 10, 0, 7, 6, 10},    // a negative anchor cannot move it further left
      {38, 10, 35, 7, 39, 10},   // cut at the right edge
      {20, 15, 17, 12, 23, 14},  // bottom row one below the picture: that row is cut off
      {20, 1, 17, 0, 23, 1},     // top rows above the picture are cut off
  };
  for (const auto& c : cases) {
    KitImage p = WhitePicture(40, 15);
    DrawTextMask(p, SolidMask(7, 4, 255), clBlack, c.x, c.y);
    const Box b = ChangedBox(p);
    EXPECT_EQ(b.left, c.left) << c.x << "," << c.y;
    EXPECT_EQ(b.top, c.top) << c.x << "," << c.y;
    EXPECT_EQ(b.right, c.right) << c.x << "," << c.y;
    EXPECT_EQ(b.bottom, c.bottom) << c.x << "," << c.y;
  }
  // The extreme anchors check that position arithmetic does not wrap back into the picture:
  // INT32_MIN − 3 does not fit in 32 bits. The first std::pair is spelled out because the bare
  // braces after it cannot give the list an element type.
  for (auto [x, y] : {std::pair{20, 40}, {60, 10}, {20, -1}, {INT32_MAX, INT32_MAX}, {20, INT32_MIN}}) {
    KitImage p = WhitePicture(40, 15);
    DrawTextMask(p, SolidMask(7, 4, 255), clBlack, x, y);  // entirely outside
    EXPECT_TRUE(ChangedBox(p).empty()) << x << "," << y;
  }
  EXPECT_EQ(TextBoxLeft(INT32_MIN, 7), 0);
  EXPECT_EQ(TextBoxLeft(10, 7), 7);
}

TEST(TextDrawTest, EachChannelBlendsTowardTheTextByCoverageTruncated) {
  const Color picture = RGB(200, 100, 50), text = RGB(10, 20, 250);
  // What is truncated is the scaled difference from the text colour, toward zero. For blue at
  // coverage 128 that is −200·127/255 = −99.6 → −99, and 250 − 99 = 151, so a channel darker than
  // the text ends up rounded upward.
  const struct { uint8_t c; Color expected; } cases[] = {
      {0, RGB(200, 100, 50)},  // no coverage: unchanged
      // 10 + 190·127/255 = 104.6 → 104; 20 + 80·127/255 → 59; 250 − 200·127/255 = 150.4 → 151
      {128, RGB(104, 59, 151)},
      {1, RGB(199, 99, 51)},  // 10 + 190·254/255 = 199.25; 250 − 200·254/255 = 50.8 → 51
      {255, RGB(10, 20, 250)},
  };
  for (const auto& c : cases) {
    KitImage p = KitImage::Create(1, 1, 24);
    // Pixel bytes are stored in the order blue, green, red.
    p.Row(0)[0] = BlueOf(picture), p.Row(0)[1] = GreenOf(picture), p.Row(0)[2] = RedOf(picture);
    DrawTextMask(p, SolidMask(1, 1, c.c), text, 0, 0);
    EXPECT_EQ(p.PixelColor(0, 0), c.expected) << int(c.c);
  }
}

// Text over pixels that are not opaque follows the "over" rule: over alpha 0 the pixel takes the
// text colour with the coverage as its alpha; opaque pixels keep the blend above.
TEST(TextDrawTest, PixelsThatAreNotOpaqueTakeTheTextOverThem) {
  const Color picture = RGB(200, 100, 50), text = RGB(10, 20, 250);
  // Partly transparent pixels round to nearest, unlike the opaque blend: green is (20·255 +
  // 100·127) / 382 = 46.6 → 47. With coverage 0 over alpha 0, even the hidden colour must stay as
  // it was.
  const struct { uint8_t alpha, c; Color expected; uint8_t alphaAfter; } cases[] = {
      {0, 255, RGB(10, 20, 250), 255},
      {0, 128, RGB(10, 20, 250), 128},
      // 128 + 128·127/255 = 191.75; red (10·128·255 + 200·128·127) / (128·255 + 128·127) = 73.2
      {128, 128, RGB(73, 47, 184), 192},
      {255, 128, RGB(104, 59, 151), 255},
      {0, 0, RGB(200, 100, 50), 0},
  };
  for (const auto& c : cases) {
    KitImage p = KitImage::Create(1, 1, 24);
    p.Row(0)[0] = BlueOf(picture), p.Row(0)[1] = GreenOf(picture), p.Row(0)[2] = RedOf(picture);
    p.AddAlpha(c.alpha);
    DrawTextMask(p, SolidMask(1, 1, c.c), text, 0, 0);
    EXPECT_EQ(p.PixelColor(0, 0), c.expected) << int(c.alpha) << " " << int(c.c);
    EXPECT_EQ(p.PixelAlpha(0, 0), c.alphaAfter) << int(c.alpha) << " " << int(c.c);
  }
}

TEST(TextDrawTest, PalettePicturesGetTheNearestEntry) {
  const std::vector<Color> palette = {clBlack, clWhite, RGB(255, 0, 0), RGB(128, 128, 128)};
  for (int bits : {4, 8}) {
    KitImage p = KitImage::Create(3, 1, bits, palette);
    // White is entry 1, so a picture merely filled with zero bytes would be black and fail here.
    ASSERT_EQ(p.PixelColor(0, 0), clWhite);
    TextMask m = SolidMask(3, 1, 255);
    // Anchored at x = 1, the three-pixel box starts at column 0; clearing the last coverage byte
    // leaves column 2 white for the second draw.
    m.coverage[2] = 0;
    DrawTextMask(p, m, RGB(250, 10, 5), 1, 0);
    EXPECT_EQ(p.bitsPerPixel(), bits);
    EXPECT_EQ(p.PixelColor(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(p.PixelColor(2, 0), clWhite);
    // Half way from white to black, (127, 127, 127): the grey entry.
    DrawTextMask(p, SolidMask(1, 1, 128), clBlack, 2, 0);
    EXPECT_EQ(p.PixelColor(2, 0), RGB(128, 128, 128));
  }
}

TEST(TextDrawTest, DrawTextDrawsTheRenderedLineInItsBox) {
  const FontDescription f = Sans(24);
  const TextSize size = TextExtent(f, "Mark");
  KitImage p = WhitePicture(200, 60);
  DrawText(p, f, "Mark", clBlack, 100, 50);
  const Box b = ChangedBox(p);
  // Stop here if nothing was drawn, because the inverted edges of an empty box would make the
  // bounds below meaningless.
  ASSERT_FALSE(b.empty());
  // Bounds are used instead of equality because glyphs need not touch the edges of their box.
  EXPECT_GE(b.left, 100 - size.width / 2);
  EXPECT_LT(b.right, 100 - size.width / 2 + size.width);
  EXPECT_GE(b.top, 50 - size.height + 1);
  EXPECT_LE(b.bottom, 50);
  EXPECT_EQ(p.PixelColor(0, 0), clWhite) << "no background box";
}

}  // namespace
}  // namespace tessaly
