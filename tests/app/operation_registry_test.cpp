// The declarations of the nine operations: names and pages, the keys they read, the problems
// that name their key, the values written back and the dialogs of the manual modes.
#include "app/operation_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/image_file.h"
#include "support/support.h"

namespace tessaly {
namespace {

// Lookups by an unknown name or page number give nullptr instead of a default operation, so a
// caller has to test the result before using it. The known names are dereferenced directly here,
// which means that renaming or dropping one of them crashes the test rather than reporting a
// mismatch.
TEST(OperationRegistryTest, NamesAndPages) {
  EXPECT_EQ(FindOperation("watermark")->page, 0);
  EXPECT_EQ(FindOperation("straighten")->page, 5);  // the hidden page
  EXPECT_EQ(FindOperation("combine")->page, 8);
  EXPECT_EQ(FindOperation("about"), nullptr);
  EXPECT_EQ(FindOperation("Resize"), nullptr);  // exact spelling
  EXPECT_STREQ(OperationOfPage(7)->name, "outline");
  EXPECT_EQ(OperationOfPage(9), nullptr);   // the about page has no start button
  EXPECT_EQ(OperationOfPage(10), nullptr);  // nor the effects page
  // The names are compared as one joined string, so adding, renaming or reordering an operation
  // means changing this text as well.
  EXPECT_EQ(OperationNames(),
            "watermark, resize, filesize, crop, rotate, straighten, colour, outline, combine, "
            "sharpen");
}

TEST(OperationRegistryTest, EveryKeyIsASettingAndEveryReadIsDeclared) {
  // Collects the pages seen so far. The insert below reports false for a page already present, so
  // two operations that claim the same page fail here.
  std::set<int> pages;
  for (const Operation& operation : Operations()) {
    SCOPED_TRACE(operation.name);
    EXPECT_TRUE(pages.insert(operation.page).second);
    for (const char* key : operation.keys) EXPECT_NE(FindSetting(key), nullptr) << key;
    // An operation may leave this key null, so it is looked up only when it is set.
    if (operation.autoKey) {
      EXPECT_NE(FindSetting(operation.autoKey), nullptr);
    }
    // With values every read accepts, the maker reads only what it declares (it throws
    // logic_error otherwise) and makes its job.
    test::TempDir dir;
    // The picture has to exist on disk, because the combine operation refuses to make a job
    // without a background file.
    SaveBitmapByExt(test::MakePattern(4, 3), ".bmp", dir.file("back.bmp"));
    SettingsValues values = SettingsValues::Design(dir.path());
    // One set of values serves all operations: each reads its own keys from it. The design value
    // of RotateIndex chooses no direction, which the rotate operation refuses, so it is set here
    // along with the sizes and the background.
    values.Set("ZoomWidth", "5");
    values.Set("ZoomHeight", "5");
    values.Set("RotateIndex", "1");
    values.Set("CombineBackFile", dir.file("back.bmp"));
    const MadeJob made = MakeJob(operation, JobContext(values));
    EXPECT_TRUE(made.job);
    EXPECT_FALSE(made.problem);
  }
}

// One refused setting. The values are laid over the design settings, and the remaining fields are
// compared with the reported problem exactly. The name becomes part of the test's name, so it has
// to be unique and made of letters, digits or underscores.
struct ProblemCase {
  const char* name;
  const char* operation;
  // An empty list leaves the design settings untouched, for operations that are refused as they
  // come.
  std::vector<std::pair<const char*, const char*>> values;
  JobProblem::Kind kind;
  const char* key;
  const char* message;
  // Extra explanation beside the message, empty when the problem has none. It is compared in that
  // case too, so an unexpected note also fails.
  const char* note;
};

// Needs no state of its own; it exists so that each ProblemCase runs as a separate test.
class OperationProblemTest : public testing::TestWithParam<ProblemCase> {};

// Making a job from a bad value must not throw: the refusal comes back in the result, with a
// problem and no job.
TEST_P(OperationProblemTest, NamesTheKey) {
  const ProblemCase& c = GetParam();
  SettingsValues values = SettingsValues::Design("/p");
  for (const auto& [key, value] : c.values) values.Set(key, value);
  const MadeJob made = MakeJob(*FindOperation(c.operation), JobContext(values));
  // Stops the test here when no problem was reported, since the lines below dereference it.
  ASSERT_TRUE(made.problem);
  EXPECT_FALSE(made.job);
  EXPECT_EQ(made.problem->kind, c.kind);
  EXPECT_EQ(made.problem->key, c.key);
  EXPECT_EQ(made.problem->message, c.message);
  EXPECT_EQ(made.problem->note, c.note);
}

using Kind = JobProblem::Kind;
// Conversion cases hold text that cannot be read as a number; check cases hold a readable value,
// or none, that the operation cannot use. In resizeEmptyWidthInExactMode only the mode is set, so
// both sizes are empty and the width is reported because the first failing read ends the making.
// In resizeEmptyCanvasInCanvasMode the empty CanvasWidth is no problem, and only the unreadable
// CanvasHeight is named.
INSTANTIATE_TEST_SUITE_P(
    Cases, OperationProblemTest,
    testing::Values(
        ProblemCase{"resizeEmptyWidthInExactMode",
                    "resize",
                    {{"UsePercent", "0"}, {"UseExact", "1"}},
                    Kind::kConversion,
                    "ZoomWidth",
                    "'' is not a valid integer value",
                    ""},
        ProblemCase{"resizeBadPercentInPercentMode",
                    "resize",
                    {{"ZoomPercent", "x"}},
                    Kind::kConversion,
                    "ZoomPercent",
                    "'x' is not a valid floating point value",
                    ""},
        ProblemCase{"resizeEmptyCanvasInCanvasMode",
                    "resize",
                    {{"ZoomWidth", "4"}, {"CanvasUse", "1"}, {"CanvasHeight", "tall"}},
                    Kind::kConversion,
                    "CanvasHeight",
                    "'tall' is not a valid integer value",
                    ""},
        ProblemCase{"cropEmptyOffsetWhenReducing",
                    "crop",
                    {{"UseCutFix", "0"}, {"CutHeightOffset", ""}},
                    Kind::kConversion,
                    "CutHeightOffset",
                    "'' is not a valid integer value",
                    ""},
        ProblemCase{"watermarkMargin",
                    "watermark",
                    {{"WaterX", "ten"}},
                    Kind::kConversion,
                    "WaterX",
                    "'ten' is not a valid integer value",
                    ""},
        ProblemCase{"watermarkWithoutText",
                    "watermark",
                    {{"WaterText", ""}},
                    Kind::kCheck,
                    "WaterText",
                    "Please enter the watermark text and try again!",
                    ""},
        ProblemCase{"watermarkPictureMissing",
                    "watermark",
                    {{"UseWaterText", "0"}, {"UseWaterImage", "1"}, {"WaterImage", "/no/such.bmp"}},
                    Kind::kCheck,
                    "WaterImage",
                    "Watermark image file does not exist, please re-select and try again!",
                    ""},
        ProblemCase{"cropDisplayZoom",
                    "crop",
                    {{"DispZoom", "half"}},
                    Kind::kConversion,
                    "DispZoom",
                    "'half' is not a valid floating point value",
                    "the crop tab cuts at the display scale"},
        ProblemCase{"rotateWithoutDirection",
                    "rotate",
                    {},
                    Kind::kCheck,
                    "RotateIndex",
                    "Please select the rotation direction and try again!",
                    ""},
        ProblemCase{"outlineColour",
                    "outline",
                    {{"OutlineColor", "pink"}},
                    Kind::kConversion,
                    "OutlineColor",
                    "'pink' is not a valid integer value",
                    ""},
        ProblemCase{"combineWithoutBackground",
                    "combine",
                    {},
                    Kind::kCheck,
                    "CombineBackFile",
                    "请选择合成用的背景图片文件后再试!",
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A greyed-out field is never read: whatever it holds, the mode that does not use it makes its job.
TEST(OperationRegistryTest, FieldsOfTheModeNotChosenAreNeverRead) {
  // Each case puts unreadable or empty text into fields that its chosen mode does not use. The
  // third resize case switches to exact sizes, so 3 and 2 are read while the percent text "x" must
  // be left alone; the second keeps percent mode and spoils the sizes instead.
  const struct {
    const char* operation;
    std::vector<std::pair<std::string, std::string>> values;
  } cases[] = {
      {"resize", {}},  // a fresh settings file: percent mode, empty exact sizes
      {"resize", {{"ZoomWidth", "x"}, {"ZoomHeight", ""}, {"CanvasWidth", "y"}}},
      {"resize",
       {{"UsePercent", "0"},
        {"UseExact", "1"},
        {"ZoomWidth", "3"},
        {"ZoomHeight", "2"},
        {"ZoomPercent", "x"}}},
      {"crop", {{"CutWidthOffset", "abc"}, {"CutHeightOffset", ""}}},
      {"crop", {{"UseCutFix", "0"}, {"CutWidth", ""}, {"CutHeight", "x"}}},
  };
  for (const auto& c : cases) {
    SettingsValues values = SettingsValues::Design("/p");
    for (const auto& [key, value] : c.values) values.Set(key, value);
    const MadeJob made = MakeJob(*FindOperation(c.operation), JobContext(values));
    // The streamed text is evaluated only when the expectation fails, so the problem is
    // dereferenced only when there is one.
    EXPECT_FALSE(made.problem) << c.operation << ": " << made.problem->message;
    EXPECT_TRUE(made.job) << c.operation;
  }
}

// Filling an empty canvas size is separate from making the job: the values to write back are
// returned even when a later read is refused. ZoomWidth 12 is copied to the empty CanvasWidth,
// then ZoomHeight "x" stops the making. CanvasHeight already holds 40, so it does not appear among
// the writes.
TEST(OperationRegistryTest, EmptyCanvasSizesTakeTheSizeTextsAlsoWhenReadingThenFails) {
  SettingsValues values = SettingsValues::Design("/p");
  values.Set("UsePercent", "0");
  values.Set("UseExact", "1");
  values.Set("ZoomWidth", "12");
  values.Set("ZoomHeight", "x");
  values.Set("CanvasHeight", "40");
  const MadeJob made = MakeJob(*FindOperation("resize"), JobContext(values));
  ASSERT_TRUE(made.problem);
  EXPECT_EQ(made.problem->key, "ZoomHeight");
  using Writes = std::vector<std::pair<std::string, std::string>>;
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(made.writeBack, (Writes{{"CanvasWidth", "12"}}));
}

// Dialogs that turn every file a quarter clockwise and count the questions.
class TurningDialogs : public JobDialogs {
 public:
  // Returns the same index for each picture, and one that differs from the RotateIndex in the
  // settings, so the chooser's answer can be told from the stored value.
  int ChooseRotation(int, const std::string& sourcePath) override {
    asked.push_back(sourcePath);
    return 1;
  }
  // The source paths in the order of the questions; a file handled twice appears twice.
  std::vector<std::string> asked;
};

// The output folder is the source's own folder, so each HandleFile call replaces in.bmp and the
// next one turns the result of the last. The size goes from 3 × 2 to 2 × 3 and back to 3 × 2,
// which also leaves a picture of the starting size for the second pass of the loop.
TEST(OperationRegistryTest, TheRotationChooserIsAskedForEveryFileOnlyWithDialogs) {
  test::TempDir dir;
  const std::string source = dir.file("in.bmp");
  SaveBitmapByExt(test::MakePattern(3, 2), ".bmp", source);
  SettingsValues values = SettingsValues::Design(dir.path());
  values.Set("RotateIndex", "0");
  values.Set("RotateAuto", "0");
  for (const bool withDialogs : {false, true}) {
    SCOPED_TRACE(withDialogs);
    // Declared before the context and the job, so it is destroyed after them; the context holds
    // only a pointer to it.
    TurningDialogs dialogs;
    JobContext context(values);
    if (withDialogs) context.dialogs = &dialogs;
    MadeJob made = MakeJob(*FindOperation("rotate"), context);
    ASSERT_TRUE(made.job);
    made.job->HandleFile(source, dir.path() + "/");
    made.job->HandleFile(source, dir.path() + "/");
    Bitmap result;
    LoadBitmapByExt(dir.file("in.bmp"), result, OutputOptions{});
    // One question per handled file, not one per job: two calls make two entries even though the
    // source is the same.
    EXPECT_EQ(dialogs.asked.size(), withDialogs ? 2u : 0u);
    // Without dialogs index 0 (a quarter counter-clockwise) twice, with them clockwise twice:
    // both end upside down, 3 × 2 again.
    EXPECT_EQ(result.width(), 3);
  }
}

}  // namespace
}  // namespace tessaly
