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
#include "platform/bmp_codec.h"
#include "platform/deep_picture.h"
#include "platform/jpeg_codec.h"
#include "platform/png_codec.h"
#include "platform/tiff_codec.h"
#include "platform/webp_codec.h"
#include "support/colour_fixtures.h"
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


// A 3 × 2 picture of 16-bit samples whose low bytes differ from their high ones; its last pixel's
// round to other 8-bit values than their high bytes (0x12FF rounds to 19, its high byte is 18).
// Grey or colour, with a clear pixel when it has alpha.
DeepPicture DeepSource(bool grey, bool alpha) {
  DeepPicture p;
  p.width = 3, p.height = 2, p.grey = grey, p.alpha = alpha;
  for (int i = 0; i < 6; ++i) {
    const uint16_t r = uint16_t(0x12FF + 0x2000 * i);
    const uint16_t g = grey ? r : uint16_t(0xF0F0 - 0x1111 * i);
    const uint16_t b = grey ? r : uint16_t(0x0180 + 0x0101 * i);
    const uint16_t a = alpha && i == 0 ? 0 : alpha && i == 1 ? 0x8000 : 0xFFFF;
    if (i == 5) {  // opaque: rounded 19, 53, 87; high bytes 18, 52, 86
      p.rgba.insert(p.rgba.end(), {0x12FF, grey ? uint16_t(0x12FF) : uint16_t(0x34FF), grey ? uint16_t(0x12FF) : uint16_t(0x56FF), a});
      continue;
    }
    p.rgba.insert(p.rgba.end(), {r, g, b, a});
  }
  return p;
}

const uint16_t* DeepAt(const DeepPicture& p, int x, int y) {
  return p.rgba.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 4;
}

void RunIn(test::TempDir& dir, const std::function<void(const std::string&)>& run) {
  std::filesystem::remove_all(dir.file("out"));
  std::filesystem::create_directory(dir.file("out"));
  run(dir.file("out"));
}

// The exact operations move 16-bit samples without changing one, in the source's grey or colour
// layout and alpha, into PNG and TIFF; every other format gets them rounded, and the tabs that
// work in 8 bits round them too; off, every sample keeps its high byte as it always did.
TEST(KeepLayout, SixteenBitPicturesKeepEverySampleThroughTurnsFlipsAndCuts) {
  test::TempDir dir;
  for (const char* from : {".png", ".tif"}) {
    for (const bool grey : {false, true}) {
      for (const bool alpha : {false, true}) {
        const DeepPicture deep = DeepSource(grey, alpha);
        const std::string source = dir.file(std::string("deep") + from);
        WriteFileAtomic(source, std::string(from) == ".png" ? EncodePngDeep(deep) : EncodeTiffDeep(deep));
        for (const OutputFormat to : {OutputFormat::kSame, OutputFormat::kPng, OutputFormat::kTiff}) {
          OutputOptions options;
          options.keepLayout = true;
          options.outputFormat = to;
          SCOPED_TRACE(std::string(from) + (grey ? " grey" : " colour") + (alpha ? " alpha" : "") +
                       " into " + OutputExt(source, options));
          // Index, the sample read at output (0, 0), the output's size.
          struct Turn { int index; int x, y, width, height; };
          for (const Turn turn : {Turn{kTurnRight, 0, 1, 2, 3}, Turn{kTurnHalf, 2, 1, 3, 2},
                                  Turn{kFlipVertical, 0, 1, 3, 2}}) {
            RunIn(dir, [&](const std::string& out) {
              RotateParams p;
              p.index = turn.index;
              test::WithOutput(RotateJob(p), options).HandleFile(source, out);
            });
            DeepPicture back;
            ASSERT_TRUE(LoadDeepByExt(OutputPath(dir.file("out"), source, options), back, OutputOptions{})) << turn.index;
            ASSERT_EQ(back.width, turn.width);
            ASSERT_EQ(back.height, turn.height);
            EXPECT_EQ(back.grey, grey);
            EXPECT_EQ(back.alpha, alpha);
            for (int c = 0; c < 4; ++c) EXPECT_EQ(DeepAt(back, 0, 0)[c], DeepAt(deep, turn.x, turn.y)[c]) << c;
          }
          // Straighten writes the same exact turns.
          RunIn(dir, [&](const std::string& out) {
            RotateParams p;
            p.index = kFlipHorizontal;
            test::WithOutput(StraightenJob(p), options).HandleFile(source, out);
          });
          DeepPicture mirrored;
          ASSERT_TRUE(LoadDeepByExt(OutputPath(dir.file("out"), source, options), mirrored, OutputOptions{}));
          EXPECT_EQ(DeepAt(mirrored, 0, 1)[0], DeepAt(deep, 2, 1)[0]);
          // A cut reaching past the picture: white and opaque there.
          RunIn(dir, [&](const std::string& out) {
            CropParams p;
            p.fixedSize = true;
            p.cutX = 1, p.cutY = 1, p.cutWidth = 3, p.cutHeight = 1;
            p.scale = 1;
            test::WithOutput(CropJob(p), options).HandleFile(source, out);
          });
          DeepPicture cut;
          ASSERT_TRUE(LoadDeepByExt(dir.file("out/" + OutputFileName(source, options)), cut, OutputOptions{}));
          ASSERT_EQ(cut.width, 3);
          EXPECT_EQ(DeepAt(cut, 0, 0)[1], DeepAt(deep, 1, 1)[1]);
          EXPECT_EQ(DeepAt(cut, 2, 0)[0], 0xFFFF);
          EXPECT_EQ(DeepAt(cut, 2, 0)[3], 0xFFFF);
        }
      }
    }
  }
}

