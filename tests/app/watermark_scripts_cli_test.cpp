// The runner draws shaped watermark text and its fallback fonts exactly as the core does for the
// window's preview, confined as it always runs; a text no installed font can draw stops the run
// before its first file, naming the characters.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/batch_cli.h"
#include "app/operation_registry.h"
#include "app/settings_table.h"
#include "imaging/image_file.h"
#include "operations/watermark.h"
#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Latin, Thai and Chinese from fallback fonts, and an Arabic word read from the right.
const char* const kMixedText = "Studio สวัสดี مرحبا 水印";

// The exit code is -1 when the shell did not end normally, a value no real exit code from 0 to 255
// can take. The text is what the program wrote to standard error.
struct ProgramRun {
  int status;
  std::string err;
};

// Puts single quotes around the arguments, so spaces and shell signs reach the program as typed.
// An argument must therefore hold no single quote of its own.
ProgramRun RunBatchProgram(const Lines& arguments, const test::TempDir& scratch) {
  std::string command = std::string("'") + TESSALY_BINARY_DIR + "/tessaly-batch'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  // Input from /dev/null keeps the program from waiting on a terminal; its errors go to a file
  // that is read back once std::system has returned.
  command += " </dev/null >/dev/null 2>'" + scratch.file("stderr") + "'";
  const int raw = std::system(command.c_str());
  // std::system gives a wait status, not an exit code, so it has to be unpacked first.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::ReadTextFile(scratch.file("stderr"))};
}

// The font name and size here must stay equal to those the pixel test passes to
// MakeFontDescription, or the two drawings differ.
Lines WatermarkArguments(const std::string& text, const std::string& out, const std::string& file) {
  return {"--tab", "watermark", "--set", "UseWaterText=1", "--set", "WaterText=" + text,
          "--set", "WaterFontName=DejaVu Sans", "--set", "WaterFontSize=15", "--out", out, file};
}

TEST(WatermarkScriptsRun, TheRunnerDrawsTheSamePixelsAsTheCore) {
  test::TempDir run, scratch;
  fs::create_directory(run.file("out"));
  const std::string source = run.file("p.bmp");
  SaveBitmapByExt(test::MakePattern(260, 40), ".bmp", source);
  const ProgramRun result = RunBatchProgram(WatermarkArguments(kMixedText, run.file("out"), source), scratch);
  ASSERT_EQ(result.status, 0) << result.err;

  WatermarkParams params;
  params.text = kMixedText;
  params.font = MakeFontDescription("DejaVu Sans", 15);
  KitImage expected, written;
  // The expected picture starts from the same file the runner read, so a difference can come only
  // from the drawing or the saving.
  ASSERT_TRUE(LoadKitByExt(source, expected, OutputOptions{}));
  // Copied before ApplyTo changes the picture in place; the count of changed pixels needs the
  // undrawn one.
  KitImage original = expected;
  PreparedWatermark(params, OutputOptions{}).ApplyTo(expected);
  ASSERT_TRUE(LoadKitByExt(run.file("out/p.bmp"), written, OutputOptions{}));
  ASSERT_EQ(written.width(), expected.width());
  ASSERT_EQ(written.height(), expected.height());
  int changed = 0;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) {
      ASSERT_EQ(written.PixelColor(x, y), expected.PixelColor(x, y)) << x << "," << y;
      changed += original.PixelColor(x, y) != expected.PixelColor(x, y);
    }
  // Equal pictures would also result if neither side drew anything, so more than 200 of the 260 ×
  // 40 = 10400 pixels must have changed.
  EXPECT_GT(changed, 200) << "the text was drawn";
}

TEST(WatermarkScriptsRun, ATextNoFontCanDrawStopsTheRunNamingTheCharacters) {
  test::TempDir run, scratch;
  fs::create_directory(run.file("out"));
  const std::string source = run.file("p.bmp");
  SaveBitmapByExt(test::MakePattern(60, 20), ".bmp", source);
  // The bytes CD B8 are U+0378 and F4 8F BF BD are U+10FFFD in UTF-8. "Studio" can be drawn, so
  // the message leaves it out.
  const ProgramRun result =
      RunBatchProgram(WatermarkArguments("Studio \xCD\xB8\xF4\x8F\xBF\xBD", run.file("out"), source), scratch);
  EXPECT_EQ(result.status, kBatchUsageError) << result.err;
  EXPECT_NE(result.err.find("WaterText: No installed font can draw these characters of the "
                            "watermark text: U+0378, U+10FFFD"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(run.file("out/p.bmp")));
}

TEST(WatermarkScriptsRun, TheStartButtonsCheckNamesTheTextKey) {
  SettingsValues values = SettingsValues::Design("/p");
  // The first character is the Thai letter U+0E2A, which a fallback font can draw, so the message
  // names U+0378 alone.
  values.Set("WaterText", "\xE0\xB8\xAA \xCD\xB8");
  const MadeJob made = MakeJob(*FindOperation("watermark"), JobContext(values));
  ASSERT_TRUE(made.problem);
  EXPECT_EQ(made.problem->kind, JobProblem::Kind::kCheck);
  // The key stands apart from the message here, while the runner prints the two joined as
  // "WaterText: ...".
  EXPECT_EQ(made.problem->key, "WaterText");
  EXPECT_EQ(made.problem->message,
            "No installed font can draw these characters of the watermark text: U+0378");
}

}  // namespace
}  // namespace tessaly
