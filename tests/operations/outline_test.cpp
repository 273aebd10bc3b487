/*
 * Tests the cutting of a picture to its content, from the parts up to whole files. A background
 * colour becomes a band of grey values, pixels outside that band and inside the margin span a box,
 * and OutlineJob writes the part of the picture within it. The unit tests paint in-memory
 * pictures, with ReferenceBox as a slow second answer to compare with. The job tests save a
 * picture in a temporary folder, run HandleFile and load the result back. Box coordinates count
 * from the top left and include the right and bottom pixels.
 */
#include "operations/outline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "imaging/image_file.h"
#include "platform/errors.h"
#include "platform/kit_ops.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {

// Boxes print as their corners in failure messages.
void PrintTo(const ContentBox& b, std::ostream* out) {
  *out << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
}

namespace {

namespace fs = std::filesystem;

// Tests that expect no box on an untouched picture rely on Create filling it with white.
KitImage WhiteKit(int w, int h) { return KitImage::Create(w, h); }

void SetKitPixel(KitImage& k, int x, int y, Color c) { SetPixelColor(k.pixels(), x, y, c); }

// right and bottom are painted too, so 10, 5, 59, 44 covers 50 × 40 pixels. Nothing is clipped
// here.
void FillKit(KitImage& k, int left, int top, int right, int bottom, Color c) {
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) SetKitPixel(k, x, y, c);
}

// The rule read literally: every inner pixel through the kit's bottom-up grey access.
std::optional<ContentBox> ReferenceBox(const KitImage& k, int m, const GreyBand& band) {
  std::optional<ContentBox> box;
  // When the margins meet, as with m = 5 in 10 rows (5 … 4), the loop does not run and the box
  // stays empty. A negative m would start outside the picture, so callers must not pass one.
  for (int y = m; y <= k.height() - 1 - m; ++y) {
    for (int x = m; x <= k.width() - 1 - m; ++x) {
      // y counts from the top like the box, GreyValue from the bottom, so the row is mirrored: in
      // 40 rows y = 0 reads row 39.
      if (band.contains(GreyValue(k, x, k.height() - 1 - y))) continue;
      // The first content pixel sets all four corners; starting from zeros would pin left and top
      // to 0.
      if (!box) {
        box = ContentBox{x, y, x, y};
      } else {
        box->left = std::min(box->left, x);
        box->right = std::max(box->right, x);
        box->top = std::min(box->top, y);
        box->bottom = std::max(box->bottom, y);
      }
    }
  }
  return box;
}

TEST(BackgroundBand, TableOfBackgrounds) {
  struct Case {
    Color background;
    int low, high;
  };
  // The band is not centred on the grey value: 200 gives 193 … 204, 7 below but 4 above. For white
  // the upper end, 261, lies beyond the largest grey value, so only the lower end decides. For
  // black it shrinks to 0 alone.
  const Case cases[] = {
      {RGB(255, 255, 255), 246, 261}, {RGB(200, 200, 200), 193, 204}, {RGB(128, 128, 128), 123, 130},
      {RGB(100, 150, 200), 135, 144}, {RGB(0, 0, 0), 0, 0},           {RGB(76, 76, 76), 72, 77},
      {RGB(1, 1, 1), 0, 0},
  };
  for (const Case& c : cases) {
    const GreyBand band = BackgroundBand(c.background);
    EXPECT_EQ(band.low, c.low) << std::hex << c.background;
    EXPECT_EQ(band.high, c.high) << std::hex << c.background;
  }
}

TEST(BackgroundBand, OnlyTheThreeLowBytesCount) {
  const GreyBand code = BackgroundBand(0xFFFFFFFF);
  EXPECT_EQ(code.low, 246);
  EXPECT_EQ(code.high, 261);
}

