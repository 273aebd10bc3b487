/*
 * Tests resizing from the computed sizes up to written files. A percentage, or a width, height and
 * kind, gives the target size; the picture is scaled to it and then placed on a coloured canvas or
 * passed on as it is. ApplyResize runs these steps on a work bitmap and leaves the result in it.
 * ResizeJob does the same from file to file, so its tests save sources in one folder and load the
 * results back from another.
 */
#include "operations/resize.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/image_file.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/stretch.h"
#include "platform/webp_codec.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

// The sizes the two scaling modes compute, the rounding of their 32-bit values included.
struct SizeCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  Size source;
  // Chooses PercentSize, which gets only percent, or ExactSize, which gets width, height and kind;
  // the other fields of a row are not used.
  bool percentMode;
  float percent;
  int width, height, kind;
  Size expected;
};

// Factors are 32-bit floats and products are truncated. 700 / 1000 is stored just below 0.7, so
// 1000 rows give 699 while the width stays as asked; 33.3 is stored low too and gives 332.
// Truncation goes toward zero: 101 rows at 50% are 50.5 and give 50, 750 at -5% are -37.5 and give
// -37.
const SizeCase kSizeCases[] = {
    {"ByWidthFactorJustBelow07", {1000, 1000}, false, 0, 700, 0, kZoomByWidth, {700, 699}},
    {"ByWidth800Of1000x750", {1000, 750}, false, 0, 800, 12345, kZoomByWidth, {800, 600}},
    {"ByHeightIgnoresWidth", {1000, 750}, false, 0, 1, 600, kZoomByHeight, {800, 600}},
    {"ExactKeepsBothValues", {1000, 750}, false, 0, 33, 44, kZoomExact, {33, 44}},
    {"UnknownKindIsExact", {1000, 750}, false, 0, 33, 44, 7, {33, 44}},
    {"Percent333Truncates", {1000, 1000}, true, 33.3f, 0, 0, 0, {332, 332}},
    {"Percent50IsExactHalf", {1000, 101}, true, 50, 0, 0, 0, {500, 50}},
    {"Percent100KeepsSize", {1000, 750}, true, 100, 0, 0, 0, {1000, 750}},
    {"PercentZeroGivesNothing", {1000, 750}, true, 0, 0, 0, 0, {0, 0}},
    {"NegativePercentStaysNegative", {1000, 750}, true, -5, 0, 0, 0, {-50, -37}},
    {"ExactZeroWidth", {1000, 750}, false, 0, 0, 10, kZoomExact, {0, 10}},
};

class SizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeTest, ComputesTargetSize) {
  const SizeCase& c = GetParam();
  const Size got = c.percentMode ? PercentSize(c.source, c.percent)
                                 : ExactSize(c.source, c.width, c.height, c.kind);
  EXPECT_EQ(got.width, c.expected.width);
  EXPECT_EQ(got.height, c.expected.height);
}

INSTANTIATE_TEST_SUITE_P(Resize, SizeTest, testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResizeSize, RefusesSizesTooLargeToHold) {
  // The size functions refuse by themselves, before a bitmap is involved. 100000% is a factor of
  // 1000, which would make 3000000 × 2000000 pixels.
  EXPECT_THROW(PercentSize({3000, 2000}, 100000.0f), ImageReadError);
  // Each side still fits a 32-bit int; it is the picture they span that is too large.
  EXPECT_THROW(ExactSize({10, 10}, 2000000000, 2000000000, kZoomExact), ImageReadError);
}

// Canvas positions: dx = 5, dy = 3 for every item of the position list.
TEST(CanvasOffset, NinePositions) {
  // Spare space is 15 - 10 = 5 columns and 23 - 20 = 3 rows. Centred axes take half, truncated to
  // 2 and 1; right and bottom take all of it. Positions outside the list, -1 and 9, fall back to
  // the top left.
  const Size picture{10, 20}, canvas{15, 23};
  const struct {
    int position;
    Size at;
  } cases[] = {{kCanvasCentre, {2, 1}},      {kCanvasRightMiddle, {5, 1}},
               {kCanvasLeftMiddle, {0, 1}},  {kCanvasBottomRight, {5, 3}},
               {kCanvasBottomLeft, {0, 3}},  {kCanvasTopRight, {5, 0}},
               {kCanvasTopLeft, {0, 0}},     {kCanvasTopMiddle, {2, 0}},
               {kCanvasBottomMiddle, {2, 3}}, {-1, {0, 0}}, {9, {0, 0}}};
  for (const auto& c : cases) {
    EXPECT_EQ(CanvasOffset(picture, canvas, c.position), c.at) << "position " << c.position;
  }
}

