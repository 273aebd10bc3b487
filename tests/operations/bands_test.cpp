// Resize, file-size, colour, combine, crop and watermark runs decode, operate and encode JPEGs in
// bands of rows; these tests hold the banded files against the whole-picture path (decode,
// operate, encode), and the shrink-on-load option against the exact area average.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/image_file.h"
#include "imaging/jpeg_bands.h"
#include "imaging/memory_budget.h"
#include "operations/colour.h"
#include "operations/combine.h"
#include "operations/crop.h"
#include "operations/filesize.h"
#include "operations/resize.h"
#include "operations/sharpen.h"
#include "operations/watermark.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/kit_image.h"
#include "platform/text_render.h"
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

int FirstBytesOf(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return bytes.empty() ? -1 : bytes[0];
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
    LoadBitmapByExt(source, picture, OutputOptions{});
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
      LoadBitmapByExt(source, picture, OutputOptions{});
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

// A run's memory limit below the decoders' default bound decides by what is held: a JPEG read
// in bands is not refused for the size of a picture it never holds whole, while a whole picture,
// loaded or gathered from the rows, still is.
TEST_F(BandsTest, ASmallMemoryLimitRefusesOnlyWhatIsHeldWhole) {
  WriteTestJpeg(test::MakePhoto(640, 480), Kind::k420, in("photo.jpg"));
  ResizeJob(Percent(50)).HandleFile(in("photo.jpg"), whole());
  {
    DecodeLimitScope limit(640 * 480);  // a third of the decoded picture
    ResizeJob(Percent(50)).HandleFile(in("photo.jpg"), banded());
    Bitmap picture;
    EXPECT_THROW(LoadBitmapByExt(in("photo.jpg"), picture, OutputOptions{}), ImageReadError);
    JpegRowReader reader(in("photo.jpg"));
    reader.Start();
    EXPECT_THROW(ReadJpegRowsInto(reader, picture), ImageReadError);
  }
  EXPECT_EQ(ReadBytes(banded() + "/photo.jpg"), ReadBytes(whole() + "/photo.jpg"));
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
  const auto baseline = ReadPictureHeader(in("baseline.jpg"), OutputOptions{});
  const auto progressive = ReadPictureHeader(in("progressive.jpg"), OutputOptions{});
  const auto png = ReadPictureHeader(in("a.png"), OutputOptions{});
  ASSERT_TRUE(baseline && progressive && png);
  for (const BatchJob* job : std::initializer_list<const BatchJob*>{&resize, &canvas, &filesize}) {
    EXPECT_LT(job->WorkingSet(*baseline), picture / 2);
    EXPECT_GE(job->WorkingSet(*progressive), progressive->bandDecodeBytes);
    EXPECT_GT(progressive->bandDecodeBytes, picture);  // the coefficients of three components
    EXPECT_GE(job->WorkingSet(*png), 2 * picture);
  }
}

// ---- crop ----

// The rectangles of the crop tables, in file pixels of a width × height picture: corners, odd
// offsets on either side of block and 2 × 2 block boundaries, every edge touched, beyond every
// edge, and wholly off the picture.
std::vector<CropRect> CropRects(int width, int height) {
  std::vector<CropRect> rects = {
      {0, 0, width, height},          {0, 0, 1, 1},
      {width - 1, height - 1, 1, 1},  {width - 13, height - 11, 13, 11},
      {width - 1, 0, 1, height},      {0, height - 1, width, 1},
      {0, 5, 7, 9},                   {3, 0, 9, 7},
      {-5, -9, 30, 30},               {width - 10, height - 10, 40, 40},
      {-3, 2, width + 6, 5},          {4, -2, 3, height + 9},
      {width + 3, 5, 10, 10},         {-20, -20, 10, 10},
      {1, 1, width - 2, height - 2},
  };
  for (const int at : {1, 7, 8, 9, 15, 16, 17, 31, 33})
    for (const int size : {1, 17}) rects.push_back({at, (at * 5) % 37, size, size + 3});
  return rects;
}

// The rows a part read delivers hold every wanted pixel exactly as the whole decode has it, for
// every sampling: the skipped rows above, the skipped blocks beside and the smoothed chroma at
// the part's edges leave no trace.
TEST_F(BandsTest, PartRowsAreTheWholeDecodesPixels) {
  for (const std::string& source : Sources()) {
    Bitmap picture;
    LoadBitmapByExt(source, picture, OutputOptions{});
    picture.SetPixelFormat(PixelFormat::pf24bit);
    for (const CropRect& r : CropRects(picture.width(), picture.height())) {
      SCOPED_TRACE(source + " at " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                   std::to_string(r.width) + " x " + std::to_string(r.height));
      const int x0 = std::clamp(r.x, 0, picture.width()), x1 = std::clamp(r.x + r.width, 0, picture.width());
      const int y0 = std::clamp(r.y, 0, picture.height()), y1 = std::clamp(r.y + r.height, 0, picture.height());
      JpegRowReader reader(source);
      const bool started = reader.StartPart(Rect{x0, y0, x1, y1});
      ASSERT_EQ(started, x0 < x1 && y0 < y1);
      if (!started) continue;
      ASSERT_LE(reader.left(), x0);
      ASSERT_LE(reader.top(), y0);
      ASSERT_GE(reader.left() + reader.width(), x1);
      ASSERT_GE(reader.top() + reader.height(), y1);
      std::vector<uint8_t> row(size_t(reader.width()) * 3);
      uint8_t* rows[1] = {row.data()};
      int differing = 0;
      for (int y = reader.top(); y < y1; ++y) {
        reader.ReadRows(rows, 1);
        if (y < y0) continue;
        differing += std::memcmp(row.data() + size_t(x0 - reader.left()) * 3,
                                 picture.ScanLine(y) + size_t(x0) * 3, size_t(x1 - x0) * 3) != 0;
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

CropParams CropAt(const CropRect& r) {
  CropParams p;
  p.cutX = r.x;
  p.cutY = r.y;
  p.cutWidth = r.width;
  p.cutHeight = r.height;
  p.scale = 1.0f;
  return p;
}

// An automatic crop of a JPEG writes, in bands, the file the cut of the whole decoded picture
// gives, byte for byte, for every sampling and every rectangle of the table; the other modes
// (reduce, percentages, a display scale) form their rectangle as before.
TEST_F(BandsTest, CroppedFilesAreTheWholePicturesCuts) {
  for (const std::string& source : Sources()) {
    const std::string name = ExtractFileName(source);
    Bitmap picture;
    LoadBitmapByExt(source, picture, OutputOptions{});
    picture.SetPixelFormat(PixelFormat::pf24bit);
    std::vector<std::pair<CropParams, CropRect>> cases;
    for (const CropRect& r : CropRects(picture.width(), picture.height())) cases.push_back({CropAt(r), r});
    CropParams reduce = CropAt({3, 2, 0, 0});
    reduce.fixedSize = false;
    reduce.widthOff = 5;
    reduce.heightOff = 1;
    cases.push_back({reduce, {3, 2, picture.width() - 5, picture.height() - 1}});
    CropParams percent = CropAt({10, 20, 50, 60});
    percent.percent = true;
    percent.scale = 0.5f;
    const int sw = int(picture.width() * 0.5), sh = int(picture.height() * 0.5);
    cases.push_back({percent, {sw * 10 / 100 * 2, sh * 20 / 100 * 2, sw * 50 / 100 * 2, sh * 60 / 100 * 2}});
    for (const auto& [params, rect] : cases) {
      SCOPED_TRACE(source + " at " + std::to_string(rect.x) + "," + std::to_string(rect.y) + " " +
                   std::to_string(rect.width) + " x " + std::to_string(rect.height));
      std::filesystem::remove(banded() + "/" + name);
      CropJob job(params);
      job.HandleFile(source, banded());
      if (rect.width <= 0 || rect.height <= 0) {
        EXPECT_FALSE(std::filesystem::exists(banded() + "/" + name));
        continue;
      }
      SaveBitmapByExt(CutBitmap(picture, rect), ".jpg", whole() + "/" + name);
      EXPECT_EQ(ReadBytes(banded() + "/" + name), ReadBytes(whole() + "/" + name));
    }
  }
}

// One crop job keeps its rows from one file to the next: going through every source and back, each
// file is still the cut of its own whole picture, with nothing left over from a wider, narrower
// or differently placed file before it.
TEST_F(BandsTest, ACropJobCuttingFileAfterFileWritesEachFilesOwnCut) {
  std::vector<std::string> sources = Sources();
  const std::vector<std::string> forward = sources;
  sources.insert(sources.end(), forward.rbegin(), forward.rend());
  const CropRect rects[] = {{1, 1, 17, 9}, {-3, 2, 45, 30}, {5, -4, 9, 70}, {30, 0, 8, 8}};
  for (const CropRect& rect : rects) {
    CropJob job(CropAt(rect));
    for (const std::string& source : sources) {
      SCOPED_TRACE(source + " at " + std::to_string(rect.x) + "," + std::to_string(rect.y));
      const std::string name = ExtractFileName(source);
      std::filesystem::remove(banded() + "/" + name);
      job.HandleFile(source, banded());
      Bitmap picture;
      LoadBitmapByExt(source, picture, OutputOptions{});
      picture.SetPixelFormat(PixelFormat::pf24bit);
      SaveBitmapByExt(CutBitmap(picture, rect), ".jpg", whole() + "/" + name);
      EXPECT_EQ(ReadBytes(banded() + "/" + name), ReadBytes(whole() + "/" + name));
    }
  }
}

// The crop decodes the rows its rectangle needs and a margin of one block row below, and reads
// no further: a file damaged below that is cut from its intact rows (the pixels are the file's
// own), a file damaged within them fails as its decode does and writes nothing.
TEST_F(BandsTest, ACropReadsTheFileAsFarAsItsRectangleNeeds) {
  const Bitmap photo = test::MakePhoto(96, 640);
  WriteTestJpeg(photo, Kind::k420, in("tall.jpg"));
  std::vector<uint8_t> bytes = ReadBytes(in("tall.jpg"));
  bytes.resize(bytes.size() / 2);  // about row 320 onward is gone
  WriteFileAtomic(in("cut.jpg"), bytes);
  Bitmap intact;
  LoadBitmapByExt(in("tall.jpg"), intact, OutputOptions{});
  const CropRect above{5, 30, 50, 200};
  CropJob top(CropAt(above));
  top.HandleFile(in("cut.jpg"), banded());
  SaveBitmapByExt(CutBitmap(intact, above), ".jpg", whole() + "/cut.jpg");
  EXPECT_EQ(ReadBytes(banded() + "/cut.jpg"), ReadBytes(whole() + "/cut.jpg"));
  std::filesystem::remove(banded() + "/cut.jpg");
  for (const CropRect& damaged : {CropRect{5, 400, 50, 100}, CropRect{0, 560, 96, 80}}) {
    CropJob job(CropAt(damaged));
    EXPECT_THROW(job.HandleFile(in("cut.jpg"), banded()), ImageReadError);
  }
  WriteTestJpeg(photo, Kind::kProgressive, in("progressive.jpg"));
  bytes = ReadBytes(in("progressive.jpg"));
  bytes.resize(bytes.size() / 2);  // the later scans refine every row
  WriteFileAtomic(in("progressive.jpg"), bytes);
  EXPECT_THROW(top.HandleFile(in("progressive.jpg"), banded()), ImageReadError);
  test::WriteTextFile(in("bad.jpg"), "not a picture");
  EXPECT_THROW(top.HandleFile(in("bad.jpg"), banded()), ImageReadError);
  EXPECT_TRUE(std::filesystem::is_empty(banded()));
}

// ---- watermark ----

// The watermarks of the table: texts (one larger than the small pictures) and pictures opaque,
// with graded alpha (larger than the small pictures), with a transparent colour and in a palette.
std::vector<WatermarkParams> Watermarks(const test::TempDir& dir) {
  std::vector<WatermarkParams> marks;
  WatermarkParams text;
  text.kind = kWatermarkText;
  text.text = "Wg";
  text.font = MakeFontDescription("DejaVu Sans", 9.75, false, false, /*underline=*/true);
  marks.push_back(text);
  text.text = "Tessaly \xC3\xA9t\xC3\xA9";
  text.font = MakeFontDescription("DejaVu Serif", 30, true, true);
  text.color = RGB(200, 40, 10);
  marks.push_back(text);

  WatermarkParams picture;
  picture.kind = kWatermarkPicture;
  KitImage opaque = KitImage::Create(7, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) opaque.Row(y)[3 * x + (x + y) % 3] = uint8_t(40 * x);
  picture.picturePath = dir.file("opaque.png");
  EXPECT_TRUE(opaque.Save(picture.picturePath, kKitPng));
  marks.push_back(picture);
  KitImage graded = KitImage::Create(45, 30);
  graded.AddAlpha();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 45; ++x) {
      graded.Row(y)[3 * x] = uint8_t(5 * x);
      graded.AlphaRow(y)[x] = uint8_t((x * 11 + y * 7) % 256);
    }
  picture.picturePath = dir.file("graded.png");
  EXPECT_TRUE(graded.Save(picture.picturePath, kKitPng));
  marks.push_back(picture);
  KitImage keyed = KitImage::Create(9, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 9; ++x) keyed.Row(y)[3 * x + 1] = (x + y) % 2 ? 255 : 0;  // green: the key
  keyed.transparent = true;
  keyed.transparentColor = RGB(0, 255, 0);
  picture.picturePath = dir.file("keyed.png");
  EXPECT_TRUE(keyed.Save(picture.picturePath, kKitPng));
  marks.push_back(picture);
  Bitmap palette = test::MakePattern(11, 8);
  palette.SetPixelFormat(PixelFormat::pf8bit);
  picture.picturePath = dir.file("palette.bmp");
  SaveBitmapByExt(palette, ".bmp", picture.picturePath);
  marks.push_back(picture);
  return marks;
}

// A JPEG watermarked in bands is the file the whole picture gives (loaded, drawn on, saved), byte
// for byte, for every sampling, watermark, position and margin of the table: watermarks inside,
// across band boundaries, cut by every edge, larger than the picture and wholly off it. Grey files
// are drawn on their palette picture as before.
TEST_F(BandsTest, WatermarkedFilesAreTheWholePicturesFiles) {
  // Every kind on a picture of five bands and a picture of two; the larger pictures add nothing.
  std::vector<std::string> sources;
  for (const std::string& source : Sources()) {
    const std::string name = ExtractFileName(source);
    if (name.rfind("101x75-", 0) == 0 || name == "37x23-0.jpg" || name == "37x23-2.jpg") {
      sources.push_back(source);
    }
  }
  ASSERT_EQ(sources.size(), std::size(kKinds) + 2);
  const struct { int x, y; } margins[] = {{10, 10}, {0, 0}, {-6, -4}, {5000, 5000}};
  for (WatermarkParams params : Watermarks(dir)) {
    for (int position = kPosBottomRight; position <= kPosMiddle; ++position) {
      for (const auto& margin : margins) {
        params.position = position;
        params.marginX = margin.x;
        params.marginY = margin.y;
        WatermarkJob job(params);
        job.Prepare();
        const PreparedWatermark watermark(params, OutputOptions{});
        for (const std::string& source : sources) {
          SCOPED_TRACE(source + " " + params.text + params.picturePath + " at " + std::to_string(position) +
                       " margins " + std::to_string(margin.x) + "," + std::to_string(margin.y));
          const std::string name = ExtractFileName(source);
          job.HandleFile(source, banded());
          KitImage picture;
          ASSERT_TRUE(LoadKitPicture(source, kKitJpeg, picture, OutputOptions{}));
          watermark.ApplyTo(picture);
          ASSERT_TRUE(SaveKitPicture(picture, whole() + "/" + name, kKitJpeg, source, OutputOptions{}));
          EXPECT_EQ(ReadBytes(banded() + "/" + name), ReadBytes(whole() + "/" + name));
        }
      }
    }
  }
}

// A JPEG that does not decode half-way is not written and the run goes on, as when it is loaded
// whole; a file named .jpg holding another format is watermarked in its own pixels.
TEST_F(BandsTest, AWatermarkedFileThatDoesNotDecodeIsNotWritten) {
  std::vector<uint8_t> truncated = EncodeJpeg(test::MakePhoto(64, 200));
  truncated.resize(truncated.size() / 2);
  WriteFileAtomic(in("cut.jpg"), truncated);
  SaveBitmapByExt(test::MakePhoto(40, 30), ".png", in("png.jpg"));
  WatermarkParams params;
  params.text = "Wg";
  params.font = MakeFontDescription("DejaVu Sans", 9.75);
  WatermarkJob job(params);
  job.Prepare();
  EXPECT_NO_THROW(job.HandleFile(in("cut.jpg"), banded()));
  EXPECT_FALSE(std::filesystem::exists(banded() + "/cut.jpg"));
  KitImage whole;
  EXPECT_FALSE(whole.Load(in("cut.jpg"), kKitJpeg));
  EXPECT_EQ(job.quietSkip(), "not written: " + whole.loadError());
  job.ClearQuietSkip();
  job.HandleFile(in("png.jpg"), banded());
  EXPECT_TRUE(job.quietSkip().empty());
  EXPECT_EQ(FirstBytesOf(banded() + "/png.jpg"), 0xFF);  // written as its name says
}

// Crop and watermark reserve a band for a JPEG they write in bands; a progressive file still
// the coefficients, and the files they handle whole (another format, a grey JPEG drawn on as a
// palette picture, a crop confirmed file by file) the pictures.
TEST_F(BandsTest, TheMemoryEstimateOfABandedCropOrWatermarkIsItsBand) {
  WriteTestJpeg(test::MakePhoto(640, 480), Kind::k420, in("baseline.jpg"));
  WriteTestJpeg(test::MakePhoto(640, 480), Kind::kProgressive, in("progressive.jpg"));
  WriteTestJpeg(test::MakePhoto(640, 480), Kind::kGrey, in("grey.jpg"));
  SaveBitmapByExt(test::MakePhoto(640, 480), ".png", in("a.png"));
  const uint64_t picture = 640 * 480 * 3;
  const auto baseline = ReadPictureHeader(in("baseline.jpg"), OutputOptions{});
  const auto progressive = ReadPictureHeader(in("progressive.jpg"), OutputOptions{});
  const auto grey = ReadPictureHeader(in("grey.jpg"), OutputOptions{});
  const auto png = ReadPictureHeader(in("a.png"), OutputOptions{});
  ASSERT_TRUE(baseline && progressive && grey && png);
  CropJob crop(CropAt({10, 10, 600, 400}));
  CropJob wide(CropAt({-1000, 0, 3000, 10}));  // a cut far wider than the picture
  WatermarkParams text;
  text.text = "Wg";
  WatermarkJob watermark(text);
  for (const BatchJob* job : std::initializer_list<const BatchJob*>{&crop, &watermark}) {
    EXPECT_LT(job->WorkingSet(*baseline), picture / 2);
    EXPECT_GE(job->WorkingSet(*progressive), progressive->bandDecodeBytes);
    EXPECT_GE(job->WorkingSet(*png), 2 * picture);
  }
  EXPECT_GT(wide.WorkingSet(*baseline), crop.WorkingSet(*baseline));
  EXPECT_LT(wide.WorkingSet(*baseline), 2 * picture);
  EXPECT_GE(watermark.WorkingSet(*grey), grey->decodeBytes + 2 * picture);
  EXPECT_LT(crop.WorkingSet(*grey), picture / 2);
  CropParams confirmed = CropAt({10, 10, 600, 400});
  confirmed.confirm = [](const CropConfirmRequest& r) { return CropConfirmAnswer{r.rect.x, r.rect.y, "a.jpg"}; };
  EXPECT_GE(CropJob(confirmed).WorkingSet(*baseline), 2 * picture);
  OutputOptions pngOutput;
  pngOutput.outputFormat = OutputFormat::kPng;
  crop.SetOutputOptions(pngOutput);
  watermark.SetOutputOptions(pngOutput);
  EXPECT_GE(crop.WorkingSet(*baseline), 2 * picture);
  EXPECT_GE(watermark.WorkingSet(*baseline), 2 * picture);
}

// A photo's tags go into the cut and the watermarked file as the whole path writes them, and a
// name clash keeps the file already there.
TEST_F(BandsTest, BandedFilesCarryThePhotoDataAndKeepClashingNames) {
  const std::string source = in("tagged.jpg");
  WriteTestJpeg(test::MakePhoto(101, 75), Kind::k420, source);
  test::PhotoTagsSpec tags;
  tags.dateTaken = "2024:05:06 07:08:09";
  tags.pixelDimensions = true;
  tags.xmpTitle = "Harbour";
  test::WritePhotoTags(source, tags);
  Bitmap picture;
  LoadBitmapByExt(source, picture, OutputOptions{});
  const CropRect rect{9, 17, 40, 30};
  CropJob crop(CropAt(rect));
  crop.HandleFile(source, banded());
  SaveBitmapByExt(CutBitmap(picture, rect), ".jpg", whole() + "/tagged.jpg", source, OutputOptions{});
  EXPECT_EQ(ReadBytes(banded() + "/tagged.jpg"), ReadBytes(whole() + "/tagged.jpg"));
  EXPECT_EQ(test::ReadPhotoTags(banded() + "/tagged.jpg").xmpTitle, "Harbour");

  WatermarkParams params;
  params.text = "Wg";
  params.font = MakeFontDescription("DejaVu Sans", 9.75);
  WatermarkJob watermark(params);
  watermark.HandleFile(source, dir.path());  // into a folder of its own
  KitImage kit;
  ASSERT_TRUE(LoadKitPicture(source, kKitJpeg, kit, OutputOptions{}));
  PreparedWatermark(params, OutputOptions{}).ApplyTo(kit);
  ASSERT_TRUE(SaveKitPicture(kit, whole() + "/tagged.jpg", kKitJpeg, source, OutputOptions{}));
  EXPECT_EQ(ReadBytes(dir.path() + "/tagged.jpg"), ReadBytes(whole() + "/tagged.jpg"));

  OutputOptions keep;
  keep.nameClash = NameClash::kSkip;
  watermark.SetOutputOptions(keep);
  const std::vector<uint8_t> before = ReadBytes(banded() + "/tagged.jpg");
  test::WithOutput(CropJob(CropAt({0, 0, 5, 5})), keep).HandleFile(source, banded());
  watermark.HandleFile(source, banded());
  EXPECT_EQ(ReadBytes(banded() + "/tagged.jpg"), before);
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
      LoadBitmapByExt(whole() + "/" + name, a, OutputOptions{});
      LoadBitmapByExt(banded() + "/" + name, b, OutputOptions{});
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
    LoadBitmapByExt(source, picture, OutputOptions{});
    ColourParams params;
    params.mode = c.mode;
    params.depthIndex = c.depthIndex;
    params.from = c.fromPicture ? PixelColor(picture, 0, 0) : c.from;
    params.to = c.fromPicture && c.to == 0 ? params.from : c.to;
    ColourJob job(params);
    const std::string name = ExtractFileName(source);
    job.HandleFile(source, banded());
    ApplyColour(picture, c.mode, params);
    SaveBitmapByExt(picture, ".jpg", whole() + "/" + name, source, OutputOptions{});
    EXPECT_EQ(ReadBytes(banded() + "/" + name), ReadBytes(whole() + "/" + name));
  }
}

INSTANTIATE_TEST_SUITE_P(Bands, BandedColourTest, testing::ValuesIn(kColourCases),
                         [](const testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

// Sharpened JPEGs, grey ones and every sampling among them, with the rows of a kernel that
// reaches across several bands and one that reaches past the picture.
TEST_F(BandsTest, SharpenedFilesAreTheWholePicturesFiles) {
  for (const SharpenParams& params : {SharpenParams{100, 10, 0}, SharpenParams{250, 70, 4},
                                      SharpenParams{60, 3, 0}}) {
    SharpenJob job(params);
    for (const std::string& source : Sources()) {
      SCOPED_TRACE(source + " radius " + std::to_string(params.radius));
      const std::string name = ExtractFileName(source);
      job.HandleFile(source, banded());
      Bitmap picture;
      LoadBitmapByExt(source, picture, OutputOptions{});
      if (picture.empty()) {
        EXPECT_FALSE(std::filesystem::exists(banded() + "/" + name));
        continue;
      }
      SharpenBitmap(picture, params);
      SaveBitmapByExt(picture, ".jpg", whole() + "/" + name, source, OutputOptions{});
      EXPECT_EQ(ReadBytes(banded() + "/" + name), ReadBytes(whole() + "/" + name));
    }
  }
}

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
      ASSERT_TRUE(LoadKitByExt(back, backImage, OutputOptions{}));
      for (const std::string& source : sources) {
        SCOPED_TRACE(source + " on " + back + " at " + std::to_string(place.x) + ", " +
                     std::to_string(place.y));
        const std::string name = ExtractFileName(source);
        job.ClearQuietSkip();
        job.HandleFile(source, banded());
        KitImage result = backImage, picture;
        const bool loaded = LoadKitByExt(source, picture, OutputOptions{});
        EXPECT_EQ(job.quietSkip().empty(), loaded);
        if (loaded) CombineOnto(result, picture, place.x, place.y);
        ASSERT_TRUE(SaveKitPicture(result, whole() + "/" + name, kKitJpeg, source, OutputOptions{}));
        EXPECT_EQ(ReadBytes(banded() + "/" + name), ReadBytes(whole() + "/" + name));
      }
    }
  }
}

// The colour and combine runs reserve a band for a JPEG written as JPEG; a progressive file
// still reserves its coefficients, other formats their pictures (for combine, with the copy of
// the background each result starts from).
TEST_F(BandsTest, TheColourAndCombineEstimatesOfAJpegAreItsBand) {
  WriteTestJpeg(test::MakePhoto(1600, 1200), Kind::k420, in("baseline.jpg"));
  WriteTestJpeg(test::MakePhoto(1600, 1200), Kind::kProgressive, in("progressive.jpg"));
  SaveBitmapByExt(test::MakePhoto(1600, 1200), ".png", in("a.png"));
  WriteTestJpeg(test::MakePattern(1000, 800), Kind::k420, in("background.jpg"));
  SaveBitmapByExt(test::MakePattern(1000, 800), ".png", in("background.png"));
  const uint64_t picture = 1600 * 1200 * 3, background = 1000 * 800 * 3;
  ColourParams depth;
  depth.depthIndex = 2;
  ColourParams replace;
  replace.mode = ColourMode::kReplace;
  ColourJob reduce(depth), replaceJob(replace);
  CombineJob onJpeg({in("background.jpg"), 10, 10}), onPng({in("background.png"), 10, 10});
  onJpeg.Prepare();
  onPng.Prepare();
  const auto baseline = ReadPictureHeader(in("baseline.jpg"), OutputOptions{});
  const auto progressive = ReadPictureHeader(in("progressive.jpg"), OutputOptions{});
  const auto png = ReadPictureHeader(in("a.png"), OutputOptions{});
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
    OutputOptions options;
    options.outputFormat = OutputFormat::kPng;
    reduce.SetOutputOptions(options);
    EXPECT_GE(reduce.WorkingSet(*baseline), 2 * picture);  // written as PNG from the whole picture
  }
}

}  // namespace
}  // namespace tessaly
