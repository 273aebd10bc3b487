// The output option that keeps the source's layout, beyond transparency: a grey JPEG stays one
// grey component and a colour JPEG keeps its chroma subsampling through every tab that writes a
// JPEG, whole or in bands; off, every JPEG is written as it always was (colour, 4:2:0).
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/image_file.h"
#include "operations/colour.h"
#include "operations/crop.h"
#include "operations/filesize.h"
#include "operations/resize.h"
#include "operations/rotate.h"
#include "operations/sharpen.h"
#include "operations/straighten.h"
#include "operations/watermark.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

// A 40 × 24 picture of soft colours (grey ones for a grey source), written with `layout`.
void WriteJpegSource(const std::string& path, const JpegLayout& layout) {
  Bitmap picture;
  picture.SetSize(40, 24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint8_t v = uint8_t(40 + 4 * x + 2 * y);
      SetPixelColor(picture, x, y, layout.grey ? RGB(v, v, v) : RGB(v, uint8_t(200 - 3 * y), uint8_t(90 + x)));
    }
  JpegHeaderData header;
  header.layout = layout;
  WriteFileAtomic(path, EncodeJpeg(picture, 90, &header));
}

JpegLayout Layout(bool grey, int across, int down) { return JpegLayout{grey, across, down}; }

std::string Describe(const JpegLayout& l) {
  return l.grey ? "grey" : std::to_string(l.lumaAcross) + "x" + std::to_string(l.lumaDown);
}

// One run of a tab on `source` into `folder` under `options`, the result written as a JPEG.
using Tab = std::function<void(const std::string& source, const std::string& folder,
                               const OutputOptions& options)>;

struct NamedTab {
  const char* name;
  Tab run;
  bool addsColour;  // the tab's rows may hold colour a grey source lacks
};

std::vector<NamedTab> JpegTabs() {
  std::vector<NamedTab> tabs;
  tabs.push_back({"rotate", [](const std::string& s, const std::string& f, const OutputOptions& o) {
                    RotateParams p;
                    p.index = kTurnRight;
                    test::WithOutput(RotateJob(p), o).HandleFile(s, f);
                  }, false});
  tabs.push_back({"straighten", [](const std::string& s, const std::string& f, const OutputOptions& o) {
                    RotateParams p;
                    p.index = kTurnHalf;
                    test::WithOutput(StraightenJob(p), o).HandleFile(s, f);
                  }, false});
  tabs.push_back({"crop", [](const std::string& s, const std::string& f, const OutputOptions& o) {
                    CropParams p;
                    p.fixedSize = true;
                    p.cutX = 3, p.cutY = 5, p.cutWidth = 20, p.cutHeight = 12;
                    p.scale = 1;
                    test::WithOutput(CropJob(p), o).HandleFile(s, f);
                  }, false});
  tabs.push_back({"resize", [](const std::string& s, const std::string& f, const OutputOptions& o) {
                    ResizeParams p;
                    p.usePercent = true;
                    p.percent = 50;
                    test::WithOutput(ResizeJob(p), o).HandleFile(s, f);
                  }, false});
  tabs.push_back({"sharpen", [](const std::string& s, const std::string& f, const OutputOptions& o) {
                    test::WithOutput(SharpenJob(SharpenParams{}), o).HandleFile(s, f);
                  }, false});
  tabs.push_back({"file size", [](const std::string& s, const std::string& f, const OutputOptions& o) {
                    FileSizeParams p;
                    p.quality = 70;
                    test::WithOutput(FileSizeJob(p), o).HandleFile(s, f);
                  }, false});
  tabs.push_back({"colour", [](const std::string& s, const std::string& f, const OutputOptions& o) {
                    ColourParams p;
                    p.mode = ColourMode::kReplace;
                    p.from = RGB(1, 2, 3), p.to = RGB(200, 0, 0);
                    test::WithOutput(ColourJob(p), o).HandleFile(s, f);
                  }, true});
  tabs.push_back({"watermark", [](const std::string& s, const std::string& f, const OutputOptions& o) {
                    WatermarkParams p;
                    p.text = "Ab";
                    p.color = RGB(200, 0, 0);
                    p.font = MakeFontDescription("DejaVu Sans", 8, false, false, false);
                    p.marginX = 1, p.marginY = 1;
                    test::WithOutput(WatermarkJob(p), o).HandleFile(s, f);
                  }, false});  // a grey JPEG is drawn on as a grey palette picture, in greys
  return tabs;
}

std::string OnlyFileIn(const std::string& folder) {
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) found = entry.path().string();
  return found;
}

TEST(KeepLayout, JpegResultsKeepTheSourcesGreyAndChromaSubsampling) {
  test::TempDir dir;
  const JpegLayout sources[] = {Layout(true, 2, 2), Layout(false, 1, 1), Layout(false, 2, 1),
                                Layout(false, 2, 2), Layout(false, 1, 2), Layout(false, 4, 1)};
  for (const bool on : {true, false}) {
    OutputOptions options;
    options.keepLayout = on;
    for (const JpegLayout& layout : sources) {
      const std::string source = dir.file("photo.jpg");
      WriteJpegSource(source, layout);
      ASSERT_EQ(ReadJpegFileHeader(source).layout, layout) << Describe(layout);
      for (const NamedTab& tab : JpegTabs()) {
        SCOPED_TRACE(std::string(tab.name) + " of " + Describe(layout) + (on ? " on" : " off"));
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directory(dir.file("out"));
        tab.run(source, dir.file("out"), options);
        const std::string result = OnlyFileIn(dir.file("out"));
        ASSERT_FALSE(result.empty());
        JpegLayout expected;  // off: colour 4:2:0, as every JPEG was written
        if (on) {
          expected = layout;
          if (tab.addsColour) expected.grey = false;
        }
        EXPECT_EQ(Describe(ReadJpegFileHeader(result).layout), Describe(expected));
      }
    }
  }
}

// The whole-picture writer keeps a grey source grey only while every pixel is grey: a coloured
// pixel anywhere gives a colour file, so nothing a tab drew is lost.
TEST(KeepLayout, AGreyJpegWrittenWholeTurnsColourOnlyForColouredPixels) {
  test::TempDir dir;
  const std::string source = dir.file("grey.jpg");
  WriteJpegSource(source, Layout(true, 2, 2));
  OutputOptions options;
  options.keepLayout = true;
  Bitmap picture;
  LoadBitmapByExt(source, picture, options);
  picture.SetPixelFormat(PixelFormat::pf24bit);
  SaveJpegFrom(picture, dir.file("grey-out.jpg"), 90, source, options);
  EXPECT_TRUE(ReadJpegFileHeader(dir.file("grey-out.jpg")).layout.grey);
  Bitmap back;
  ReadJpegFile(dir.file("grey-out.jpg"), back);
  EXPECT_EQ(back.format(), PixelFormat::pf8bit);  // decoded as grey, close to the source
  EXPECT_NEAR(RedOf(PixelColor(back, 10, 10)), RedOf(PixelColor(picture, 10, 10)), 3);
  SetPixelColor(picture, 39, 23, RGB(255, 0, 0));
  SaveJpegFrom(picture, dir.file("red-out.jpg"), 90, source, options);
  EXPECT_FALSE(ReadJpegFileHeader(dir.file("red-out.jpg")).layout.grey);
}

}  // namespace
}  // namespace tessaly