TEST(KeepLayout, SixteenBitSamplesAreRoundedWhereTheResultHoldsEight) {
  test::TempDir dir;
  const DeepPicture deep = DeepSource(false, true);
  for (const char* from : {".png", ".tif"}) {
    const std::string source = dir.file(std::string("deep") + from);
    WriteFileAtomic(source, std::string(from) == ".png" ? EncodePngDeep(deep) : EncodeTiffDeep(deep));
    for (const bool on : {true, false}) {
      OutputOptions options;
      options.keepLayout = on;
      options.outputFormat = OutputFormat::kWebp;  // 8 bits a sample, lossless from these sources
      SCOPED_TRACE(std::string(from) + (on ? " on" : " off"));
      // The pixel (2, 1) of the source: opaque, 0x12FF, 0x34FF, 0x56FF.
      const uint16_t* p = DeepAt(deep, 2, 1);
      auto expected = [&](int c) { return on ? RoundSampleTo8(p[c]) : uint8_t(p[c] >> 8); };
      RunIn(dir, [&](const std::string& out) {
        RotateParams turn;
        turn.index = kTurnHalf;
        test::WithOutput(RotateJob(turn), options).HandleFile(source, out);
      });
      Bitmap turned;
      LoadBitmapByExt(OutputPath(dir.file("out"), source, options), turned, OutputOptions{});
      const Color c = PixelColor(turned, 0, 0);
      EXPECT_EQ(RedOf(c), expected(0));
      EXPECT_EQ(GreenOf(c), expected(1));
      EXPECT_EQ(BlueOf(c), expected(2));
      // Twice the size: each pixel a block of its own colour, made in 8 bits.
      RunIn(dir, [&](const std::string& out) {
        ResizeParams twice;
        twice.usePercent = false, twice.useExact = true;
        twice.width = 6, twice.height = 4;
        test::WithOutput(ResizeJob(twice), options).HandleFile(source, out);
      });
      Bitmap large;
      LoadBitmapByExt(OutputPath(dir.file("out"), source, options), large, OutputOptions{});
      EXPECT_EQ(RedOf(PixelColor(large, 5, 3)), expected(0));
      EXPECT_EQ(BlueOf(PixelColor(large, 5, 3)), expected(2));
      // The watermark tab's picture (an empty text draws nothing): loaded by the kit.
      RunIn(dir, [&](const std::string& out) {
        WatermarkParams mark;
        mark.text = "";
        test::WithOutput(WatermarkJob(mark), options).HandleFile(source, out);
      });
      Bitmap marked;
      LoadBitmapByExt(OutputPath(dir.file("out"), source, options), marked, OutputOptions{});
      EXPECT_EQ(RedOf(PixelColor(marked, 2, 1)), expected(0));
      EXPECT_EQ(GreenOf(PixelColor(marked, 2, 1)), expected(1));
    }
  }
}

