// Watermarks in scripts that are shaped: the seven positions place the shaped line's box, so a
// right-to-left watermark at the bottom right ends at the right margin.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "operations/watermark.h"

namespace tessaly {
namespace {

struct Columns {
  int left = INT_MAX, right = INT_MIN;
};

// The columns of the pixels that differ from white.
Columns InkColumns(const KitImage& p) {
  Columns c;
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x)
      if (p.PixelColor(x, y) != clWhite) c.left = std::min(c.left, x), c.right = std::max(c.right, x);
  return c;
}

WatermarkParams ScriptParams(const char* face, const char* text, int position, bool underline) {
  WatermarkParams p;
  p.kind = kWatermarkText;
  p.text = text;
  p.font = MakeFontDescription(face, 18, false, false, underline);
  p.position = position;
  p.marginX = 12;
  p.marginY = 7;
  return p;
}

struct ScriptCase {
  const char* name;
  const char* face;
  const char* text;
};

const ScriptCase kScripts[] = {
    {"Arabic", "DejaVu Sans", "مرحبا بالعالم"},
    {"ArabicAmiri", "Amiri", "استوديو الصور"},
    {"Hebrew", "Frank Ruehl CLM", "שָׁלוֹם"},
    {"Devanagari", "Lohit Devanagari", "हिन्दी"},
    {"ThaiFallback", "DejaVu Sans", "สวัสดี"},
    {"Mixed", "DejaVu Sans", "Studio سلام 2024"},
};

class ScriptPlacementTest : public testing::TestWithParam<ScriptCase> {};

// With an underline the drawn columns are exactly the box's columns: the box is as wide as the
// shaped line, ends at the right margin in the right positions and starts at the left margin in
// the left ones. Without it, the letters themselves reach the margin within their side bearing.
TEST_P(ScriptPlacementTest, TheBoxOfTheShapedLineKeepsTheMargins) {
  const ScriptCase& c = GetParam();
  const int W = 400, H = 90, mx = 12;
  const int tw = TextExtent(MakeFontDescription(c.face, 18), c.text).width;
  ASSERT_GT(tw, 10);
  for (int position : {kPosBottomRight, kPosTopRight, kPosBottomLeft, kPosTopLeft}) {
    const bool right = position == kPosBottomRight || position == kPosTopRight;
    KitImage barred = KitImage::Create(W, H);
    PreparedWatermark(ScriptParams(c.face, c.text, position, true), OutputOptions{}).ApplyTo(barred);
    const Columns box = InkColumns(barred);
    EXPECT_EQ(box.right - box.left + 1, tw) << position;
    if (right) {
      EXPECT_EQ(box.right, W - mx - 1 + tw % 2) << position;  // (tw div 2) rounds the odd pixel
    } else {
      EXPECT_EQ(box.left, mx) << position;
    }
    KitImage plain = KitImage::Create(W, H);
    PreparedWatermark(ScriptParams(c.face, c.text, position, false), OutputOptions{}).ApplyTo(plain);
    const Columns ink = InkColumns(plain);
    if (right) {
      EXPECT_GE(ink.right, box.right - 4) << position;
      EXPECT_LE(ink.right, box.right) << position;
    } else {
      EXPECT_LE(ink.left, box.left + 4) << position;
      EXPECT_GE(ink.left, box.left) << position;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptPlacementTest, testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WatermarkScripts, JoinedArabicIsMeasuredAsShapedNotLetterByLetter) {
  const FontDescription font = MakeFontDescription("Amiri", 18);
  int letters = 0;
  for (const char* letter : {"ب", "ي", "ت"}) letters += TextExtent(font, letter).width;
  const PreparedWatermark watermark(ScriptParams("Amiri", "بيت", kPosBottomRight, false), OutputOptions{});
  EXPECT_EQ(watermark.textSize(), TextExtent(font, "بيت"));
  EXPECT_LT(watermark.textSize().width, letters) << "joined forms are narrower than isolated ones";
}

TEST(WatermarkScripts, ATextNoFontCanDrawIsNamedBeforeDrawing) {
  WatermarkParams params = ScriptParams("DejaVu Sans", "Studio \xCD\xB8", kPosBottomRight, false);
  EXPECT_EQ(UndrawableWatermarkCharacters(params), std::vector<char32_t>{0x378});
  EXPECT_THROW((PreparedWatermark{params, OutputOptions{}}), UndrawableTextError);
  params.text = "Studio 水印 سلام";
  EXPECT_TRUE(UndrawableWatermarkCharacters(params).empty());
  params.kind = kWatermarkPicture;  // the text is not drawn, so it is not checked
  params.text = "\xCD\xB8";
  EXPECT_TRUE(UndrawableWatermarkCharacters(params).empty());
}

}  // namespace
}  // namespace tessaly
