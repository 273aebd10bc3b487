#include "operations/crop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "imaging/image_file.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/png_codec.h"
#include "support/support.h"

namespace tessaly {
namespace {

CropParams Fixed(int x, int y, int w, int h, float scale) {
  CropParams p;
  p.cutX = x;
  p.cutY = y;
  p.cutWidth = w;
  p.cutHeight = h;
  p.scale = scale;
  return p;
}

CropParams Reduce(int x, int y, int ow, int oh, float scale) {
  CropParams p = Fixed(x, y, 500, 500, scale);
  p.fixedSize = false;
  p.widthOff = ow;
  p.heightOff = oh;
  return p;
}

CropParams Percent(CropParams p) {
  p.percent = true;
  return p;
}

TEST(FormCropRect, ModesAndPercentages) {
  struct Case {
    CropParams params;
    int refW, refH;
    CropRect expected;
  } cases[] = {
      {Fixed(3, 4, 50, 60, 1), 10, 10, {3, 4, 50, 60}},
      {Reduce(0, 0, 0, 0, 1), 500, 400, {0, 0, 500, 400}},
      {Reduce(10, 5, 20, 30, 1), 500, 400, {10, 5, 480, 370}},
      {Reduce(0, 0, 600, 0, 1), 500, 400, {0, 0, -100, 400}},
      {Percent(Fixed(0, 0, 50, 50, 1)), 500, 400, {0, 0, 250, 200}},
      {Percent(Fixed(10, 10, 50, 50, 1)), 33, 21, {3, 2, 16, 10}},     // quotients truncated
      {Percent(Fixed(-50, 0, 50, 50, 1)), 33, 10, {-16, 0, 16, 5}},   // toward zero
      {Percent(Reduce(0, 0, 25, 50, 1)), 500, 400, {0, 0, 375, 200}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormCropRect(c.params, c.refW, c.refH), c.expected)
        << c.params.cutX << " " << c.params.cutWidth << " on " << c.refW << "x" << c.refH;
  }
}

TEST(FormCropRect, PercentagesUse32BitArithmetic) {
  // 100000 × 30000 does not fit in 32 bits; the product wraps as the numbers are 32-bit values.
  const CropRect r = FormCropRect(Percent(Fixed(0, 0, 30000, 1, 1)), 100000, 1);
  EXPECT_EQ(r.width, int32_t(uint32_t(100000) * 30000u) / 100);
}

TEST(CropScale, LengthsAndFilePixels) {
  EXPECT_EQ(ScaledLength(100, 0.29f), 28);  // the 32-bit factor lies slightly below 0.29
  EXPECT_EQ(ScaledLength(101, 0.5f), 50);
  EXPECT_EQ(ScaledLength(1001, 0.5f), 500);
  EXPECT_EQ(ToFilePixels({250, 200, 500, 400}, 0.5f), (CropRect{500, 400, 1000, 800}));
  // 0.3f lies slightly above 0.3, so -3 / s is just above -10 and truncates to -9.
  EXPECT_EQ(ToFilePixels({-3, 7, 1, 0}, 0.3f), (CropRect{-9, 23, 3, 0}));
  EXPECT_EQ(ToFilePixels({2147483647, 0, 1, 1}, 0.01f).x, 2147483647);  // held within 32 bits
}

// The pixel the cut should hold at (x, y): the source's, or white off the source.
Color Expected(const Bitmap& source, const CropRect& rect, int x, int y) {
  const int sx = rect.x + x, sy = rect.y + y;
  if (sx < 0 || sy < 0 || sx >= source.width() || sy >= source.height()) return clWhite;
  return PixelColor(source, sx, sy);
}

void ExpectCut(const Bitmap& source, const CropRect& rect, const Bitmap& cut) {
  ASSERT_EQ(cut.width(), rect.width);
  ASSERT_EQ(cut.height(), rect.height);
  for (int y = 0; y < cut.height(); ++y) {
    for (int x = 0; x < cut.width(); ++x) {
      ASSERT_EQ(PixelColor(cut, x, y), Expected(source, rect, x, y)) << x << "," << y;
    }
  }
}

TEST(CutBitmap, CopiesTheBlockAndWhitensWhatLiesOff) {
  const Bitmap source = test::MakePattern(7, 5);
  const CropRect rects[] = {{0, 0, 7, 5}, {2, 1, 3, 2}, {5, 3, 4, 4},
                            {-2, -1, 4, 3}, {-3, -3, 13, 11}, {20, 20, 2, 2}};
  // A run reuses one cut from file to file: a cut into the storage of a bigger, darker picture
  // must come out the same, white margins included.
  Bitmap reused;
  for (const auto& r : rects) {
    SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << " " << r.width << "x" << r.height);
    ExpectCut(source, r, CutBitmap(source, r));
    reused = test::MakePattern(17, 13);
    CutBitmapInto(source, r, 0, 0, reused);
    ExpectCut(source, r, reused);
  }
  // Pictures of other formats are cut into 24 bit with their colours.
  Bitmap palette = source;
  palette.SetPixelFormat(PixelFormat::pf8bit);
  for (const auto& r : {CropRect{1, 1, 4, 3}, CropRect{-1, 2, 9, 4}}) ExpectCut(palette, r, CutBitmap(palette, r));
  EXPECT_TRUE(CutBitmap(source, {0, 0, 0, 5}).empty());
  EXPECT_TRUE(CutBitmap(source, {0, 0, 5, -1}).empty());
  EXPECT_THROW(CutBitmap(source, {0, 0, 100000, 100000}), ImageReadError);
}

TEST(CutRgba, CopiesColourAndAlphaRows) {
  // 4 × 3 pixels; alpha differs per row and column so a shifted row shows.
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) rgba.insert(rgba.end(), {uint8_t(x), uint8_t(y), 9, uint8_t(10 * y + x)});
  const std::vector<uint8_t> cut = CutRgba(rgba.data(), 4, 3, true, {1, 1, 4, 2});
  const std::vector<uint8_t> expected = {
      1, 1, 9, 11, 2, 1, 9, 12, 3, 1, 9, 13, 255, 255, 255, 255,
      1, 2, 9, 21, 2, 2, 9, 22, 3, 2, 9, 23, 255, 255, 255, 255};
  EXPECT_EQ(cut, expected);
  const std::vector<uint8_t> opaque = CutRgba(rgba.data(), 4, 3, false, {-1, 0, 2, 1});
  EXPECT_EQ(opaque, (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 9, 255}));
  EXPECT_TRUE(CutRgba(rgba.data(), 4, 3, true, {0, 0, -1, 2}).empty());
}