TEST(ParseOutlineColor, AcceptedTexts) {
  struct Case {
    const char* text;
    Color value;
  };
  // Hex digits form one number whose low byte is red, so 0x0000FF is clRed. After 0x only the
  // first six digits count: 0x00FFFFFF is cut to 00FFFF and 0xFFFFFF77 to FFFFFF. A bare 0x gives
  // 0, and -1 sets all 32 bits.
  const Case cases[] = {
      {"0xFFFFFF", clWhite},   {"0XFFFFFF", clWhite},      {"$FFFFFF", clWhite},
      {"16777215", clWhite},   {"clWhite", clWhite},       {"CLWHITE", clWhite},
      {"  0xFFFFFF ", clWhite}, {"\t16777215\r\n", clWhite}, {" clWhite ", clWhite},
      {"0x0000FF", clRed},     {"0x00FFFFFF", 0x0000FFFF},  {"0xFFFFFF77", clWhite},
      {"0x", 0},               {"xFF", 0xFF},              {"XFF", 0xFF},
      {"-1", 0xFFFFFFFF},      {"clNone", clNone},         {"cldefault", clDefault},
      {"clBtnFace", 0x8000000F},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseOutlineColor(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseOutlineColor, RefusedTexts) {
  // Names need the cl prefix and must match in full, a stray character such as the G in 0x12G
  // refuses the text, and 99999999999 does not fit 32 bits.
  const char* texts[] = {"white", "", "   ", "$GG", "0x12G", "#FFFFFF", "clWhitish", "12 34", "99999999999"};
  for (const char* text : texts) {
    EXPECT_THROW(ParseOutlineColor(text), ConversionError) << '"' << text << '"';
  }
  // The message is checked by hand because EXPECT_THROW only sees the type. It quotes the trimmed
  // text, without the blanks around white.
  try {
    ParseOutlineColor(" white ");
    FAIL();
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'white' is not a valid integer value");
  }
}

TEST(FindContentBox, PicturesOfThePart) {
  const GreyBand white = BackgroundBand(clWhite);
  {
    KitImage k = WhiteKit(100, 80);
    SetKitPixel(k, 30, 20, clBlack);
    EXPECT_EQ(FindContentBox(k, 0, white), (ContentBox{30, 20, 30, 20}));
  }
  {
    KitImage k = WhiteKit(100, 80);
    FillKit(k, 10, 5, 59, 44, clBlack);
    const auto box = FindContentBox(k, 0, white);
    ASSERT_TRUE(box);
    // Both corners belong to the box: 59 - 10 + 1 = 50 and 44 - 5 + 1 = 40.
    EXPECT_EQ(box->width(), 50);
    EXPECT_EQ(box->height(), 40);
    EXPECT_EQ(*box, (ContentBox{10, 5, 59, 44}));
  }
  {
    KitImage k = WhiteKit(60, 40);
    FillKit(k, 0, 0, 0, 39, clBlack);     // the leftmost column
    FillKit(k, 25, 15, 34, 24, clBlack);  // the square in the middle
    // Margin 3 leaves column 0 out, so only the square counts. With margin 0 the box spans both
    // shapes: right comes from the square, the other three sides from the column.
    EXPECT_EQ(FindContentBox(k, 3, white), (ContentBox{25, 15, 34, 24}));
    EXPECT_EQ(FindContentBox(k, 0, white), (ContentBox{0, 0, 34, 39}));
  }
}

TEST(FindContentBox, BandBorderlines) {
  struct Case {
    Color background;
    Color pixel;
    bool content;
  };
  // The kit's weights sum to 1024, so a grey pixel (g, g, g) has the grey value g.
  const Case cases[] = {
      {clWhite, RGB(246, 246, 246), false}, {clWhite, RGB(245, 245, 245), true},
      {clWhite, RGB(255, 250, 240), false},  // a tinted pixel of grey value 250
      {RGB(76, 76, 76), RGB(255, 0, 0), false}, {RGB(76, 76, 76), RGB(0, 0, 255), true},
      {clBlack, RGB(0, 0, 0), false},         {clBlack, RGB(1, 1, 1), true},
  };
  // The low end of the band belongs to the background: 246 is inside, 245 is content. Pure red has
  // the grey value 76 and so vanishes on a (76, 76, 76) picture; brightness decides, not hue.
  for (const Case& c : cases) {
    KitImage k = KitImage::Create(5, 5);
    FillKit(k, 0, 0, 4, 4, c.background);
    // Row 3 of 5 is off the middle, so a scan that forgot to mirror the rows would report row 1.
    SetKitPixel(k, 2, 3, c.pixel);
    const GreyBand band = BackgroundBand(c.background);
    const int grey = GreyOf(c.pixel);
    EXPECT_EQ(!band.contains(grey), c.content) << std::hex << c.pixel << " grey " << std::dec << grey;
    const auto box = FindContentBox(k, 0, band);
    EXPECT_EQ(box.has_value(), c.content) << std::hex << c.pixel;
    if (box) {
      EXPECT_EQ(*box, (ContentBox{2, 3, 2, 3}));
    }
  }
  EXPECT_EQ(GreyOf(RGB(255, 0, 0)), 76);
}

TEST(FindContentBox, NoBox) {
  const GreyBand white = BackgroundBand(clWhite);
  KitImage uniform = WhiteKit(20, 10);
  EXPECT_FALSE(FindContentBox(uniform, 0, white));
  KitImage k = WhiteKit(20, 10);
  SetKitPixel(k, 10, 5, clBlack);
  EXPECT_FALSE(FindContentBox(k, -1, white));  // negative margin
  EXPECT_FALSE(FindContentBox(k, 5, white));   // rows 5 … 4: nothing inside
  EXPECT_FALSE(FindContentBox(k, 6, white));   // margin beyond half the picture
  // Margin 4 leaves rows 4 … 5, and the black pixel lies in row 5.
  EXPECT_TRUE(FindContentBox(k, 4, white));
  EXPECT_FALSE(FindContentBox(KitImage(), 0, white));
}

TEST(FindContentBox, TheMarginIsNeverRead) {
  // Content pixels only in the margin: no box; one inside: the box holds only that one.
  KitImage k = WhiteKit(12, 9);
  const int m = 2;
  for (int x = 0; x < 12; ++x) {
    FillKit(k, x, 0, x, m - 1, clBlack);
    FillKit(k, x, 9 - m, x, 8, clBlack);
  }
  FillKit(k, 0, 0, m - 1, 8, clBlack);
  FillKit(k, 12 - m, 0, 11, 8, clBlack);
  const GreyBand white = BackgroundBand(clWhite);
  EXPECT_FALSE(FindContentBox(k, m, white));
  // (2, 6) is the bottom-left corner of the inner area, columns 2 … 9 and rows 2 … 6. Its
  // neighbours to the left and below are black margin pixels that would widen the box if they were
  // read.
  SetKitPixel(k, m, 9 - 1 - m, RGB(10, 10, 10));
  EXPECT_EQ(FindContentBox(k, m, white), (ContentBox{m, 9 - 1 - m, m, 9 - 1 - m}));
}

TEST(FindContentBox, AgreesWithTheRuleOnRandomPictures) {
  // Pictures wide enough for whole blocks of border, mostly pure white with near-white noise
  // (background by grey value, not by bytes) and a few dark dots, at every depth.
  std::mt19937 random(7);
  const GreyBand band = BackgroundBand(clWhite);
  for (int bits : {24, 8, 4, 1}) {
    std::vector<Color> palette;
    if (bits == 8) palette = {clWhite, clBlack, RGB(250, 247, 255), RGB(200, 200, 200)};
    // The two near-whites lie on either side of the band's low end, 246: 240 is content, 250 is
    // background.
    if (bits == 4) palette = {clWhite, RGB(240, 240, 240), RGB(250, 250, 250)};
    if (bits == 1) palette = {clWhite, clBlack};
    // The seed is fixed, so the depth and round in a failure message lead back to the same picture
    // on the next run.
    for (int round = 0; round < 150; ++round) {
      // Sizes start at 1 and margins reach 4, so some pictures can have no inner pixel at all;
      // both searches must then give an empty optional.
      const int w = 1 + int(random() % 140), h = 1 + int(random() % 30);
      KitImage k = KitImage::Create(w, h, bits, palette);
      const int noise = int(random() % 20);
      for (int i = 0; i < noise; ++i) {
        // Red and blue get 246 … 255 and green 253 … 255, so at 24 bits the noise stays in the
        // band although its bytes differ from pure white.
        const auto v = uint8_t(246 + random() % 10);
        SetKitPixel(k, int(random() % w), int(random() % h), RGB(v, uint8_t(255 - random() % 3), v));
      }
      const int dots = int(random() % 4);
      for (int i = 0; i < dots; ++i) {
        SetKitPixel(k, int(random() % w), int(random() % h), RGB(uint8_t(random() % 200), 0, 0));
      }
      const int m = int(random() % 5);
      EXPECT_EQ(FindContentBox(k, m, band), ReferenceBox(k, m, band))
          << bits << " bit " << w << "x" << h << " m " << m << " round " << round;
    }
  }
}

TEST(FindContentBox, BorderOfANonWhiteBackground) {
  // A 24-bit picture whose border is (100, 150, 200) with a few in-band variations.
  KitImage k = KitImage::Create(90, 40);
  FillKit(k, 0, 0, 89, 39, RGB(100, 150, 200));
  SetKitPixel(k, 70, 30, RGB(101, 150, 200));    // grey 140: background
  SetKitPixel(k, 44, 35, RGB(100, 150, 220));    // grey 143: background
  SetKitPixel(k, 20, 10, RGB(0, 0, 0));
  SetKitPixel(k, 80, 12, RGB(255, 255, 255));
  // The band is 135 … 144. Counting the two in-band pixels would move the bottom to 35. Black lies
  // below the band and sets left and top, white lies above it and sets right and bottom.
  const GreyBand band = BackgroundBand(RGB(100, 150, 200));
  EXPECT_EQ(FindContentBox(k, 1, band), (ContentBox{20, 10, 80, 12}));
  EXPECT_EQ(FindContentBox(k, 1, band), ReferenceBox(k, 1, band));
}

TEST(FindContentBox, PalettePicturesThroughTheirPalette) {
  // Index 0 is white in this palette: a 4-bit picture of zeros is background.
  KitImage k = KitImage::Create(8, 6, 4, {clWhite, clBlack, RGB(250, 250, 250)});
  FillKit(k, 0, 0, 7, 5, clWhite);
  SetKitPixel(k, 1, 1, RGB(250, 250, 250));  // near white: background
  SetKitPixel(k, 6, 4, clBlack);
  // Had the near-white entry counted as content, the box would start at (1, 1).
  EXPECT_EQ(FindContentBox(k, 0, BackgroundBand(clWhite)), (ContentBox{6, 4, 6, 4}));
}

TEST(ScaleBoxToPreview, TruncatesTheCornerAndRoundsTheSizeUp) {
  struct Case {
    ContentBox box;
    float scale;
    int shownW, shownH;
    ContentBox shown;
  };
  // In the third case the corner 5.5, 3.5 truncates to 5, 3 and the size becomes 25 × 20, so right
  // is 5 + 25 - 1 = 29 and bottom 3 + 20 - 1 = 22. In the fourth, 97 × 0.29 = 28.13 rounds up to
  // 29 columns, the full shown width.
  const Case cases[] = {
      {{30, 20, 30, 20}, 1.0f, 100, 80, {30, 20, 30, 20}},
      {{30, 20, 30, 20}, 0.5f, 50, 40, {15, 10, 15, 10}},   // 1 × 1 stays 1 × 1
      {{11, 7, 60, 46}, 0.5f, 50, 40, {5, 3, 29, 22}},      // 50 × 40 → 25 × 20
      {{3, 3, 99, 79}, 0.29f, 29, 23, {0, 0, 28, 22}},       // kept inside the shown picture
      {{99, 79, 99, 79}, 0.1f, 10, 8, {9, 7, 9, 7}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleBoxToPreview(c.box, c.scale, c.shownW, c.shownH), c.shown)
        << c.box.left << "," << c.box.top << " at " << c.scale;
  }
}

TEST(ColourPick, TextsOfPickedColours) {
  Bitmap b;
  b.SetSize(3, 2);
  SetPixelColor(b, 0, 0, clWhite);
  SetPixelColor(b, 1, 0, RGB(16, 32, 48));
  SetPixelColor(b, 2, 0, clBlack);
  SetPixelColor(b, 0, 1, RGB(0xC0, 0xB0, 0xA0));
  EXPECT_EQ(PickedColorText(PickColor(b, 0, 0)), "clWhite");
  // The text puts blue first: 48, 32, 16 are 30, 20, 10 in hex.
  EXPECT_EQ(PickedColorText(PickColor(b, 1, 0)), "0x302010");
  EXPECT_EQ(PickedColorText(PickColor(b, 2, 0)), "clBlack");
  EXPECT_EQ(PickedColorText(PickColor(b, 0, 1)), "0xA0B0C0");
  // One step past each edge of the 3 × 2 bitmap. The result has its top byte set and so differs
  // from clWhite, which is why it reads 0xFFFFFF and not the name.
  for (auto [x, y] : {std::pair{3, 0}, std::pair{0, 2}, std::pair{-1, 0}, std::pair{0, -1}}) {
    EXPECT_EQ(PickColor(b, x, y), 0xFFFFFFFFu);
    EXPECT_EQ(PickedColorText(PickColor(b, x, y)), "0xFFFFFF");
  }
  // The picked text reads back as the same colour.
  EXPECT_EQ(ParseOutlineColor(PickedColorText(RGB(16, 32, 48))), RGB(16, 32, 48));
}

class OutlineJobTest : public testing::Test {
 protected:
  test::TempDir dir;
  // HandleFile does not create the output folder; without it a write ends in FileError.
  void SetUp() override { fs::create_directory(dir.file("out")); }
  std::string out(const std::string& name) { return dir.file("out/" + name); }
  // The 50 × 40 black rectangle at (10, 5) is the expected cut, so the picture must be at least 60
  // × 45.
  KitImage Framed(int w, int h, int bits, const std::vector<Color>& palette = {}) {
    KitImage k = KitImage::Create(w, h, bits, palette);
    FillKit(k, 10, 5, 59, 44, clBlack);
    return k;
  }
};

TEST_F(OutlineJobTest, CutsEachFormatKeepingItsDepth) {
  struct Case {
    const char* name;
    int code;
    int bits;
  };
  const Case cases[] = {{"a.bmp", kKitBmp, 24}, {"b.bmp", kKitBmp, 8}, {"c.png", kKitPng, 4},
                        {"d.png", kKitPng, 1},  {"e.jpg", kKitJpeg, 24}, {"f.JPEG", kKitJpeg, 24}};
  OutlineJob job({0, clWhite});
  for (const Case& c : cases) {
    // Black comes first in the 1-bit and 4-bit palettes, white in the 8-bit one, so the cut cannot
    // depend on the background having index 0.
    std::vector<Color> palette;
    if (c.bits == 1) palette = {clBlack, clWhite};
    if (c.bits == 4) palette = {clBlack, clWhite, clRed};
    if (c.bits == 8) palette = {clWhite, clBlack};
    ASSERT_TRUE(Framed(100, 80, c.bits, palette).Save(dir.file(c.name), c.code)) << c.name;
    job.HandleFile(dir.file(c.name), dir.file("out"));
    KitImage back;
    ASSERT_TRUE(back.Load(out(c.name), c.code)) << c.name;
    EXPECT_EQ(back.sourceType(), c.code) << c.name;
    // JPEG rings around the rectangle within its 8 × 8 blocks; the lossless formats cut exactly.
    if (c.code == kKitJpeg) {
      // Columns 10 … 59 touch the blocks over 8 … 63, 56 columns, and rows 5 … 44 those over 0 …
      // 47, 48 rows. Ringing can widen the box that far, never narrow it below the rectangle.
      EXPECT_GE(back.width(), 50) << c.name;
      EXPECT_LE(back.width(), 58) << c.name;
      EXPECT_GE(back.height(), 40) << c.name;
      EXPECT_LE(back.height(), 48) << c.name;
    } else {
      EXPECT_EQ(back.width(), 50) << c.name;
      EXPECT_EQ(back.height(), 40) << c.name;
      EXPECT_EQ(back.bitsPerPixel(), c.bits) << c.name;
    }
  }
}

// A JPEG result goes to the encoder straight from the decoded picture's rows; its file is the one
// the cut picture gives, for boxes inside the picture and touching each edge, and for a 24-bit
// BMP written as JPEG. A palette BMP written as JPEG takes the cut as before.
TEST_F(OutlineJobTest, AJpegResultIsTheFileOfTheCutPicture) {
  struct Case {
    const char* name;
    int code;
    int bits;
    int left, top, right, bottom;
  };
  const Case cases[] = {{"inside.jpg", kKitJpeg, 24, 10, 5, 59, 44},
                        {"corner.jpg", kKitJpeg, 24, 0, 0, 30, 20},
                        {"edges.jpg", kKitJpeg, 24, 40, 30, 99, 79},
                        {"dot.jpg", kKitJpeg, 24, 50, 40, 50, 40},
                        {"photo.bmp", kKitBmp, 24, 7, 9, 70, 61},
                        {"palette.bmp", kKitBmp, 8, 7, 9, 70, 61}};
  OutputOptions jpegOut;
  jpegOut.outputFormat = OutputFormat::kJpeg;
  OutlineJob job({0, clWhite});
  job.SetOutputOptions(jpegOut);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitImage k = KitImage::Create(100, 80, c.bits, c.bits == 8 ? std::vector<Color>{clWhite, clBlack}
                                                              : std::vector<Color>{});
    FillKit(k, c.left, c.top, c.right, c.bottom, clBlack);
    const std::string source = dir.file(c.name);
    ASSERT_TRUE(k.Save(source, c.code));
    job.HandleFile(source, dir.file("out"));
    KitImage decoded, cut;
    // The box is searched again in the decoded pixels, since a JPEG source need not give back the
    // rectangle that was painted.
    ASSERT_TRUE(LoadKitPicture(source, c.code, decoded, jpegOut));
    const auto box = FindContentBox(decoded, 0, BackgroundBand(clWhite));
    ASSERT_TRUE(box);
    // Crop takes exclusive right and bottom edges while the box includes its last pixels, hence
    // the + 1.
    Crop(decoded, cut, box->left, box->top, box->right + 1, box->bottom + 1);
    const std::string whole = dir.file("whole.jpg");
    // Source path and options match the job's, so a difference in bytes points to the way the rows
    // reach the encoder.
    ASSERT_TRUE(SaveKitPicture(cut, whole, kKitJpeg, source, jpegOut));
    const std::string written = out(WithExtension(c.name, ".jpg"));
    EXPECT_EQ(test::ReadTextFile(written), test::ReadTextFile(whole));
  }
}

TEST_F(OutlineJobTest, KeepsTransparencyAndAlpha) {
  KitImage k = Framed(100, 80, 24);
  k.AddAlpha(255);
  // (10, 5) is the rectangle's top-left pixel, so the 77 must turn up at (0, 0) of the cut and its
  // neighbour must keep 255.
  k.AlphaRow(5)[10] = 77;
  ASSERT_TRUE(k.Save(dir.file("a.png"), kKitPng));
  OutlineJob job({0, clWhite});
  job.HandleFile(dir.file("a.png"), dir.file("out"));
  KitImage back;
  ASSERT_TRUE(back.Load(out("a.png"), kKitPng));
  ASSERT_TRUE(back.hasAlpha());
  EXPECT_EQ(back.width(), 50);
  EXPECT_EQ(back.PixelAlpha(0, 0), 77);
  EXPECT_EQ(back.PixelAlpha(1, 0), 255);
}

TEST_F(OutlineJobTest, NoBoxWritesTheWholePicture) {
  ASSERT_TRUE(WhiteKit(30, 20).Save(dir.file("w.png"), kKitPng));
  OutlineJob({3, clWhite}).HandleFile(dir.file("w.png"), dir.file("out"));
  KitImage back;
  ASSERT_TRUE(back.Load(out("w.png"), kKitPng));
  EXPECT_EQ(back.width(), 30);
  EXPECT_EQ(back.height(), 20);
  // A margin wider than half the picture: no box either.
  ASSERT_TRUE(Framed(100, 80, 24).Save(dir.file("f.png"), kKitPng));
  // Margin 41 leaves rows 41 … 38 of 80, which is none, so the rectangle is not found and all 100
  // columns are written.
  OutlineJob({41, clWhite}).HandleFile(dir.file("f.png"), dir.file("out"));
  ASSERT_TRUE(back.Load(out("f.png"), kKitPng));
  EXPECT_EQ(back.width(), 100);
}

TEST_F(OutlineJobTest, UnreadableFilesAreNotWritten) {
  test::WriteTextFile(dir.file("bad.jpg"), "not a picture");
  OutlineJob job({0, clWhite});
  // A source that cannot be decoded or opened is passed over without an exception. A failed write
  // does throw, as AFailedWriteEndsTheRun shows.
  EXPECT_NO_THROW(job.HandleFile(dir.file("bad.jpg"), dir.file("out")));
  EXPECT_FALSE(fs::exists(out("bad.jpg")));
  EXPECT_NO_THROW(job.HandleFile(dir.file("missing.png"), dir.file("out")));
  EXPECT_FALSE(fs::exists(out("missing.png")));
}

TEST_F(OutlineJobTest, UnknownExtensionIsReadByContentAndWrittenInItsFormat) {
  ASSERT_TRUE(Framed(100, 80, 24).Save(dir.file("pic.data"), kKitPng));
  OutlineJob({0, clWhite}).HandleFile(dir.file("pic.data"), dir.file("out"));
  ASSERT_TRUE(fs::exists(out("pic.data")));
  KitImage back;
  // kKitNone names no format, so Load has to tell it from the content.
  ASSERT_TRUE(back.Load(out("pic.data"), kKitNone));
  EXPECT_EQ(back.sourceType(), kKitPng);
  EXPECT_EQ(back.width(), 50);
  EXPECT_EQ(back.height(), 40);
}

TEST_F(OutlineJobTest, AFailedWriteEndsTheRun) {
  ASSERT_TRUE(Framed(100, 80, 24).Save(dir.file("a.png"), kKitPng));
  EXPECT_THROW(OutlineJob({0, clWhite}).HandleFile(dir.file("a.png"), dir.file("missing-folder")), FileError);
}

TEST_F(OutlineJobTest, WrongContentForItsExtensionStillCuts) {
  // A PNG named .jpg: the JPEG decoder fails, the content decides, and the result is written with
  // the extension's format.
  ASSERT_TRUE(Framed(100, 80, 24).Save(dir.file("x.jpg"), kKitPng));
  OutlineJob({0, clWhite}).HandleFile(dir.file("x.jpg"), dir.file("out"));
  KitImage back;
  ASSERT_TRUE(back.Load(out("x.jpg"), kKitJpeg));
  // The extension picks the output format here, unlike for pic.data, whose extension names none
  // and which stays a PNG.
  EXPECT_EQ(back.sourceType(), kKitJpeg);
  EXPECT_GE(back.width(), 50);
  EXPECT_LE(back.width(), 58);
}

}  // namespace
}  // namespace tessaly
