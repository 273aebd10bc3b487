// The output option that keeps the source's transparency: the rotate, crop and resize tabs keep
// alpha from every format that holds it into every format that holds it; off, or into JPEG, the
// picture is composited over white as it always was, and a GIF's clear pixels are white too.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "imaging/image_file.h"
#include "operations/crop.h"
#include "operations/recipe_job.h"
#include "operations/resize.h"
#include "operations/rotate.h"
#include "operations/watermark.h"
#include "platform/file_write.h"
#include "platform/gif_codec.h"
#include "platform/png_codec.h"
#include "platform/tiff_codec.h"
#include "platform/webp_codec.h"
#include "support/colour_fixtures.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;

// A 3 × 2 picture whose left column is clear, the rest opaque and of distinct colours (the clear
// pixels hide magenta, as GIF editors often leave them).
Bytes Logo() {
  Bytes rgba;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const bool clear = x == 0;
      rgba.insert(rgba.end(), {uint8_t(clear ? 255 : 30 + 60 * x), uint8_t(clear ? 0 : 144 + 50 * y),
                               uint8_t(clear ? 255 : 255), uint8_t(clear ? 0 : 255)});
    }
  return rgba;
}

void WriteSource(const std::string& path) {
  const Bytes rgba = Logo();
  const std::string ext = LowerExt(path);
  if (ext == ".png") WriteFileAtomic(path, EncodePngRgba(3, 2, rgba.data()));
  if (ext == ".webp") WriteFileAtomic(path, EncodeWebpRgba(3, 2, rgba.data(), WebpWriteOptions{90, true}));
  if (ext == ".tif") WriteFileAtomic(path, EncodeTiffRgba(3, 2, rgba.data()));
  if (ext == ".gif") {
    // A transparent colour of its own, magenta: what a clear pixel must never show.
    Bitmap keyed;
    keyed.SetSize(3, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const uint8_t* p = rgba.data() + (size_t(y) * 3 + size_t(x)) * 4;
        SetPixelColor(keyed, x, y, RGB(p[0], p[1], p[2]));
      }
    std::vector<Color> palette;
    for (int i = 0; i < 6; ++i) palette.push_back(PixelColor(keyed, i % 3, i / 3));
    keyed.SetPixelFormat(PixelFormat::pf8bit, palette);
    keyed.transparent = true;
    keyed.transparentColor = RGB(255, 0, 255);
    SaveBitmapByExt(keyed, ".gif", path);
  }
}

using Pixels = test::RgbaPixels;
Pixels Read(const std::string& path) { return test::ReadRgbaPixels(path); }
const uint8_t* At(const Pixels& p, int x, int y) { return p.at(x, y); }

