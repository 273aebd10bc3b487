// Resize, file-size, colour and combine runs decode, operate and encode JPEGs in bands of rows;
// these tests hold the banded files against the whole-picture path (decode, operate, encode), and
// the shrink-on-load option against the exact area average.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/image_file.h"
#include "imaging/memory_budget.h"
#include "operations/colour.h"
#include "operations/combine.h"
#include "operations/filesize.h"
#include "operations/resize.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How a test JPEG is stored.
enum class Kind { k444, k422, k420, k440, k411, kGrey, kCmyk, kProgressive };

// Writes `picture` (24 bit) as a JPEG of `kind` at quality 92 with libjpeg itself, so the tests
// read every sampling the decoder meets, not only the ones this program writes.
void WriteTestJpeg(const Bitmap& picture, Kind kind, const std::string& path) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = JDIMENSION(picture.width());
  cinfo.image_height = JDIMENSION(picture.height());
  const bool grey = kind == Kind::kGrey, cmyk = kind == Kind::kCmyk;
  cinfo.input_components = grey ? 1 : cmyk ? 4 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  if (cmyk) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  struct Factors { int h, v; };
  const Factors luma = kind == Kind::k444   ? Factors{1, 1}
                       : kind == Kind::k422 ? Factors{2, 1}
                       : kind == Kind::k440 ? Factors{1, 2}
                       : kind == Kind::k411 ? Factors{4, 1}
                                            : Factors{2, 2};
  if (!grey) {
    cinfo.comp_info[0].h_samp_factor = luma.h;
    cinfo.comp_info[0].v_samp_factor = luma.v;
  }
  if (kind == Kind::kProgressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(size_t(picture.width()) * 4);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* bgr = picture.ScanLine(int(cinfo.next_scanline));
    for (int x = 0; x < picture.width(); ++x) {
      if (grey) row[size_t(x)] = uint8_t((bgr[3 * x] + 2 * bgr[3 * x + 1] + bgr[3 * x + 2]) / 4);
      if (cmyk) {
        for (int c = 0; c < 3; ++c) row[4 * size_t(x) + size_t(c)] = uint8_t(255 - bgr[3 * x + 2 - c]);
        row[4 * size_t(x) + 3] = uint8_t(x * 3);
      }
    }
    JSAMPROW rows[1] = {grey || cmyk ? row.data() : const_cast<uint8_t*>(bgr)};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

const Kind kKinds[] = {Kind::k444, Kind::k422, Kind::k420, Kind::k440,
                       Kind::k411, Kind::kGrey, Kind::kCmyk, Kind::kProgressive};

// Odd sizes, sizes of whole 2 × 2 blocks, and one picture of a single row.
struct PictureSize { int width, height; };
const PictureSize kSizes[] = {{37, 23}, {64, 48}, {101, 75}, {19, 1}};

class BandsTest : public testing::Test {
 protected:
  test::TempDir dir;
  std::string in(const std::string& name) const { return dir.path() + "/in/" + name; }
  std::string banded() const { return dir.path() + "/banded"; }
  std::string whole() const { return dir.path() + "/whole"; }
  void SetUp() override {
    for (const char* folder : {"/in", "/banded", "/whole"}) {
      std::filesystem::create_directory(dir.path() + folder);
    }
  }
  // One source of each kind and size; returns their paths.
  std::vector<std::string> Sources() {
    std::vector<std::string> paths;
    for (const PictureSize& size : kSizes) {
      for (const Kind kind : kKinds) {
        const std::string path = in(std::to_string(size.width) + "x" + std::to_string(size.height) +
                                    "-" + std::to_string(int(kind)) + ".jpg");
        WriteTestJpeg(test::MakePhoto(size.width, size.height), kind, path);
        paths.push_back(path);
      }
    }
    // Large enough for reductions by hundreds, where the stretch takes the exact mean.
    paths.push_back(in("640x480.jpg"));
    WriteTestJpeg(test::MakePhoto(640, 480), Kind::k420, paths.back());
    return paths;
  }
};

ResizeParams Percent(float percent) {
  ResizeParams p;
  p.percent = percent;
  return p;
}

ResizeParams Exact(int width, int height, int kind) {
  ResizeParams p;
  p.usePercent = false;
  p.useExact = true;
  p.width = width;
  p.height = height;
  p.kind = kind;
  return p;
}

ResizeParams OnCanvas(ResizeParams p, int width, int height, int position) {
  p.useCanvas = true;
  p.canvasWidth = width;
  p.canvasHeight = height;
  p.canvasPos = position;
  p.canvasColor = RGB(200, 30, 90);
  return p;
}

struct ResizeCase {
  const char* name;
  ResizeParams params;
};

const ResizeCase kResizeCases[] = {
    {"Half", Percent(50)},
    {"Third", Percent(33.3f)},
    {"Quarter", Percent(25)},
    {"Unchanged", Percent(100)},
    {"Eighth", Percent(12.5f)},
    {"Enlarged", Percent(170)},
    {"ExactSize", Exact(17, 9, kZoomExact)},
    {"ByWidth", Exact(30, 0, kZoomByWidth)},
    {"ByHundreds", Exact(2, 1, kZoomExact)},  // the exact mean
    {"OnCanvas", OnCanvas(Percent(50), 60, 40, kCanvasBottomRight)},
    {"OnSquareCanvas", OnCanvas(Percent(75), 90, 90, kCanvasCentre)},
    {"CanvasTooSmall", OnCanvas(Percent(50), 5, 5, kCanvasCentre)},  // no canvas then
    {"NoPixels", Percent(0.5f)},
};

class BandedResizeTest : public BandsTest, public testing::WithParamInterface<ResizeCase> {};

TEST_P(BandedResizeTest, WritesTheWholePicturesFile) {
  const ResizeParams& params = GetParam().params;
  ResizeJob job(params);
  for (const std::string& source : Sources()) {
    SCOPED_TRACE(source);
    const std::string name = ExtractFileName(source);
    job.HandleFile(source, banded());
    Bitmap picture, scaled;
    LoadBitmapByExt(source, picture);
    ApplyResize(picture, scaled, params);
    if (picture.empty()) {
      EXPECT_FALSE(std::filesystem::exists(banded() + "/" + name));
      continue;
    }
    SaveBitmapByExt(picture, ".jpg", whole() + "/" + name);
    EXPECT_EQ(ReadBytes(banded() + "/" + name), ReadBytes(whole() + "/" + name));
  }
}

INSTANTIATE_TEST_SUITE_P(Bands, BandedResizeTest, testing::ValuesIn(kResizeCases),
                         [](const testing::TestParamInfo<ResizeCase>& info) { return info.param.name; });

TEST_F(BandsTest, ReencodedFilesAreTheWholePicturesFiles) {
  for (const int quality : {100, 75, 10}) {
    FileSizeParams params;
    params.quality = quality;
    FileSizeJob job(params);
    for (const std::string& source : Sources()) {
      SCOPED_TRACE(source + " at " + std::to_string(quality));
      job.HandleFile(source, banded());
      Bitmap picture;
      LoadBitmapByExt(source, picture);
      picture.SetPixelFormat(PixelFormat::pf24bit);
      const std::string name = JpegOutputName(ExtractFileName(source));
      WriteJpegFile(picture, whole() + "/" + name, quality);
      EXPECT_EQ(ReadBytes(banded() + "/" + name), ReadBytes(whole() + "/" + name));
    }
  }
}

TEST_F(BandsTest, AFileThatDoesNotDecodeWritesNothing) {
  test::WriteTextFile(in("bad.jpg"), "not a picture");
  std::vector<uint8_t> truncated = EncodeJpeg(test::MakePhoto(64, 64));
  truncated.resize(truncated.size() / 2);
  WriteFileAtomic(in("cut.jpg"), truncated);
  ResizeJob resize(Percent(50));
  ResizeJob nothing(Percent(0.5f));  // no pixels to write, but the file is still read
  FileSizeJob filesize(FileSizeParams{});
  for (const char* name : {"bad.jpg", "cut.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(resize.HandleFile(in(name), banded()), ImageReadError);
    EXPECT_THROW(nothing.HandleFile(in(name), banded()), ImageReadError);
    EXPECT_THROW(filesize.HandleFile(in(name), banded()), ImageReadError);
  }
  EXPECT_TRUE(std::filesystem::is_empty(banded()));
  EXPECT_THROW(resize.HandleFile(in("bad.jpg"), dir.path() + "/missing"), ImageReadError);
}

// The run's memory budget reserves a band for a JPEG, not the pictures the whole path held; a
// progressive file still reserves the coefficients libjpeg keeps, and other formats the pictures.
TEST_F(BandsTest, TheMemoryEstimateOfAJpegIsItsBand) {
  WriteTestJpeg(test::MakePhoto(640, 480), Kind::k420, in("baseline.jpg"));
  WriteTestJpeg(test::MakePhoto(640, 480), Kind::kProgressive, in("progressive.jpg"));
  SaveBitmapByExt(test::MakePhoto(640, 480), ".png", in("a.png"));
  const uint64_t picture = 640 * 480 * 3;
  ResizeJob resize(Percent(50));
  ResizeJob canvas(OnCanvas(Percent(50), 700, 500, kCanvasCentre));
  FileSizeJob filesize(FileSizeParams{});
  const auto baseline = ReadPictureHeader(in("baseline.jpg"));
  const auto progressive = ReadPictureHeader(in("progressive.jpg"));
  const auto png = ReadPictureHeader(in("a.png"));
  ASSERT_TRUE(baseline && progressive && png);
  for (const BatchJob* job : std::initializer_list<const BatchJob*>{&resize, &canvas, &filesize}) {
    EXPECT_LT(job->WorkingSet(*baseline), picture / 2);
    EXPECT_GE(job->WorkingSet(*progressive), progressive->bandDecodeBytes);
    EXPECT_GT(progressive->bandDecodeBytes, picture);  // the coefficients of three components
    EXPECT_GE(job->WorkingSet(*png), 2 * picture);
  }
}

TEST(JpegScaleFor, LargestScaleThatStillHoldsTheTarget) {
  struct Case { int pw, ph, w, h, scale; };
  const Case cases[] = {
      {3000, 2000, 1500, 1000, 2}, {3000, 2000, 1501, 1000, 1}, {3000, 2000, 750, 500, 4},
      {3000, 2000, 749, 499, 4},   {3000, 2000, 375, 250, 8},   {3000, 2000, 10, 10, 8},
      {3000, 2000, 1500, 1001, 1}, {101, 75, 50, 37, 2},        {101, 75, 51, 37, 1},
      {3000, 2000, 3000, 2000, 1}, {3000, 2000, 6000, 4000, 1}, {3000, 2000, 1000, 300, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JpegScaleFor(c.pw, c.ph, c.w, c.h), c.scale) << c.w << " x " << c.h;
  }
}

// With the option on, a reduced JPEG is decoded at a DCT scale: the output has the exact target
// size and stays within a few levels of the exact average of the full decode.
TEST_F(BandsTest, ShrinkOnLoadKeepsTheSizeAndStaysCloseToTheExactAverage) {
  const std::string source = in("photo.jpg");
  WriteTestJpeg(test::MakePhoto(803, 601), Kind::k420, source);
  // A phone photo stored sideways is decoded at a scale too, then turned upright.
  const std::string phone = in("phone.jpg");
  WriteTestJpeg(test::MakePhoto(803, 601), Kind::k420, phone);
  test::PhotoTagsSpec tags;
  tags.orientation = 6;
  test::WritePhotoTags(phone, tags);
  const ResizeParams cases[] = {Percent(50), Percent(25), Percent(12.5f), Percent(30),
                                Percent(10), Exact(200, 0, kZoomByWidth),
                                OnCanvas(Percent(25), 260, 200, kCanvasTopLeft)};
  for (const std::string& file : {source, phone}) {
    for (ResizeParams p : cases) {
      ResizeJob exact(p);
      exact.HandleFile(file, whole());
      p.shrinkOnLoad = true;
      ResizeJob shrunk(p);
      shrunk.HandleFile(file, banded());
      Bitmap a, b;
      const std::string name = ExtractFileName(file);
      LoadBitmapByExt(whole() + "/" + name, a);
      LoadBitmapByExt(banded() + "/" + name, b);
      SCOPED_TRACE(std::to_string(a.width()) + " x " + std::to_string(a.height()));
      ASSERT_EQ(a.width(), b.width());
      ASSERT_EQ(a.height(), b.height());
      int64_t total = 0;
      int largest = 0;
      for (int y = 0; y < a.height(); ++y) {
        for (int i = 0; i < a.width() * 3; ++i) {
          const int d = std::abs(int(a.ScanLine(y)[i]) - int(b.ScanLine(y)[i]));
          total += d;
          largest = std::max(largest, d);
        }
      }
      const double mean = double(total) / (double(a.width()) * a.height() * 3);
      // Both files are encoded again after scaling, so part of the difference is the encoder's.
      EXPECT_LT(mean, 4.0);
      EXPECT_LE(largest, 32);
      if (p.percent == 50 && p.usePercent && !p.useCanvas) {
        EXPECT_GT(total, 0);  // it did shrink
        EXPECT_EQ(a.width(), file == phone ? 300 : 401);  // upright
      }
    }
  }
}

// The colour tab's operations, each colour depth and replacements of a colour the picture has,
// of one it lacks, of a system colour's code and of a colour by itself.
struct ColourCase {
  const char* name;
  ColourMode mode;
  int depthIndex;
  Color to;
  bool fromPicture;  // the colour to replace is the decoded picture's top-left pixel
  Color from;
};

const ColourCase kColourCases[] = {
    {"OneBit", ColourMode::kDepth, 0, 0, false, 0},
    {"FourBit", ColourMode::kDepth, 1, 0, false, 0},
    {"EightBit", ColourMode::kDepth, 2, 0, false, 0},
    {"SixteenBit", ColourMode::kDepth, 3, 0, false, 0},
    {"TwentyFourBit", ColourMode::kDepth, 4, 0, false, 0},
    {"ThirtyTwoBit", ColourMode::kDepth, 5, 0, false, 0},
    {"NoDepthSelected", ColourMode::kDepth, -1, 0, false, 0},
    {"NoOperation", ColourMode::kNone, 2, 0, false, 0},
    {"ReplaceAPictureColour", ColourMode::kReplace, 0, RGB(255, 0, 255), true, 0},
    {"ReplaceByItself", ColourMode::kReplace, 0, 0, true, 0},
    {"ReplaceAMissingColour", ColourMode::kReplace, 0, clRed, false, RGB(1, 2, 3)},
    {"ReplaceASystemColourCode", ColourMode::kReplace, 0, RGB(0, 255, 0), false, kSystemColorBase + 15},
};

class BandedColourTest : public BandsTest, public testing::WithParamInterface<ColourCase> {};

TEST_P(BandedColourTest, WritesTheWholePicturesFile) {
  const ColourCase& c = GetParam();
  std::vector<std::string> sources = Sources();
  // A source with photo data is encoded in memory and written with its tags.
  sources.push_back(in("tagged.jpg"));
  WriteTestJpeg(test::MakePhoto(45, 31), Kind::k420, sources.back());
  test::PhotoTagsSpec tags;
  tags.dateTaken = "2024:05:06 07:08:09";
  test::WritePhotoTags(sources.back(), tags);
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    Bitmap picture;
    LoadBitmapByExt(source, picture);
    ColourParams params;
    params.mode = c.mode;
    params.depthIndex = c.depthIndex;
    params.from = c.fromPicture ? PixelColor(picture, 0, 0) : c.from;
    params.to = c.fromPicture && c.to == 0 ? params.from : c.to;
    ColourJob job(params);
    const std::string name = ExtractFileName(source);
    job.HandleFile(source, banded());
    ApplyColour(picture, c.mode, params);
    SaveBitmapByExt(picture, ".jpg", whole() + "/" + name, source);
    EXPECT_EQ(ReadBytes(banded() + "/" + name), ReadBytes(whole() + "/" + name));
  }
}

INSTANTIATE_TEST_SUITE_P(Bands, BandedColourTest, testing::ValuesIn(kColourCases),
                         [](const testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

// Pictures on a JPEG background: inside it, cut by each edge, past every edge, larger than it.
TEST_F(BandsTest, CombinedFilesAreTheWholePicturesFiles) {
  const std::string background = in("background.jpg");
  WriteTestJpeg(test::MakePattern(64, 48), Kind::k420, background);
  const std::string tiny = in("tiny.jpeg");  // smaller than most list pictures
  WriteTestJpeg(test::MakePattern(13, 9), Kind::k444, tiny);
  std::vector<std::string> sources = Sources();
  // A list file that does not decode gives the background alone, one named .jpg holding a PNG
  // is pasted as the PNG it is.
  std::vector<uint8_t> truncated = EncodeJpeg(test::MakePhoto(64, 64));
  truncated.resize(truncated.size() / 2);
  sources.push_back(in("cut.jpg"));
  WriteFileAtomic(sources.back(), truncated);
  sources.push_back(in("png-inside.jpg"));
  SaveBitmapByExt(test::MakeSolid(9, 7, clRed), ".png", sources.back());
  struct Place { int x, y; };
  const Place places[] = {{0, 0}, {5, 3}, {40, 30}, {-7, -4}, {-20, 30}, {50, -10},
                          {64, 0}, {0, 48}, {-1000, 0}, {1000, 1000}};
  for (const std::string& back : {background, tiny}) {
    for (const Place& place : places) {
      CombineJob job({back, place.x, place.y});
      job.Prepare();
      KitImage backImage;
      ASSERT_TRUE(LoadKitByExt(back, backImage));
      for (const std::string& source : sources) {
        SCOPED_TRACE(source + " on " + back + " at " + std::to_string(place.x) + ", " +
                     std::to_string(place.y));
        const std::string name = ExtractFileName(source);
        job.ClearQuietSkip();
        job.HandleFile(source, banded());
        KitImage result = backImage, picture;
        const bool loaded = LoadKitByExt(source, picture);
        EXPECT_EQ(job.quietSkip().empty(), loaded);
        if (loaded) CombineOnto(result, picture, place.x, place.y);
        ASSERT_TRUE(SaveKitPicture(result, whole() + "/" + name, kKitJpeg, source));
        EXPECT_EQ(ReadBytes(banded() + "/" + name), ReadBytes(whole() + "/" + name));
      }
    }
  }
}

// The colour and combine runs reserve a band for a JPEG written as JPEG; a progressive file
// still reserves its coefficients, other formats their pictures (for combine, with the copy of
// the background each result starts from).
TEST_F(BandsTest, TheColourAndCombineEstimatesOfAJpegAreItsBand) {
  WriteTestJpeg(test::MakePhoto(640, 480), Kind::k420, in("baseline.jpg"));
  WriteTestJpeg(test::MakePhoto(640, 480), Kind::kProgressive, in("progressive.jpg"));
  SaveBitmapByExt(test::MakePhoto(640, 480), ".png", in("a.png"));
  WriteTestJpeg(test::MakePattern(1000, 800), Kind::k420, in("background.jpg"));
  SaveBitmapByExt(test::MakePattern(1000, 800), ".png", in("background.png"));
  const uint64_t picture = 640 * 480 * 3, background = 1000 * 800 * 3;
  ColourParams depth;
  depth.depthIndex = 2;
  ColourParams replace;
  replace.mode = ColourMode::kReplace;
  ColourJob reduce(depth), replaceJob(replace);
  CombineJob onJpeg({in("background.jpg"), 10, 10}), onPng({in("background.png"), 10, 10});
  onJpeg.Prepare();
  onPng.Prepare();
  const auto baseline = ReadPictureHeader(in("baseline.jpg"));
  const auto progressive = ReadPictureHeader(in("progressive.jpg"));
  const auto png = ReadPictureHeader(in("a.png"));
  ASSERT_TRUE(baseline && progressive && png);
  for (const BatchJob* job : std::initializer_list<const BatchJob*>{&reduce, &replaceJob, &onJpeg}) {
    EXPECT_LT(job->WorkingSet(*baseline), picture / 2);
    EXPECT_GE(job->WorkingSet(*progressive), progressive->bandDecodeBytes);
    EXPECT_GE(job->WorkingSet(*png), 2 * picture);
  }
  EXPECT_GE(onJpeg.WorkingSet(*png), picture + background);
  // A PNG background writes PNG results from a whole copy of it.
  EXPECT_GE(onPng.WorkingSet(*baseline), background);
  {
    OutputOptions options = ActiveOutputOptions();
    options.outputFormat = OutputFormat::kPng;
    test::ScopedOutputOptions scoped(options);
    EXPECT_GE(reduce.WorkingSet(*baseline), 2 * picture);  // written as PNG from the whole picture
  }
}

}  // namespace
}  // namespace tessaly