// A 4 × 2 picture on a palette of five colours (one of them never used), in the palette format
// `format`.
Bitmap PaletteSource(PixelFormat format) {
  Bitmap b;
  b.SetSize(4, 2);
  const Color colours[] = {RGB(30, 144, 255), RGB(200, 30, 40), RGB(10, 120, 20), RGB(250, 250, 0)};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) SetPixelColor(b, x, y, colours[(x + 2 * y) % 4]);
  std::vector<Color> palette(colours, colours + 4);
  palette.push_back(RGB(1, 2, 3));
  b.SetPixelFormat(format, palette);
  return b;
}

bool IsPaletteResult(const std::string& path) {
  const std::string ext = LowerExt(path);
  if (ext == ".png") return ReadPngFile(path, false).colorType == kPngPalette;
  Bitmap b;
  LoadBitmapByExt(path, b, OutputOptions{});
  return HasPalette(b.format());
}

// Palette pictures stay palette pictures, their colours exact, where the operation adds no
// colour: turns, flips, cuts within the picture, a resize whose every colour is in the palette.
// A cut that reaches past the picture (white is no entry) or a resize that mixes colours gives
// a deeper picture, as every palette source gave before (a PNG cut keeps a palette of the colours
// it has).
TEST(KeepLayout, PalettePicturesStayPalettePicturesWhileNoColourIsAdded) {
  test::TempDir dir;
  for (const char* from : {".png", ".bmp", ".tif", ".gif"}) {
    for (const PixelFormat format : {PixelFormat::pf4bit, PixelFormat::pf8bit}) {
      const Bitmap picture = PaletteSource(format);
      const std::string source = dir.file(std::string("logo") + from);
      SaveBitmapByExt(picture, from, source);
      for (const bool on : {true, false}) {
        OutputOptions options;
        options.keepLayout = on;
        SCOPED_TRACE(std::string(from) + " " + std::to_string(int(format)) + (on ? " on" : " off"));
        // GIF results are palette pictures whatever the option.
        const bool gif = std::string(from) == ".gif";
        struct Case {
          const char* name;
          std::function<void(const std::string&)> run;
          bool addsColour;
          int x, y;  // the source pixel at the result's (0, 0)
        };
        const Case cases[] = {
            {"turn", [&](const std::string& out) {
               RotateParams p;
               p.index = kTurnLeft;
               test::WithOutput(RotateJob(p), options).HandleFile(source, out);
             }, false, 3, 0},
            {"flip", [&](const std::string& out) {
               RotateParams p;
               p.index = kFlipHorizontal;
               test::WithOutput(StraightenJob(p), options).HandleFile(source, out);
             }, false, 3, 0},
            {"cut", [&](const std::string& out) {
               CropParams p;
               p.fixedSize = true;
               p.cutX = 1, p.cutY = 0, p.cutWidth = 2, p.cutHeight = 2;
               p.scale = 1;
               test::WithOutput(CropJob(p), options).HandleFile(source, out);
             }, false, 1, 0},
            {"cut past the edge", [&](const std::string& out) {
               CropParams p;
               p.fixedSize = true;
               p.cutX = 2, p.cutY = 0, p.cutWidth = 4, p.cutHeight = 2;
               p.scale = 1;
               test::WithOutput(CropJob(p), options).HandleFile(source, out);
             }, true, 2, 0},
            {"twice the size", [&](const std::string& out) {
               ResizeParams p;
               p.usePercent = false, p.useExact = true;
               p.width = 8, p.height = 4;
               test::WithOutput(ResizeJob(p), options).HandleFile(source, out);
             }, false, 0, 0},
            {"half the size", [&](const std::string& out) {
               ResizeParams p;
               p.usePercent = false, p.useExact = true;
               p.width = 2, p.height = 1;
               test::WithOutput(ResizeJob(p), options).HandleFile(source, out);
             }, true, -1, -1},
        };
        for (const Case& c : cases) {
          SCOPED_TRACE(c.name);
          RunIn(dir, c.run);
          const std::string result = OnlyFileIn(dir.file("out"));
          ASSERT_FALSE(result.empty());
          // A PNG is cut from its R, G, B, A pixels and keeps a palette while they fit one, the
          // white past its edge included.
          const bool pngCut = std::string(from) == ".png" && std::string(c.name).rfind("cut", 0) == 0;
          EXPECT_EQ(IsPaletteResult(result), gif || (on && (!c.addsColour || pngCut)));
          if (c.x >= 0) {
            Bitmap back;
            LoadBitmapByExt(result, back, OutputOptions{});
            EXPECT_EQ(PixelColor(back, 0, 0) & 0xFFFFFF, PixelColor(picture, c.x, c.y) & 0xFFFFFF);
          }
        }
      }
    }
  }
}