TEST(KeepLayout, RotateCropAndResizeKeepTransparencyThroughEveryFormatThatHoldsIt) {
  test::TempDir dir;
  const Bytes logo = Logo();
  for (const bool on : {true, false}) {
    OutputOptions options;
    options.keepLayout = on;
    for (const char* from : {".png", ".webp", ".tif", ".gif"}) {
      for (const OutputFormat to : {OutputFormat::kSame, OutputFormat::kPng, OutputFormat::kWebp,
                                    OutputFormat::kTiff, OutputFormat::kJpeg}) {
        options.outputFormat = to;
        const std::string source = dir.file(std::string("logo") + from);
        WriteSource(source);
        const std::string outExt = OutputExt(source, options);
        SCOPED_TRACE(std::string(from) + " to " + outExt + (on ? " on" : " off"));
        // Off, a GIF's transparent colour stays one through the exact turns and cuts where the
        // result holds a transparent colour; elsewhere its clear pixels are white, never the
        // colour they hid.
        const bool keyKept = std::string(from) == ".gif" && (outExt == ".gif" || outExt == ".png");
        const bool keeps = on && outExt != ".jpg";
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directory(dir.file("out"));

        // A quarter turn clockwise: the clear column becomes the top row.
        RotateParams turn;
        turn.index = 1;
        test::WithOutput(RotateJob(turn), options).HandleFile(source, dir.file("out"));
        const Pixels turned = Read(OutputPath(dir.file("out"), source, options));
        ASSERT_EQ(turned.width, 2);
        ASSERT_EQ(turned.height, 3);
        for (int x = 0; x < 2; ++x) {
          const uint8_t* top = At(turned, x, 0);
          if (keeps || keyKept) {
            EXPECT_EQ(top[3], 0) << x;
          } else {  // over white, never the hidden magenta (JPEG blurs the edge beside it)
            EXPECT_GE(top[1], outExt == ".jpg" ? 150 : 240) << x;
          }
          const uint8_t* opaque = At(turned, x, 2);
          EXPECT_EQ(opaque[3], 255);
        }
        if (outExt != ".jpg") {
          // Exact colours where the format keeps them: every source here is lossless.
          const uint8_t* p = At(turned, 1, 2);  // from source (2, 0)
          EXPECT_EQ(p[0], logo[2 * 4 + 0]);
          EXPECT_EQ(p[1], logo[2 * 4 + 1]);
        }

        // The right two columns cut: no transparency is left, and the colours are kept.
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directory(dir.file("out"));
        CropParams cut;
        cut.fixedSize = true;
        cut.cutX = 0, cut.cutY = 0, cut.cutWidth = 2, cut.cutHeight = 2;
        cut.scale = 1;
        test::WithOutput(CropJob(cut), options).HandleFile(source, dir.file("out"));
        const Pixels corner = Read(dir.file("out/" + OutputFileName(source, options)));
        ASSERT_EQ(corner.width, 2);
        // A PNG cut into a PNG always kept its alpha.
        const bool cutKeeps = keeps || keyKept || (std::string(from) == ".png" && outExt == ".png");
        EXPECT_EQ(At(corner, 0, 1)[3], cutKeeps ? 0 : 255);
        if (!cutKeeps) {
          EXPECT_GE(At(corner, 0, 1)[1], outExt == ".jpg" ? 150 : 240);
        }

        // Twice the size: each clear pixel becomes a clear 2 × 2 block, and its hidden colour
        // does not bleed into the opaque pixels beside it.
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directory(dir.file("out"));
        ResizeParams twice;
        twice.usePercent = false, twice.useExact = true;
        twice.width = 6, twice.height = 4;
        test::WithOutput(ResizeJob(twice), options).HandleFile(source, dir.file("out"));
        const Pixels large = Read(OutputPath(dir.file("out"), source, options));
        ASSERT_EQ(large.width, 6);
        ASSERT_EQ(large.height, 4);
        for (int y = 0; y < 4; ++y) {
          for (int x = 0; x < 2; ++x) {
            if (keeps) {
              EXPECT_EQ(At(large, x, y)[3], 0) << x << "," << y;
            } else {
              EXPECT_EQ(At(large, x, y)[3], 255) << x << "," << y;
              EXPECT_GE(At(large, x, y)[1], outExt == ".jpg" ? 150 : 240) << x << "," << y;
            }
          }
          EXPECT_EQ(At(large, 5, y)[3], 255) << y;
          if (outExt != ".jpg") {
            // The column beside the clear one is averaged with clear pixels only by their alpha.
            EXPECT_EQ(At(large, 2, y)[0], logo[1 * 4 + 0]) << y;
            EXPECT_EQ(At(large, 5, y)[0], logo[2 * 4 + 0]) << y;
          }
        }

        // A watermark of no text leaves every pixel: what is written is the format's matter.
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directory(dir.file("out"));
        WatermarkParams mark;
        mark.text = "";
        test::WithOutput(WatermarkJob(mark), options).HandleFile(source, dir.file("out"));
        const Pixels marked = Read(OutputPath(dir.file("out"), source, options));
        ASSERT_EQ(marked.width, 3);
        for (int y = 0; y < 2; ++y) {
          const uint8_t* clear = At(marked, 0, y);
          if (keeps) {
            EXPECT_EQ(clear[3], 0) << y;
          } else if (clear[3] != 0) {  // off, a format that holds alpha may still keep it
            EXPECT_GE(clear[1], outExt == ".jpg" ? 150 : 240) << y;
          }
          EXPECT_EQ(At(marked, 2, y)[3], 255) << y;
        }
      }
    }
  }
}