TEST(CanvasFits, EqualFitsOnePixelNarrowerDoesNot) {
  EXPECT_TRUE(CanvasFits({10, 20}, {10, 20}));
  EXPECT_TRUE(CanvasFits({10, 20}, {11, 21}));
  EXPECT_FALSE(CanvasFits({10, 20}, {9, 100}));
  EXPECT_FALSE(CanvasFits({10, 20}, {100, 19}));
}

ResizeParams CanvasParams(int w, int h, int position, Color color) {
  ResizeParams p;
  p.useCanvas = true;
  p.canvasWidth = w;
  p.canvasHeight = h;
  p.canvasPos = position;
  p.canvasColor = color;
  return p;
}

ResizeParams ExactParams(int w, int h, int kind) {
  ResizeParams p;
  // Percent mode is on by default and has to be switched off for the exact size to count.
  p.usePercent = false;
  p.useExact = true;
  p.width = w;
  p.height = h;
  p.kind = kind;
  return p;
}

TEST(PlaceOnCanvas, FillsWithColourAndCopiesPictureUnscaled) {
  const Bitmap scaled = test::MakePattern(3, 2);
  Bitmap result;
  PlaceOnCanvas(scaled, result, CanvasParams(8, 5, kCanvasCentre, RGB(10, 20, 30)));
  ASSERT_EQ(result.width(), 8);
  ASSERT_EQ(result.height(), 5);
  EXPECT_EQ(result.format(), PixelFormat::pf24bit);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 8; ++x) {
      // With 5 columns and 3 rows to spare the centred picture starts at (2, 1) and covers columns
      // 2 … 4 and rows 1 … 2.
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      const Color want = inside ? PixelColor(scaled, x - 2, y - 1) : RGB(10, 20, 30);
      EXPECT_EQ(PixelColor(result, x, y), want) << x << "," << y;
    }
  }
}

TEST(PlaceOnCanvas, ExactFitPlacesAtOriginForEveryPosition) {
  const Bitmap scaled = test::MakePattern(3, 2);
  // Nothing is spare, so halves and wholes of the space are both 0 and the canvas colour must not
  // show.
  for (int position = 0; position < 9; ++position) {
    Bitmap result;
    PlaceOnCanvas(scaled, result, CanvasParams(3, 2, position, clBlack));
    ASSERT_EQ(result.width(), 3);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelColor(result, x, y), PixelColor(scaled, x, y));
  }
}

TEST(PlaceOnCanvas, SkippedWhenNotFittingOrNotChosen) {
  const Bitmap scaled = test::MakePattern(3, 2);
  // Two columns cannot hold three, however many rows there are. The second canvas is large enough
  // but switched off.
  const ResizeParams narrow = CanvasParams(2, 50, kCanvasCentre, clBlack);
  ResizeParams off = CanvasParams(30, 30, kCanvasCentre, clBlack);
  off.useCanvas = false;
  for (const ResizeParams& p : {narrow, off}) {
    // The old 9 × 9 content must give way to the scaled picture even when no canvas is drawn.
    Bitmap result = test::MakePattern(9, 9);
    PlaceOnCanvas(scaled, result, p);
    ASSERT_EQ(result.width(), 3);
    ASSERT_EQ(result.height(), 2);
    EXPECT_EQ(PixelColor(result, 2, 1), PixelColor(scaled, 2, 1));
  }
}

// Area averaging: a 2:1 reduction of a checkerboard of black and white gives the mean grey.
TEST(ZoomByPercent, AveragesTheCoveredPixels) {
  Bitmap checker;
  checker.SetSize(4, 2);
  // Black goes where x + y is odd; the other pixels keep the white of a new bitmap. At three bytes
  // a pixel, x starts at byte 3 * x.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      if ((x + y) % 2) std::fill_n(checker.ScanLine(y) + 3 * x, 3, uint8_t(0));
  Bitmap target;
  ZoomByPercent(checker, target, 50);
  ASSERT_EQ(target.width(), 2);
  ASSERT_EQ(target.height(), 1);
  for (int x = 0; x < 2; ++x) {
    const Color c = PixelColor(target, x, 0);
    // Each target pixel covers two black and two white source pixels: 510 / 4 = 127.5. The
    // tolerance of 1 accepts either rounding.
    EXPECT_NEAR(RedOf(c), 128, 1);
    EXPECT_NEAR(GreenOf(c), 128, 1);
    EXPECT_NEAR(BlueOf(c), 128, 1);
  }
}