// A palette PNG or GIF with a clear entry keeps its transparency and becomes a palette PNG with
// that entry clear, not an R, G, B, A one.
TEST(KeepLayout, APalettePictureWithAClearEntryStaysAPalettePng) {
  test::TempDir dir;
  Bitmap picture = PaletteSource(PixelFormat::pf8bit);
  picture.transparent = true;
  picture.transparentColor = RGB(200, 30, 40);
  for (const char* from : {".png", ".gif"}) {
    const std::string source = dir.file(std::string("keyed") + from);
    SaveBitmapByExt(picture, from, source);
    OutputOptions options;
    options.keepLayout = true;
    options.outputFormat = OutputFormat::kPng;
    SCOPED_TRACE(from);
    RunIn(dir, [&](const std::string& out) {
      RotateParams p;
      p.index = kTurnRight;
      test::WithOutput(RotateJob(p), options).HandleFile(source, out);
    });
    const PngPicture back = ReadPngFile(OutputPath(dir.file("out"), source, options), true);
    EXPECT_EQ(back.colorType, kPngPalette);
    ASSERT_EQ(back.width, 2);
    // Turned clockwise: the result's (1, 0) is the source's (0, 0), (1, 1) the clear (1, 0).
    EXPECT_EQ(back.rgba[4 * 1 + 3], 255);
    EXPECT_EQ(back.rgba[4 * 3 + 3], 0);
    EXPECT_EQ(back.rgba[4 * 1 + 2], 255);  // #1E90FF, exact
  }
}

// A 3 × 2 picture whose left column is clear (white underneath), the rest opaque and of
// distinct colours, in the format its extension names (losslessly).
void WriteClearLogo(const std::string& path) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const bool clear = x == 0;
      rgba.insert(rgba.end(), {uint8_t(clear ? 255 : 30 + 60 * x), uint8_t(clear ? 255 : 144 + 50 * y),
                               uint8_t(255), uint8_t(clear ? 0 : 255)});
    }
  if (LowerExt(path) == ".webp") {
    WriteFileAtomic(path, EncodeWebpRgba(3, 2, rgba.data(), WebpWriteOptions{90, true}));  // exact
  } else {
    SaveRgbaByExt(3, 2, rgba, LowerExt(path), path, "", OutputOptions{});
  }
}