// A recipe of several steps keeps the alpha each step keeps alone: its result is the one its tabs
// give run one after another on a PNG in between (the second tab writing the source's format),
// also when a step draws and runs on a copy (a watermark of no text).
TEST(KeepLayout, ARecipeKeepsTransparencyAsItsTabsDoOneAfterAnother) {
  using MakeStep = std::function<std::unique_ptr<BatchJob>(const OutputOptions&)>;
  const MakeStep turn = [](const OutputOptions& options) -> std::unique_ptr<BatchJob> {
    RotateParams quarter;
    quarter.index = 1;
    return std::make_unique<RotateJob>(test::WithOutput(RotateJob(quarter), options));
  };
  const MakeStep twice = [](const OutputOptions& options) -> std::unique_ptr<BatchJob> {
    ResizeParams exact;
    exact.usePercent = false, exact.useExact = true;
    exact.width = 4, exact.height = 6;
    return std::make_unique<ResizeJob>(test::WithOutput(ResizeJob(exact), options));
  };
  const MakeStep mark = [](const OutputOptions& options) -> std::unique_ptr<BatchJob> {
    auto job = std::make_unique<WatermarkJob>(WatermarkParams{});
    job->SetOutputOptions(options);
    return job;
  };
  const struct {
    const char* name;
    MakeStep first, second;
  } recipes[] = {{"rotate, resize", turn, twice}, {"watermark, rotate", mark, turn}};
  test::TempDir dir;
  OutputOptions options;
  options.keepLayout = true;
  for (const auto& recipe : recipes) {
    for (const auto& [from, format] : {std::pair{".png", OutputFormat::kPng}, std::pair{".webp", OutputFormat::kWebp},
                                       std::pair{".tif", OutputFormat::kTiff}}) {
      SCOPED_TRACE(std::string(recipe.name) + " on " + from);
      const std::string source = dir.file(std::string("logo") + from);
      WriteSource(source);
      for (const char* folder : {"between", "tabs", "recipe"}) {
        std::filesystem::remove_all(dir.file(folder));
        std::filesystem::create_directory(dir.file(folder));
      }
      OutputOptions toPng = options, toSource = options;
      toPng.outputFormat = OutputFormat::kPng;
      toSource.outputFormat = format;
      recipe.first(toPng)->HandleFile(source, dir.file("between"));
      recipe.second(toSource)->HandleFile(dir.file("between/logo.png"), dir.file("tabs"));
      const Pixels tabs = Read(dir.file(std::string("tabs/logo") + from));

      std::vector<RecipeStepJob> steps;
      steps.push_back({"first", recipe.first(options)});
      steps.push_back({"second", recipe.second(options)});
      RecipeJob job(std::move(steps));
      job.SetOutputOptions(options);
      job.HandleFile(source, dir.file("recipe"));
      const Pixels written = Read(dir.file(std::string("recipe/logo") + from));

      ASSERT_EQ(written.width, tabs.width);
      ASSERT_EQ(written.height, tabs.height);
      size_t clear = 0;
      for (size_t i = 3; i < tabs.rgba.size(); i += 4) {
        EXPECT_EQ(written.rgba[i], tabs.rgba[i]) << "alpha of pixel " << i / 4;
        clear += tabs.rgba[i] == 0;
      }
      EXPECT_GT(clear, 0u) << "the tabs kept no clear pixel";
      if (std::string(from) != ".webp") {
        EXPECT_EQ(written.rgba, tabs.rgba);  // lossless throughout
      }
    }
  }
}

}  // namespace
}  // namespace tessaly