TEST(ZoomToSize, NoPixelsGivesEmptyTarget) {
  Bitmap target = test::MakePattern(4, 4);
  // A width of 0 leaves no pixels whatever the height, and the old 4 × 4 content must go.
  ZoomToSize(test::MakePattern(10, 10), target, 0, 5, kZoomExact);
  EXPECT_TRUE(target.empty());
}

TEST(ApplyResize, ConvertsPaletteSourcesAndUsesTheCanvas) {
  Bitmap work = test::MakePattern(20, 10);
  work.SetPixelFormat(PixelFormat::pf8bit);
  Bitmap scaled;
  ResizeParams p = CanvasParams(12, 12, kCanvasTopLeft, RGB(1, 2, 3));
  p.percent = 50;
  // 50% of 20 × 10 is 10 × 5, which stays in scaled. The 12 × 12 canvas ends up in work, and (11,
  // 11) lies outside the picture, in canvas colour.
  ApplyResize(work, scaled, p);
  ASSERT_EQ(work.width(), 12);
  ASSERT_EQ(work.height(), 12);
  EXPECT_EQ(work.format(), PixelFormat::pf24bit);
  EXPECT_EQ(scaled.width(), 10);
  EXPECT_EQ(PixelColor(work, 11, 11), RGB(1, 2, 3));
}

// A resize that keeps the size passes the picture on without scaling it; that must be exactly
// what the stretcher gives, with and without a canvas, for a 24-bit and a palette source.
TEST(ApplyResize, KeepingTheSizeGivesWhatTheStretcherGives) {
  const Bitmap photo = test::MakePhoto(37, 23);
  // Makes sure first that the stretcher itself changes nothing at an equal size.
  ASSERT_TRUE(test::SamePixels(StretchBitmap(photo, 37, 23), photo));
  Bitmap palette8 = test::MakePattern(37, 23);
  palette8.SetPixelFormat(PixelFormat::pf8bit);
  // The const reference gives both pointers in the list below the type const Bitmap*. With
  // &palette8 the types would differ and the loop would not compile.
  const Bitmap& palette = palette8;
  ResizeParams percent;
  percent.percent = 100;
  ResizeParams exact = ExactParams(37, 23, kZoomExact);
  ResizeParams canvas = CanvasParams(40, 30, kCanvasBottomRight, RGB(9, 8, 7));
  canvas.percent = 100;
  for (const Bitmap* source : {&photo, &palette}) {
    for (const ResizeParams* params : {&percent, &exact, &canvas}) {
      Bitmap expected;
      // The long way round: stretch, then place. On the 40 × 30 canvas the 37 × 23 picture lands
      // at (3, 7).
      PlaceOnCanvas(StretchBitmap(*source, 37, 23), expected, *params);
      // ApplyResize overwrites work, so each round needs a fresh copy of the source.
      Bitmap work = *source, scaled = test::MakePattern(5, 5);
      ApplyResize(work, scaled, *params);
      EXPECT_EQ(work.format(), PixelFormat::pf24bit);
      EXPECT_TRUE(test::SamePixels(work, expected));
    }
  }
}

// Sources and results need separate folders, because a result can keep its source's name and would
// overwrite it.
class ResizeJobTest : public testing::Test {
 protected:
  test::TempDir dir;
  std::string in() const { return dir.path() + "/in"; }
  std::string out() const { return dir.path() + "/out"; }
  void SetUp() override {
    std::filesystem::create_directory(in());
    std::filesystem::create_directory(out());
  }
};

