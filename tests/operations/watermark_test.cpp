/*
 * Tests watermarks at three levels: the arithmetic that places them, the drawing onto a picture in
 * memory, and runs that read a file and write the marked copy. PlaceTest and PictureBoxTest share
 * one table of cases, so the corner that PicturePlacement computes is also the corner where pixels
 * must change. The drawing tests build a PreparedWatermark from WatermarkParams and compare the
 * picture before and after ApplyTo. The run tests go through WatermarkJob, calling Prepare once
 * before HandleFile, and then read the written files back.
 */
#include "operations/watermark.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <png.h>

#include "imaging/image_file.h"
#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/png_codec.h"
#include "support/support.h"

namespace tessaly {
namespace {

using test::TempDir;

// ---- where the watermark goes ----

struct PlaceCase {
  const char* name;
  int position;
  // Picture size and margins. At the corner positions a positive margin moves the mark inward. In
  // the middle column mx moves the text to the right but the picture to the left: with mx = 10 the
  // text gets x = 20 − 5 + 10 = 25 and the picture x = 20 − 2 − 10 = 8.
  int W, H, mx, my;
  // The anchor is the middle column and the bottom row of the text box, not its top-left corner.
  // TopLeft with margins 10 and 3 gives x = 10 + 5 = 15 and y = 3 + 7 = 10.
  WatermarkPoint anchor;  // text box tw = 11, th = 7
  // The corner is the top-left pixel of the pasted picture. BottomRight with margins 10 and 3
  // gives x = 40 − 5 − 10 = 25 and y = 30 − 3 − 3 = 24.
  WatermarkPoint corner;  // watermark picture w = 5, h = 3
};

// W = 40, H = 30 unless named: tw div 2 = 5, W div 2 = 20, H div 2 = 15, w div 2 = 2.
const PlaceCase kPlaceCases[] = {
    {"BottomRightMargin0", kPosBottomRight, 40, 30, 0, 0, {35, 30}, {35, 27}},
    {"BottomLeftMargin0", kPosBottomLeft, 40, 30, 0, 0, {5, 30}, {0, 27}},
    {"TopRightMargin0", kPosTopRight, 40, 30, 0, 0, {35, 7}, {35, 0}},
    {"TopLeftMargin0", kPosTopLeft, 40, 30, 0, 0, {5, 7}, {0, 0}},
    {"BottomMiddleMargin0", kPosBottomMiddle, 40, 30, 0, 0, {15, 30}, {18, 27}},
    {"TopMiddleMargin0", kPosTopMiddle, 40, 30, 0, 0, {15, 7}, {18, 0}},
    {"MiddleMargin0", kPosMiddle, 40, 30, 0, 0, {15, 15}, {18, 12}},
    {"BottomRightMargin10", kPosBottomRight, 40, 30, 10, 10, {25, 20}, {25, 17}},
    {"BottomLeftMargin10", kPosBottomLeft, 40, 30, 10, 10, {15, 20}, {10, 17}},
    {"TopRightMargin10", kPosTopRight, 40, 30, 10, 10, {25, 17}, {25, 10}},
    {"TopLeftMargin10", kPosTopLeft, 40, 30, 10, 10, {15, 17}, {10, 10}},
    {"BottomMiddleMargin10", kPosBottomMiddle, 40, 30, 10, 10, {25, 20}, {8, 17}},
    {"TopMiddleMargin10", kPosTopMiddle, 40, 30, 10, 10, {25, 17}, {8, 10}},
    {"MiddleMargin10", kPosMiddle, 40, 30, 10, 10, {25, 25}, {8, 22}},
    // Different margins across and down show which one each coordinate takes.
    {"BottomRightMargins10x3", kPosBottomRight, 40, 30, 10, 3, {25, 27}, {25, 24}},
    {"BottomLeftMargins10x3", kPosBottomLeft, 40, 30, 10, 3, {15, 27}, {10, 24}},
    {"TopRightMargins10x3", kPosTopRight, 40, 30, 10, 3, {25, 10}, {25, 3}},
    {"TopLeftMargins10x3", kPosTopLeft, 40, 30, 10, 3, {15, 10}, {10, 3}},
    {"BottomMiddleMargins10x3", kPosBottomMiddle, 40, 30, 10, 3, {25, 27}, {8, 24}},
    {"TopMiddleMargins10x3", kPosTopMiddle, 40, 30, 10, 3, {25, 10}, {8, 3}},
    {"MiddleMargins10x3", kPosMiddle, 40, 30, 10, 3, {25, 18}, {8, 15}},
    // Odd sizes: H div 2 = 15 of 31, and the picture's middle row is H − (H div 2) − h + my.
    {"MiddleOddSize", kPosMiddle, 41, 31, 0, 0, {15, 15}, {18, 13}},
    {"NegativeMargins", kPosTopLeft, 40, 30, -4, -6, {1, 1}, {-4, -6}},
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// PlaceCase. Without it a failing case is printed as raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class PlaceTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTest, TextAnchorAndPictureCorner) {
  const PlaceCase& c = GetParam();
  // No row of the table expects −99, so an output the function left untouched cannot pass for a
  // result.
  WatermarkPoint anchor{-99, -99}, corner{-99, -99};
  // The box sizes 11 × 7 and 5 × 3 are the ones the expected points in the table were worked out
  // for; changing them here means recomputing each row.
  ASSERT_TRUE(TextAnchor(c.position, c.W, c.H, 11, 7, c.mx, c.my, anchor));
  ASSERT_TRUE(PicturePlacement(c.position, c.W, c.H, 5, 3, c.mx, c.my, corner));
  EXPECT_EQ(anchor, c.anchor);
  EXPECT_EQ(corner, c.corner);
}

// The case name becomes part of the test name, so names in the table must be unique and hold only
// letters, digits and underscores, or GoogleTest rejects the suite.
INSTANTIATE_TEST_SUITE_P(Watermark, PlaceTest, testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Positions on either side of the known range make both functions return false; callers must check
// that before using the point.
TEST(WatermarkPlace, UnknownPositionPlacesNothing) {
  WatermarkPoint p;
  EXPECT_FALSE(TextAnchor(7, 40, 30, 11, 7, 0, 0, p));
  EXPECT_FALSE(TextAnchor(-1, 40, 30, 11, 7, 0, 0, p));
  EXPECT_FALSE(PicturePlacement(7, 40, 30, 5, 3, 0, 0, p));
}

TEST(WatermarkPlace, ExtremeMarginsStayOffThePicture) {
  WatermarkPoint p;
  // In plain int arithmetic 35 − INT_MIN would be 2147483683, which is above INT_MAX and could
  // wrap to a negative x, back on the other side of the picture. The result has to stay beyond the
  // right and bottom edges instead.
  ASSERT_TRUE(TextAnchor(kPosBottomRight, 40, 30, 11, 7, INT_MIN, INT_MIN, p));
  EXPECT_GT(p.x, 40);
  EXPECT_GT(p.y, 30);
  ASSERT_TRUE(PicturePlacement(kPosTopLeft, 40, 30, 5, 3, INT_MIN, INT_MAX, p));
  // A mark 5 wide at x = −5 ends in column −1, so anything further left is wholly outside the
  // picture.
  EXPECT_LT(p.x, -5);
  EXPECT_GT(p.y, 30);
}

// ---- the text ----

TEST(WatermarkText, CutTo4095Characters) {
  EXPECT_EQ(CutWatermarkText(std::string(5000, 'a')), std::string(4095, 'a'));
  EXPECT_EQ(CutWatermarkText(std::string(4095, 'b')), std::string(4095, 'b'));
  // The limit counts characters, not bytes: 4100 characters of three bytes make 12300 bytes, and
  // 12285 remain. The last three bytes must still form one whole character, which a cut by bytes
  // would not ensure.
  std::string wide;
  for (int i = 0; i < 4100; ++i) wide += "水";  // three bytes each
  const std::string cut = CutWatermarkText(wide);
  EXPECT_EQ(cut.size(), 4095u * 3u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "水");
  // A percent sign is ordinary text and comes back unchanged.
  EXPECT_EQ(CutWatermarkText("100% sure"), "100% sure");
}

// The changed pixels of `after` against `before`: their bounding box, or false when none changed.
bool ChangedBox(const KitImage& before, const KitImage& after, int& left, int& top, int& right,
                int& bottom) {
  // The box starts inside out, so the first changed pixel sets all four sides. If no pixel
  // changes, right stays below left and the final comparison returns false; the four values are
  // then no usable box. Both pictures must have the same size, because `before` is read at the
  // coordinates of `after`.
  left = top = INT_MAX;
  right = bottom = INT_MIN;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x)
      if (before.PixelColor(x, y) != after.PixelColor(x, y)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  return right >= left;
}

WatermarkParams TextParams(int position, int mx, int my) {
  WatermarkParams p;
  p.kind = kWatermarkText;
  p.text = "Wg";
  // The underline is what lets TextBoxTest demand exact left and right edges: glyphs alone may
  // leave blank columns at the sides of the box. Switching it off would break those checks.
  p.font = MakeFontDescription("DejaVu Sans", 9.75, false, false, /*underline=*/true);
  p.color = clBlack;
  p.position = position;
  p.marginX = mx;
  p.marginY = my;
  return p;
}

// Holds inputs only. The text size depends on the font, so the test computes the expected box from
// the measured size instead of listing it here.
struct TextBoxCase {
  const char* name;
  int position, mx, my;
};

const TextBoxCase kTextBoxCases[] = {
    {"BottomRight0", kPosBottomRight, 0, 0}, {"BottomLeft0", kPosBottomLeft, 0, 0},
    {"TopRight0", kPosTopRight, 0, 0},       {"TopLeft0", kPosTopLeft, 0, 0},
    {"BottomMiddle0", kPosBottomMiddle, 0, 0}, {"TopMiddle0", kPosTopMiddle, 0, 0},
    {"Middle0", kPosMiddle, 0, 0},           {"BottomRight10", kPosBottomRight, 10, 10},
    {"BottomLeft10", kPosBottomLeft, 10, 10}, {"TopRight10", kPosTopRight, 10, 10},
    {"TopLeft10", kPosTopLeft, 10, 10},      {"BottomMiddle10", kPosBottomMiddle, 10, 10},
    {"TopMiddle10", kPosTopMiddle, 10, 10},  {"Middle10", kPosMiddle, 10, 10},
    {"LeftPastTheEdge", kPosBottomLeft, -30, 0},
};

void PrintTo(const TextBoxCase& c, std::ostream* os) { *os << c.name; }

class TextBoxTest : public testing::TestWithParam<TextBoxCase> {};

// The underline spans the whole text box, so the drawn columns are exactly the box's columns;
// the drawn rows lie inside the box's rows (the box's bottom row is the anchor row).
TEST_P(TextBoxTest, DrawsInsideTheAnchoredBox) {
  const TextBoxCase& c = GetParam();
  const int W = 64, H = 48;
  const WatermarkParams params = TextParams(c.position, c.mx, c.my);
  // The same object supplies the measured size and does the drawing, so the expected box and the
  // drawn text rest on one measurement.
  const PreparedWatermark watermark(params, OutputOptions{});
  const int tw = watermark.textSize().width, th = watermark.textSize().height;
  ASSERT_GT(tw, 4);
  ASSERT_GT(th, 4);
  // Leaves room for a margin of 10 on both sides, so that the cases with margins are not cut off
  // at an edge.
  ASSERT_LT(tw + 20, W);

  WatermarkPoint a;
  ASSERT_TRUE(TextAnchor(c.position, W, H, tw, th, c.mx, c.my, a));
  // A box that would start left of the picture is moved to column 0 and keeps its full width; it
  // is not clipped there. LeftPastTheEdge puts the start at −30, and the text is expected in
  // columns 0 to tw − 1.
  const int boxLeft = std::max(0, a.x - tw / 2);
  // On the right the box is clipped. With an odd width such as tw = 11, BottomRight anchors at 64
  // − 5 = 59, so the box starts at 54 and would end at 64; column 64 does not exist and 63 is the
  // last one drawn.
  const int boxRight = std::min(W - 1, boxLeft + tw - 1);

  const KitImage before = KitImage::Create(W, H);
  // ApplyTo draws into the picture it is given, so the comparison depends on this copy having its
  // own pixels.
  KitImage after = before;
  watermark.ApplyTo(after);
  int left, top, right, bottom;
  ASSERT_TRUE(ChangedBox(before, after, left, top, right, bottom));
  EXPECT_EQ(left, boxLeft);
  EXPECT_EQ(right, boxRight);
  // Rows are checked as bounds, not as exact values, because the glyphs and the underline need not
  // reach the top or bottom row of the box.
  EXPECT_GE(top, a.y - th + 1);
  EXPECT_LE(bottom, std::min(a.y, H - 1));
}

INSTANTIATE_TEST_SUITE_P(Watermark, TextBoxTest, testing::ValuesIn(kTextBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Position 0 with margins 0: the box's bottom row would be row H, so that row is cut off, and the
// drawing is the margin-1 drawing moved down by one row.
TEST(WatermarkText, BottomRowCutOffAtMargin0) {
  const int W = 64, H = 48;
  const KitImage blank = KitImage::Create(W, H);
  KitImage at0 = blank, at1 = blank;
  PreparedWatermark(TextParams(kPosBottomRight, 0, 0), OutputOptions{}).ApplyTo(at0);
  PreparedWatermark(TextParams(kPosBottomRight, 0, 1), OutputOptions{}).ApplyTo(at1);
  // Starts at 1 because row 0 would be compared with row −1. Row 47 at margin 0 must equal row 46
  // at margin 1; row 47 at margin 1 is the one that has no counterpart.
  for (int y = 1; y < H; ++y)
    for (int x = 0; x < W; ++x)
      ASSERT_EQ(at0.PixelColor(x, y), at1.PixelColor(x, y - 1)) << x << "," << y;
  int l, t, r, b;
  ASSERT_TRUE(ChangedBox(blank, at0, l, t, r, b));
  EXPECT_EQ(r, W - 1);  // the text touches the right edge
}

TEST(WatermarkText, ColourCountsByItsLowBytes) {
  WatermarkParams params = TextParams(kPosTopLeft, 0, 0);
  // Sets a bit above the three colour bytes. The drawn pixels must still equal the plain RGB(200,
  // 0, 0).
  params.color = 0x80000000 | RGB(200, 0, 0);
  KitImage picture = KitImage::Create(64, 48);
  PreparedWatermark(params, OutputOptions{}).ApplyTo(picture);
  bool sawRed = false;
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 48; ++y) sawRed |= picture.PixelColor(x, y) == RGB(200, 0, 0);
  EXPECT_TRUE(sawRed);  // fully covered underline pixels take the colour exactly
}

// ---- the picture ----

// A w × h watermark of `color`, written as PNG.
std::string WritePicture(const TempDir& dir, const std::string& name, int w, int h, Color color) {
  KitImage mark = KitImage::Create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A row stores three bytes per pixel in the order blue, green, red.
      uint8_t* p = mark.Row(y) + 3 * x;
      p[0] = BlueOf(color), p[1] = GreenOf(color), p[2] = RedOf(color);
    }
  const std::string path = dir.file(name);
  // This has to be an EXPECT: the ASSERT macros return without a value and so do not compile in a
  // function that returns a string.
  EXPECT_TRUE(mark.Save(path, kKitPng));
  return path;
}

class PictureBoxTest : public testing::TestWithParam<PlaceCase> {};

// Exactly the watermark's rectangle at the placement's corner changes, clipped to the picture.
TEST_P(PictureBoxTest, PastesAtTheCorner) {
  const PlaceCase& c = GetParam();
  TempDir dir;
  WatermarkParams params;
  params.kind = kWatermarkPicture;
  // The 5 × 3 size must match the one behind the corners in the table and the rectangle tested
  // below.
  params.picturePath = WritePicture(dir, "mark.png", 5, 3, clRed);
  params.position = c.position;
  params.marginX = c.mx;
  params.marginY = c.my;
  KitImage picture = KitImage::Create(c.W, c.H);
  PreparedWatermark(params, OutputOptions{}).ApplyTo(picture);
  for (int y = 0; y < c.H; ++y)
    for (int x = 0; x < c.W; ++x) {
      // Pixels outside the picture are never visited, which is how clipping is covered.
      // NegativeMargins puts the mark at (−4, −6), in columns −4 to 0 and rows −6 to −4, so none
      // of it is visible and the whole picture must stay white.
      const bool inside = x >= c.corner.x && x < c.corner.x + 5 && y >= c.corner.y &&
                          y < c.corner.y + 3;
      ASSERT_EQ(picture.PixelColor(x, y), inside ? clRed : clWhite) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Watermark, PictureBoxTest, testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A watermark larger than the picture is clipped; the corner positions keep the named corner.
TEST(WatermarkPicture, LargerThanThePictureClipsAtTheCorner) {
  TempDir dir;
  KitImage mark = KitImage::Create(8, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = mark.Row(y) + 3 * x;
      // Each pixel stores its own column in blue and its row in green, so a colour in the result
      // tells which watermark pixel landed there. At BottomRight the mark's corner is (3 − 8, 2 −
      // 6) = (−5, −4), so picture pixel (0, 0) shows mark pixel (5, 4).
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 0;
    }
  ASSERT_TRUE(mark.Save(dir.file("big.png"), kKitPng));
  WatermarkParams params;
  params.kind = kWatermarkPicture;
  params.picturePath = dir.file("big.png");
  params.marginX = params.marginY = 0;
  params.position = kPosBottomRight;
  KitImage picture = KitImage::Create(3, 2);
  PreparedWatermark(params, OutputOptions{}).ApplyTo(picture);
  // The picture shows the watermark's bottom-right 3 × 2 corner.
  EXPECT_EQ(picture.PixelColor(0, 0), RGB(0, 4, 5));
  EXPECT_EQ(picture.PixelColor(2, 1), RGB(0, 5, 7));
  params.position = kPosTopLeft;
  picture = KitImage::Create(3, 2);
  PreparedWatermark(params, OutputOptions{}).ApplyTo(picture);
  EXPECT_EQ(picture.PixelColor(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(picture.PixelColor(2, 1), RGB(0, 1, 2));
}

// Alpha 0 and the transparent colour leave the JPEG background, partial alpha blends, opaque
// pixels replace it.
TEST(WatermarkPicture, AlphaAndTransparentColourOnJpegBackground) {
  TempDir dir;
  SaveBitmapByExt(test::MakePhoto(24, 16), ".jpg", dir.file("bg.jpg"));
  // The background is read back from the file because JPEG changes colours; the comparisons need
  // the decoded values, not those of the source bitmap.
  KitImage background;
  ASSERT_TRUE(background.Load(dir.file("bg.jpg"), kKitJpeg));

  KitImage alphaMark = KitImage::Create(4, 1);
  for (int x = 0; x < 4; ++x) {
    uint8_t* p = alphaMark.Row(0) + 3 * x;
    p[0] = 0, p[1] = 0, p[2] = 255;  // red
  }
  // Makes every pixel opaque first; the next two lines then lower pixels 0 and 1. Pixels 2 and 3
  // keep 255 and must replace the background.
  alphaMark.AddAlpha(255);
  alphaMark.AlphaRow(0)[0] = 0;
  alphaMark.AlphaRow(0)[1] = 128;
  ASSERT_TRUE(alphaMark.Save(dir.file("alpha.png"), kKitPng));

  KitImage keyMark = KitImage::Create(2, 1);
  keyMark.Row(0)[0] = 0, keyMark.Row(0)[1] = 255, keyMark.Row(0)[2] = 0;  // green: the key
  keyMark.Row(0)[3] = 255, keyMark.Row(0)[4] = 0, keyMark.Row(0)[5] = 0;  // blue
  keyMark.transparent = true;
  // The watermark is loaded from its file, so this key colour has to survive being saved as PNG
  // for pixel 0 to count as transparent.
  keyMark.transparentColor = RGB(0, 255, 0);
  ASSERT_TRUE(keyMark.Save(dir.file("key.png"), kKitPng));

  WatermarkParams params;
  params.kind = kWatermarkPicture;
  params.position = kPosTopLeft;
  params.marginX = params.marginY = 0;

  params.picturePath = dir.file("alpha.png");
  KitImage result = background;
  PreparedWatermark(params, OutputOptions{}).ApplyTo(result);
  EXPECT_EQ(result.PixelColor(0, 0), background.PixelColor(0, 0));
  const Color under = background.PixelColor(1, 0);
  // The blend is (under × (255 − alpha) + mark × alpha) / 255, rounded down. With alpha 128 and a
  // background red of 100 this is (12700 + 32640) / 255 = 177; a green of 100 becomes 12700 / 255
  // = 49.
  EXPECT_EQ(result.PixelColor(1, 0),
            RGB(uint8_t((RedOf(under) * 127 + 255 * 128) / 255), uint8_t(GreenOf(under) * 127 / 255),
                uint8_t(BlueOf(under) * 127 / 255)));
  EXPECT_EQ(result.PixelColor(2, 0), clRed);
  // The watermark's alpha is used up in blending and does not give the picture an alpha channel of
  // its own.
  EXPECT_FALSE(result.hasAlpha());

  params.picturePath = dir.file("key.png");
  // Starts again from the clean background; otherwise the second mark would be compared on top of
  // the red one.
  result = background;
  PreparedWatermark(params, OutputOptions{}).ApplyTo(result);
  EXPECT_EQ(result.PixelColor(0, 0), background.PixelColor(0, 0));
  EXPECT_EQ(result.PixelColor(1, 0), RGB(0, 0, 255));
}

// A watermark that cannot be read raises no error when it is prepared or applied: the picture
// simply stays as it was.
TEST(WatermarkPicture, UnloadableWatermarkDrawsNothing) {
  TempDir dir;
  test::WriteTextFile(dir.file("mark.png"), "not a picture");
  WatermarkParams params;
  params.kind = kWatermarkPicture;
  params.picturePath = dir.file("mark.png");
  const KitImage before = KitImage::Create(10, 10);
  KitImage after = before;
  PreparedWatermark(params, OutputOptions{}).ApplyTo(after);
  int l, t, r, b;
  EXPECT_FALSE(ChangedBox(before, after, l, t, r, b));
}

// ---- the watermark picture check ----

TEST(WatermarkPictureCheck, ExistsAndAtMost32000Pixels) {
  TempDir dir;
  // 160 × 200 is exactly 32000, so the limit itself is still accepted, while 3 × 10667 is one
  // pixel over.
  SaveBitmapByExt(test::MakePattern(160, 200), ".png", dir.file("exact.png"));
  SaveBitmapByExt(test::MakePattern(3, 10667), ".png", dir.file("over.png"));  // 32001 pixels
  SaveBitmapByExt(test::MakePattern(160, 200), ".png", dir.file("big.pcx"));   // not read by name
  std::filesystem::create_directory(dir.file("folder.png"));
  EXPECT_EQ(CheckWatermarkPictureFile(""), WatermarkPictureCheck::kMissing);
  EXPECT_EQ(CheckWatermarkPictureFile(dir.file("none.png")), WatermarkPictureCheck::kMissing);
  // A folder exists under that path but still counts as missing, since only a file can be the
  // watermark.
  EXPECT_EQ(CheckWatermarkPictureFile(dir.file("folder.png")), WatermarkPictureCheck::kMissing);
  EXPECT_EQ(CheckWatermarkPictureFile(dir.file("exact.png")), WatermarkPictureCheck::kAccepted);
  EXPECT_EQ(CheckWatermarkPictureFile(dir.file("over.png")), WatermarkPictureCheck::kTooLarge);
  EXPECT_EQ(CheckWatermarkPictureFile(dir.file("big.pcx")), WatermarkPictureCheck::kAccepted);
}

// Unlike drawing, which passes over an unreadable watermark, the check reports it with an
// ImageReadError.
TEST(WatermarkPictureCheck, UndecodablePictureThrows) {
  TempDir dir;
  test::WriteTextFile(dir.file("bad.png"), "not a picture");
  test::WriteTextFile(dir.file("bad.bmp"), "BM too short");
  for (const char* name : {"bad.png", "bad.bmp"}) {
    try {
      CheckWatermarkPictureFile(dir.file(name));
      ADD_FAILURE() << name << " was accepted";
    } catch (const ImageReadError& e) {
      // The message names the file as well as the decoder's reason.
      EXPECT_NE(std::string(e.what()).find("\"" + dir.file(name) + "\""), std::string::npos) << e.what();
    }
  }
}

// ---- the run ----

using test::FirstBytes;
using test::kJpegMagic;
using test::kPngMagic;

// Gives each test a fresh folder with an existing `out` and a red 2 × 2 watermark at (1, 1). It
// covers pixels 1 to 2 in both directions, so (1, 1) must turn red and (0, 0) must keep its
// colour.
class WatermarkRun : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir.file("out"));
    params.kind = kWatermarkPicture;
    params.picturePath = WritePicture(dir, "mark.png", 2, 2, clRed);
    params.position = kPosTopLeft;
    params.marginX = params.marginY = 1;
  }
  // Builds a new job from the current `params` on each call, so a test can change them first and
  // see the effect.
  void Run(const std::string& source) {
    WatermarkJob job(params);
    job.Prepare();
    job.HandleFile(source, dir.file("out"));
  }
  TempDir dir;
  WatermarkParams params;
};

TEST_F(WatermarkRun, WritesEachFileInItsOwnFormat) {
  SaveBitmapByExt(test::MakePattern(6, 5), ".png", dir.file("a.PNG"));
  SaveBitmapByExt(test::MakePattern(6, 5), ".jpg", dir.file("b.jpeg"));
  SaveBitmapByExt(test::MakePattern(6, 5), ".bmp", dir.file("c.bmp"));
  // One prepared job handles all three files, so nothing from one file's format may carry over to
  // the next.
  WatermarkJob job(params);
  job.Prepare();
  for (const char* name : {"a.PNG", "b.jpeg", "c.bmp"}) job.HandleFile(dir.file(name), dir.file("out"));
  EXPECT_EQ(FirstBytes(dir.file("out/a.PNG"), 4), kPngMagic);
  EXPECT_EQ(FirstBytes(dir.file("out/b.jpeg"), 3), kJpegMagic);
  EXPECT_EQ(FirstBytes(dir.file("out/c.bmp"), 2), "BM");
  // Exact colours are compared on the PNG, because JPEG would alter them.
  Bitmap png;
  LoadBitmapByExt(dir.file("out/a.PNG"), png, OutputOptions{});
  EXPECT_EQ(PixelColor(png, 1, 1), clRed);
  EXPECT_EQ(PixelColor(png, 0, 0), PixelColor(test::MakePattern(6, 5), 0, 0));
}

TEST_F(WatermarkRun, JpegIsWrittenAtQuality90) {
  const Bitmap photo = test::MakePhoto(64, 48);
  SaveBitmapByExt(photo, ".jpg", dir.file("p.jpg"));
  params.kind = kWatermarkNone;  // written back unchanged: the kit's output against quality 90
  Run(dir.file("p.jpg"));
  KitImage decoded;
  // The reference starts from the decoded p.jpg, as the run does, and not from `photo`. Both files
  // are then encoded from the same pixels and their sizes can be compared.
  ASSERT_TRUE(decoded.Load(dir.file("p.jpg"), kKitJpeg));
  ASSERT_TRUE(decoded.Save(dir.file("q90.jpg"), kKitJpeg));
  EXPECT_EQ(std::filesystem::file_size(dir.file("out/p.jpg")),
            std::filesystem::file_size(dir.file("q90.jpg")));
}

TEST_F(WatermarkRun, UnknownExtensionKeepsTheContentsFormat) {
  SaveBitmapByExt(test::MakePattern(6, 5), ".png", dir.file("x.pcx"));
  Run(dir.file("x.pcx"));
  EXPECT_EQ(FirstBytes(dir.file("out/x.pcx"), 4), kPngMagic);
  KitImage back;
  ASSERT_TRUE(back.Load(dir.file("out/x.pcx"), kKitNone));
  EXPECT_EQ(back.PixelColor(1, 1), clRed);
}

// An input that is damaged or absent is skipped without an exception and leaves no output, so one
// bad file does not stop the others.
TEST_F(WatermarkRun, UnloadableFileIsNotWritten) {
  test::WriteTextFile(dir.file("broken.jpg"), "no picture here");
  EXPECT_NO_THROW(Run(dir.file("broken.jpg")));
  EXPECT_NO_THROW(Run(dir.file("missing.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/broken.jpg")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/missing.png")));
}

// Failing to write is treated differently from failing to read: it throws FileError out of
// HandleFile.
TEST_F(WatermarkRun, MissingOutputFolderEndsTheRun) {
  SaveBitmapByExt(test::MakePattern(6, 5), ".png", dir.file("a.png"));
  WatermarkJob job(params);
  job.Prepare();
  EXPECT_THROW(job.HandleFile(dir.file("a.png"), dir.file("nowhere")), FileError);
}

TEST_F(WatermarkRun, PaletteBmpStaysPalette) {
  Bitmap palette = test::MakePattern(6, 5);
  palette.SetPixelFormat(PixelFormat::pf8bit);
  SaveBitmapByExt(palette, ".bmp", dir.file("p.bmp"));
  Run(dir.file("p.bmp"));
  Bitmap back;
  LoadBitmapByExt(dir.file("out/p.bmp"), back, OutputOptions{});
  EXPECT_EQ(back.format(), PixelFormat::pf8bit);
  // Red need not be in the palette, so the drawn pixel is expected to take the palette entry
  // nearest to it.
  EXPECT_EQ(PixelColor(back, 1, 1), palette.palette[NearestPaletteIndex(palette.palette, clRed)]);
}

TEST_F(WatermarkRun, TextWatermarkDrawsOnEveryFile) {
  params = TextParams(kPosBottomRight, 2, 2);
  SaveBitmapByExt(test::MakePattern(60, 40), ".png", dir.file("t.png"));
  Run(dir.file("t.png"));
  Bitmap out;
  LoadBitmapByExt(dir.file("out/t.png"), out, OutputOptions{});
  const Bitmap original = test::MakePattern(60, 40);
  int changed = 0;
  // Each differing pixel adds 1. The threshold below is low because the exact number depends on
  // how the font is drawn.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) changed += PixelColor(out, x, y) != PixelColor(original, x, y);
  EXPECT_GT(changed, 10);
  EXPECT_EQ(PixelColor(out, 0, 0), PixelColor(original, 0, 0));
}

// A palette PNG of `bitDepth` bits whose pixel (x, y) is entry (x + y) % palette.size().
void WritePalettePng(const std::string& path, int w, int h, int bitDepth, const std::vector<Color>& palette) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        // libpng hands over the file in pieces; each is appended to the vector passed as the I/O
        // pointer.
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), bitDepth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> entries;
  for (Color c : palette) entries.push_back(png_color{RedOf(c), GreenOf(c), BlueOf(c)});
  // Must come before png_write_info, which writes the palette to the file ahead of the pixel rows.
  png_set_PLTE(png, info, entries.data(), int(entries.size()));
  png_write_info(png, info);
  // Lets `row` hold one index per byte while libpng packs them to `bitDepth`; at 2 bits, four
  // pixels share a byte.
  png_set_packing(png);
  std::vector<uint8_t> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) row[size_t(x)] = uint8_t((x + y) % int(palette.size()));
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  WriteFileAtomic(path, out);
}

// A palette shorter than its depth allows: what is drawn takes the nearest of the picture's own
// colours (never a black filler entry), and the file keeps that many entries.
TEST_F(WatermarkRun, ShortPalettesKeepTheirOwnColours) {
  // Three entries where 2 bits allow four, and below 32 where 8 bits allow 256. The ramp stays
  // within a byte: its last entry has red 130 + 124 = 254 and green 255 − 93 = 162.
  const std::vector<Color> light = {clWhite, RGB(255, 255, 160), RGB(160, 200, 255)};
  std::vector<Color> thirtyTwo;
  for (int i = 0; i < 32; ++i) thirtyTwo.push_back(RGB(uint8_t(130 + i * 4), uint8_t(255 - i * 3), 200));
  WritePalettePng(dir.file("two.png"), 30, 20, 2, light);
  WritePalettePng(dir.file("eight.png"), 30, 20, 8, thirtyTwo);
  Bitmap bmp = test::MakePattern(30, 20);
  bmp.SetPixelFormat(PixelFormat::pf8bit, thirtyTwo);
  SaveBitmapByExt(bmp, ".bmp", dir.file("eight.bmp"));
  const struct {
    const char* name;
    bool png;
    const std::vector<Color>& colours;
  } files[] = {{"two.png", true, light}, {"eight.png", true, thirtyTwo}, {"eight.bmp", false, thirtyTwo}};

  // The mark is far darker than any palette colour, so a black filler entry would be its nearest
  // match. That would show up as a colour missing from the list in the final loop.
  const std::string dark = WritePicture(dir, "dark.png", 4, 3, RGB(40, 30, 30));
  for (int kind : {kWatermarkPicture, kWatermarkText}) {
    // Replaces all the parameters, so the dark colour has to be set after this line or the text
    // would be drawn in black.
    if (kind == kWatermarkText) params = TextParams(kPosTopLeft, 1, 1);
    params.picturePath = dark;
    params.color = RGB(40, 30, 30);
    for (const auto& f : files) {
      SCOPED_TRACE(std::string(f.name) + (kind == kWatermarkText ? " text" : " picture"));
      Run(dir.file(f.name));
      const std::vector<uint8_t> bytes = ReadWholeFile(dir.file(std::string("out/") + f.name));
      Bitmap back;
      // The number of palette entries stored in a PNG is taken from the decoder's own result,
      // while for a BMP the bitmap carries it.
      if (f.png) {
        const PngPicture decoded = DecodePng(bytes);
        EXPECT_EQ(decoded.palette.size(), f.colours.size());
        back = decoded.bitmap;
      } else {
        back = ReadBmp(bytes.data(), bytes.size());
        EXPECT_EQ(back.palette.size(), f.colours.size());
      }
      if (kind == kWatermarkPicture) {
        // The 4 × 3 mark starts at (1, 1) and covers columns 1 to 4 and rows 1 to 3, so (2, 2)
        // lies inside it.
        EXPECT_EQ(PixelColor(back, 2, 2), f.colours[size_t(NearestPaletteIndex(f.colours, RGB(40, 30, 30)))]);
      }
      // Checks all pixels, not just the solid ones, because the blended edges of the text must
      // also end up as palette colours.
      for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x)
          ASSERT_NE(std::find(f.colours.begin(), f.colours.end(), PixelColor(back, x, y)), f.colours.end())
              << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace tessaly