class CropJobTest : public ::testing::Test {
 protected:
  std::string Source(const std::string& name) { return in.file(name); }
  std::string Output(const std::string& name) { return out.file(name); }
  bool Written(const std::string& name) { return std::filesystem::exists(Output(name)); }

  test::TempDir in, out;
};

TEST_F(CropJobTest, AutomaticModeCutsEveryFileInItsOwnPixels) {
  struct Case {
    const char* what;
    int srcW, srcH;
    CropParams params;
    CropRect file;  // the expected block in file pixels
  } cases[] = {
      {"scale 0.5, fixed 500 x 500", 1200, 1100, Fixed(0, 0, 500, 500, 0.5f), {0, 0, 1000, 1000}},
      {"scale 1 is exact", 20, 20, Fixed(3, 4, 5, 6, 1.0f), {3, 4, 5, 6}},
      {"percent on 1000 x 800", 1000, 800, Percent(Fixed(0, 0, 50, 50, 0.5f)), {0, 0, 500, 400}},
      {"reduce with odd sizes", 1001, 801, Reduce(0, 0, 0, 0, 0.5f), {0, 0, 1000, 800}},
      {"reduce from (10, 0) past the edge", 100, 60, Reduce(10, 0, 0, 0, 0.5f), {20, 0, 100, 60}},
      {"negative start", 10, 10, Fixed(-2, -3, 5, 5, 1.0f), {-2, -3, 5, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bitmap source = test::MakePattern(c.srcW, c.srcH);
    SaveBitmapByExt(source, ".bmp", Source("p.bmp"));
    CropJob job(c.params);
    job.HandleFile(Source("p.bmp"), out.path());
    Bitmap result;
    LoadBitmapByExt(Output("p.bmp"), result, OutputOptions{});
    ExpectCut(source, c.file, result);
  }
}

TEST_F(CropJobTest, EmptyRectanglesAndUnknownExtensionsWriteNothing) {
  SaveBitmapByExt(test::MakePattern(40, 30), ".bmp", Source("p.bmp"));
  CropJob tooSmall(Reduce(0, 0, 50, 0, 1.0f));  // a reduction larger than the picture
  EXPECT_NO_THROW(tooSmall.HandleFile(Source("p.bmp"), out.path()));
  EXPECT_FALSE(Written("p.bmp"));

  test::WriteTextFile(Source("a.pcx"), "GIF89a");
  CropJob job(Fixed(0, 0, 5, 5, 1.0f));
  EXPECT_NO_THROW(job.HandleFile(Source("a.pcx"), out.path()));
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

TEST_F(CropJobTest, JpegSourcesGiveJpegWhateverTheOutputName) {
  const Bitmap source = test::MakePhoto(64, 48);
  SaveBitmapByExt(source, ".jpg", Source("photo.JPG"));
  CropParams params = Fixed(4, 2, 10, 8, 0.5f);
  CropConfirmRequest seen;
  params.confirm = [&](const CropConfirmRequest& r) {
    seen = r;
    return CropConfirmAnswer{6, 3, "photo.png"};
  };
  CropJob job(params);
  job.HandleFile(Source("photo.JPG"), out.path());
  EXPECT_EQ(seen.rect, (CropRect{4, 2, 10, 8}));
  EXPECT_EQ(seen.scale, 0.5f);
  EXPECT_EQ(seen.sourcePath, Source("photo.JPG"));
  ASSERT_TRUE(Written("photo.png"));
  EXPECT_FALSE(Written("photo.JPG"));
  const std::vector<uint8_t> bytes = ReadWholeFile(Output("photo.png"));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xFF);  // JPEG data under the new name
  EXPECT_EQ(bytes[1], 0xD8);
  Bitmap result;
  std::filesystem::copy_file(Output("photo.png"), Output("check.jpg"));
  LoadBitmapByExt(Output("check.jpg"), result, OutputOptions{});
  EXPECT_EQ(result.width(), 20);  // box moved to (6, 3), size kept, in file pixels
  EXPECT_EQ(result.height(), 16);
  // The cut starts at file pixel (12, 6): compare a smooth area within JPEG tolerance.
  const Color got = PixelColor(result, 5, 5), want = PixelColor(source, 17, 11);
  EXPECT_NEAR(RedOf(got), RedOf(want), 24);
  EXPECT_NEAR(GreenOf(got), GreenOf(want), 24);
}

// An automatic run decodes only the part of a JPEG its cut covers; the file it writes is the
// one a cut of the whole decoded picture gives, byte for byte.
TEST_F(CropJobTest, AutomaticJpegCutsMatchCutsOfTheWholePicture) {
  SaveBitmapByExt(test::MakePhoto(301, 203), ".jpg", Source("photo.jpg"));
  Bitmap whole;
  LoadBitmapByExt(Source("photo.jpg"), whole, OutputOptions{});
  const struct {
    const char* what;
    CropParams params;
    CropRect file;
  } cases[] = {
      {"top-left block", Fixed(0, 0, 100, 100, 1.0f), {0, 0, 100, 100}},
      {"inside, odd offsets", Fixed(37, 51, 90, 77, 1.0f), {37, 51, 90, 77}},
      {"past the bottom-right edge", Fixed(250, 180, 100, 100, 1.0f), {250, 180, 100, 100}},
      {"negative start", Fixed(-7, -5, 40, 30, 1.0f), {-7, -5, 40, 30}},
      {"scale 0.5", Fixed(20, 10, 60, 40, 0.5f), {40, 20, 120, 80}},
      {"percent", Percent(Fixed(10, 20, 50, 50, 1.0f)), {30, 40, 150, 101}},
      {"wholly outside", Fixed(400, 300, 10, 10, 1.0f), {400, 300, 10, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CropJob job(c.params);
    job.HandleFile(Source("photo.jpg"), out.path());
    SaveBitmapByExt(CutBitmap(whole, c.file), ".jpg", in.file("expected.jpg"));
    EXPECT_TRUE(ReadWholeFile(Output("photo.jpg")) == ReadWholeFile(in.file("expected.jpg")));
  }
}

TEST_F(CropJobTest, EmptyNameFromTheConfirmationEndsTheRun) {
  SaveBitmapByExt(test::MakePattern(8, 8), ".bmp", Source("p.bmp"));
  CropParams params = Fixed(0, 0, 4, 4, 1.0f);
  params.confirm = [](const CropConfirmRequest&) { return CropConfirmAnswer{0, 0, ""}; };
  CropJob job(params);
  EXPECT_THROW(job.HandleFile(Source("p.bmp"), out.path()), FileError);
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

// A name typed into the confirmation cannot write outside the output folder.
TEST_F(CropJobTest, NamesLeavingTheOutputFolderEndTheRun) {
  SaveBitmapByExt(test::MakePattern(8, 8), ".bmp", Source("p.bmp"));
  std::filesystem::create_directory(out.file("sub"));
  for (const char* typed : {"../x.bmp", "sub/x.bmp", "/tmp/x.bmp", "..", ".", "x.bmp/"}) {
    CropParams params = Fixed(0, 0, 4, 4, 1.0f);
    params.confirm = [typed](const CropConfirmRequest&) { return CropConfirmAnswer{0, 0, typed}; };
    CropJob job(params);
    try {
      job.HandleFile(Source("p.bmp"), out.path());
      ADD_FAILURE() << typed << ": written";
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find(typed), std::string::npos) << error.what();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(in.file("x.bmp")));
  EXPECT_TRUE(std::filesystem::is_empty(out.file("sub")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
  // A name of its own inside the folder is written.
  CropParams params = Fixed(0, 0, 4, 4, 1.0f);
  params.confirm = [](const CropConfirmRequest&) { return CropConfirmAnswer{0, 0, "..x.bmp"}; };
  CropJob(params).HandleFile(Source("p.bmp"), out.path());
  EXPECT_TRUE(Written("..x.bmp"));
}

TEST_F(CropJobTest, PngSourcesKeepTheirOwnPixelsAndAlphaRows) {
  const int w = 6, h = 4;
  std::vector<uint8_t> rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      rgba.insert(rgba.end(), {uint8_t(40 * x), uint8_t(60 * y), 200, uint8_t(40 * y + 7 * x)});
  WritePngRgbaFile(w, h, rgba.data(), Source("a.png"));

  CropJob job(Fixed(2, 1, 5, 2, 1.0f));  // reaches one column past the right edge
  job.HandleFile(Source("a.png"), out.path());
  const PngPicture result = ReadPngFile(Output("a.png"));
  EXPECT_EQ(result.colorType, kPngRgba);
  EXPECT_EQ(result.bitDepth, 8);
  ASSERT_EQ(result.width, 5);
  ASSERT_EQ(result.height, 2);
  EXPECT_EQ(result.rgba, CutRgba(rgba.data(), w, h, true, {2, 1, 5, 2}));
  EXPECT_EQ(result.rgba[4 * 5 * 1 + 4 * 0 + 3], 40 * 2 + 7 * 2);  // alpha of source row 2
  EXPECT_EQ(result.rgba[4 * 4 + 3], 255);                         // off the picture: opaque white
}

// A job keeps its decoded picture and cut from one file to the next: file after file of other
// sizes and kinds, each output is the one a job of its own writes, with nothing of the file before
// (a wider picture, other alpha) in the parts that lie off the picture.
TEST_F(CropJobTest, OneJobCutsFileAfterFileAsAJobOfTheirOwnDoes) {
  const auto rgbaOf = [](int w, int h, int seed) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        rgba.insert(rgba.end(), {uint8_t(seed + 9 * x), uint8_t(seed + 13 * y), 77, uint8_t(seed * y + x)});
    return rgba;
  };
  struct File { const char* name; int w, h; };
  const File sources[] = {{"a.bmp", 30, 20}, {"b.bmp", 8, 5}, {"c.png", 16, 12}, {"d.png", 6, 4},
                            {"e.bmp", 30, 20}, {"f.png", 16, 12}};
  for (const File& s : sources) {
    if (ExtractFileExt(s.name) == ".png") {
      WritePngRgbaFile(s.w, s.h, rgbaOf(s.w, s.h, s.w).data(), Source(s.name));
    } else {
      SaveBitmapByExt(test::MakePattern(s.w, s.h), ".bmp", Source(s.name));
    }
  }
  test::TempDir alone;
  CropJob job(Fixed(-2, 3, 12, 6, 1.0f));  // off the left edge, and off the right of the small ones
  for (const File& s : sources) {
    SCOPED_TRACE(s.name);
    job.HandleFile(Source(s.name), out.path());
    CropJob(Fixed(-2, 3, 12, 6, 1.0f)).HandleFile(Source(s.name), alone.path());
    EXPECT_EQ(ReadWholeFile(Output(s.name)), ReadWholeFile(alone.file(s.name)));
  }
}

TEST_F(CropJobTest, PngWithoutAlphaGivesOpaqueRgba) {
  const Bitmap source = test::MakePattern(5, 5);
  SaveBitmapByExt(source, ".png", Source("rgb.png"));
  CropJob job(Fixed(1, 1, 2, 2, 1.0f));
  job.HandleFile(Source("rgb.png"), out.path());
  const PngPicture result = ReadPngFile(Output("rgb.png"));
  EXPECT_EQ(result.colorType, kPngRgba);
  ASSERT_EQ(result.rgba.size(), 16u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(result.rgba[4 * i + 3], 255);
  const Color c = PixelColor(source, 1, 1);
  EXPECT_EQ(result.rgba[0], RedOf(c));
  EXPECT_EQ(result.rgba[1], GreenOf(c));
  EXPECT_EQ(result.rgba[2], BlueOf(c));
}

// Transparency kept in a tRNS chunk (palette alpha, or a transparent colour of an RGB file) is
// carried into the cut's alpha like an alpha channel.
TEST_F(CropJobTest, PngTransparencyChunksBecomeTheCutsAlpha) {
  Bitmap palette = test::MakePattern(4, 3);
  palette.SetPixelFormat(PixelFormat::pf8bit, std::vector<Color>{clRed, RGB(0, 255, 0), RGB(0, 0, 255)});
  SetPixelColor(palette, 1, 1, clRed);
  SetPixelColor(palette, 2, 1, RGB(0, 255, 0));
  SetPixelColor(palette, 3, 1, RGB(0, 0, 255));
  WriteFileAtomic(Source("keyed.png"), EncodePng(palette, {0}));           // red transparent
  WriteFileAtomic(Source("partial.png"), EncodePng(palette, {0, 100}));    // green half
  Bitmap rgb = test::MakeSolid(4, 3, clWhite);
  SetPixelColor(rgb, 1, 1, RGB(1, 2, 3));
  SetPixelColor(rgb, 2, 1, RGB(9, 9, 9));
  rgb.transparent = true;
  rgb.transparentColor = RGB(1, 2, 3);
  WriteFileAtomic(Source("rgbkey.png"), EncodePng(rgb));
  const struct {
    const char* name;
    uint8_t alpha1, alpha2;  // of source pixels (1, 1) and (2, 1)
  } cases[] = {{"keyed.png", 0, 255}, {"partial.png", 0, 100}, {"rgbkey.png", 0, 255}};
  for (const auto& c : cases) {
    CropJob job(Fixed(1, 1, 2, 1, 1.0f));
    job.HandleFile(Source(c.name), out.path());
    const PngPicture result = ReadPngFile(Output(c.name));
    ASSERT_EQ(result.rgba.size(), 8u) << c.name;
    EXPECT_EQ(result.rgba[3], c.alpha1) << c.name;
    EXPECT_EQ(result.rgba[7], c.alpha2) << c.name;
  }
}

TEST_F(CropJobTest, UnreadableSourcesAndMissingFoldersThrow) {
  test::WriteTextFile(Source("bad.png"), "not a png at all");
  CropJob job(Fixed(0, 0, 4, 4, 1.0f));
  EXPECT_THROW(job.HandleFile(Source("bad.png"), out.path()), ImageReadError);
  SaveBitmapByExt(test::MakePattern(8, 8), ".bmp", Source("p.bmp"));
  EXPECT_THROW(job.HandleFile(Source("p.bmp"), out.file("missing")), FileError);
}

}  // namespace
}  // namespace tessaly