TEST_F(ResizeJobTest, WritesEachFormatUnderItsOwnName) {
  for (const char* name : {"a.png", "b.BMP", "c.jpg"}) {
    // Only the extension passed to the save is lower-cased; the file stays b.BMP, so the job meets
    // the upper case itself.
    SaveBitmapByExt(test::MakePhoto(40, 30), LowerExt(name), in() + "/" + name);
  }
  // Zooming by width ignores the height of 0: 20 / 40 = 0.5 turns 30 rows into 15.
  ResizeJob job(ExactParams(20, 0, kZoomByWidth));
  for (const char* name : {"a.png", "b.BMP", "c.jpg"}) {
    job.HandleFile(in() + "/" + name, out());
    Bitmap back;
    LoadBitmapByExt(out() + "/" + name, back, OutputOptions{});
    EXPECT_EQ(back.width(), 20) << name;
    EXPECT_EQ(back.height(), 15) << name;
  }
  // After the pictures, a file no codec reads writes nothing (not the picture before).
  test::WriteTextFile(in() + "/x.pcx", "GIF89a");
  // This has to be the same job, run after the pictures: a new one would have no earlier picture
  // to write by mistake.
  job.HandleFile(in() + "/x.pcx", out());
  EXPECT_FALSE(std::filesystem::exists(out() + "/x.pcx"));
}

// A chosen output format names and encodes every result; WebP is lossless from lossless sources.
TEST_F(ResizeJobTest, AChosenOutputFormatNamesAndEncodesEveryResult) {
  for (const char* name : {"a.png", "b.BMP", "c.jpg", "d.tif", "e.gif", "f.webp"}) {
    SaveBitmapByExt(test::MakePhoto(40, 30), LowerExt(name), in() + "/" + name);
  }
  ResizeParams p;
  p.usePercent = false;
  p.useExact = true;
  p.width = 20;
  p.kind = kZoomByWidth;
  const struct {
    OutputFormat format;
    const char* ext;
    const char* magic;
  } formats[] = {{OutputFormat::kWebp, ".webp", "RIFF"},
                 {OutputFormat::kTiff, ".tif", "II*"},
                 {OutputFormat::kPng, ".png", "\x89PNG"},
                 {OutputFormat::kJpeg, ".jpg", "\xFF\xD8\xFF"}};
  for (const auto& f : formats) {
    OutputOptions options;
    options.outputFormat = f.format;
    // Emptied for each format, so that the count at the end sees this format's files alone.
    std::filesystem::remove_all(out());
    std::filesystem::create_directory(out());
    ResizeJob job(p);
    job.SetOutputOptions(options);
    for (const char* name : {"a.png", "b.BMP", "c.jpg", "d.tif", "e.gif", "f.webp"}) {
      SCOPED_TRACE(std::string(name) + " as " + f.ext);
      job.HandleFile(in() + "/" + name, out());
      const std::string written = out() + "/" + WithExtension(name, f.ext);
      EXPECT_EQ(test::FirstBytes(written, std::string(f.magic).size()), f.magic);
      Bitmap back;
      LoadBitmapByExt(written, back, OutputOptions{});
      EXPECT_EQ(back.width(), 20);
      if (f.format == OutputFormat::kWebp) {
        const std::vector<uint8_t> head = ReadWholeFile(written);
        // The JPEG and the (lossy) WebP source give lossy WebP.
        EXPECT_EQ(IsLosslessWebp(head.data(), head.size()),
                  std::string(name) != "c.jpg" && std::string(name) != "f.webp");
      }
    }
    // The sources have different stems, a to f. Under one shared extension equal stems would meet
    // at one name and the count would fall below 6.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out()), {}), 6);
  }
}

TEST_F(ResizeJobTest, WritesNothingForUnknownExtensionOrNoPixels) {
  test::WriteTextFile(in() + "/x.pcx", "GIF89a");
  SaveBitmapByExt(test::MakePhoto(40, 30), ".png", in() + "/a.png");
  ResizeParams p;
  // 0% gives a 0 × 0 target, which is skipped without an error, unlike a size too large to hold.
  p.percent = 0;
  ResizeJob job(p);
  job.HandleFile(in() + "/x.pcx", out());
  job.HandleFile(in() + "/a.png", out());
  EXPECT_TRUE(std::filesystem::is_empty(out()));
}

TEST_F(ResizeJobTest, UndecodableSourceAndMissingFolderThrow) {
  test::WriteTextFile(in() + "/bad.png", "not a picture");
  SaveBitmapByExt(test::MakePhoto(40, 30), ".png", in() + "/a.png");
  ResizeParams p;
  p.percent = 50;
  ResizeJob job(p);
  // A known extension whose content does not decode throws, while the unknown .pcx in the test
  // above is skipped silently.
  EXPECT_THROW(job.HandleFile(in() + "/bad.png", out()), ImageReadError);
  // The source decodes here, so the error comes from writing into the missing folder.
  EXPECT_THROW(job.HandleFile(in() + "/a.png", dir.path() + "/missing"), FileError);
}

}  // namespace
}  // namespace tessaly