using Rgba = test::RgbaPixels;
Rgba ReadRgba(const std::string& path) { return test::ReadRgbaPixels(path); }

// The colour tab (a replacement, a reduction to 16 or 24 bits) and the straighten tab keep a
// source's transparency into every format that holds it; a reduction to a palette, which holds
// none, and every JPEG are made over white, as everything is with the option off.
TEST(KeepLayout, ColourAndStraightenKeepTransparencyThroughEveryFormatThatHoldsIt) {
  test::TempDir dir;
  for (const bool on : {true, false}) {
    OutputOptions options;
    options.keepLayout = on;
    for (const char* from : {".png", ".webp", ".tif", ".gif"}) {
      const std::string source = dir.file(std::string("logo") + from);
      WriteClearLogo(source);
      for (const OutputFormat to : {OutputFormat::kSame, OutputFormat::kPng, OutputFormat::kWebp,
                                    OutputFormat::kTiff, OutputFormat::kJpeg}) {
        options.outputFormat = to;
        const std::string outExt = OutputExt(source, options);
        const bool jpeg = outExt == ".jpg";
        SCOPED_TRACE(std::string(from) + " to " + outExt + (on ? " on" : " off"));
        // A GIF's clear pixels stay clear through a GIF or PNG result whatever the option.
        const bool gifKey = std::string(from) == ".gif" && (outExt == ".gif" || outExt == ".png");
        struct Case {
          const char* name;
          std::function<void(const std::string&)> run;
          bool keepsAlpha;  // with the option on, into a format that holds alpha
          int clearX, clearY;  // a clear pixel of the result
        };
        const Case cases[] = {
            {"replace", [&](const std::string& out) {
               ColourParams p;
               p.mode = ColourMode::kReplace;
               p.from = RGB(90, 144, 255), p.to = RGB(200, 10, 20);
               test::WithOutput(ColourJob(p), options).HandleFile(source, out);
             }, true, 0, 0},
            {"16 bits", [&](const std::string& out) {
               ColourParams p;
               p.mode = ColourMode::kDepth;
               p.depthIndex = 3;
               test::WithOutput(ColourJob(p), options).HandleFile(source, out);
             }, true, 0, 1},
            {"1 bit", [&](const std::string& out) {
               ColourParams p;
               p.mode = ColourMode::kDepth;
               p.depthIndex = 0;
               test::WithOutput(ColourJob(p), options).HandleFile(source, out);
             }, false, 0, 0},
            {"straighten", [&](const std::string& out) {
               RotateParams p;
               p.index = kTurnRight;
               test::WithOutput(StraightenJob(p), options).HandleFile(source, out);
             }, true, 1, 0},
        };
        for (const Case& c : cases) {
          SCOPED_TRACE(c.name);
          RunIn(dir, c.run);
          const Rgba result = ReadRgba(OutputPath(dir.file("out"), source, options));
          ASSERT_GT(result.width, c.clearX);
          const uint8_t* clear = result.at(c.clearX, c.clearY);
          if (on && !jpeg && c.keepsAlpha) {
            EXPECT_EQ(clear[3], 0);
          } else if (!(gifKey && std::string(c.name) != "1 bit")) {
            EXPECT_EQ(clear[3], 255);
            EXPECT_GE(clear[1], jpeg ? 200 : 250);  // white, never a hidden colour
          }
          // (Off, a GIF's palette picture is replaced on the half-tone palette, as it always was.)
          if (std::string(c.name) == "replace" && !jpeg && (on || std::string(from) != ".gif")) {
            const uint8_t* replaced = result.at(1, 0);  // (90, 144, 255) before
            EXPECT_EQ(replaced[0], 200);
            EXPECT_EQ(replaced[2], 20);
            EXPECT_EQ(replaced[3], 255);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessaly
