// Recipes: several steps on one picture in one pass give the pixels of the tabs run one after
// another, a recipe file is read strictly and written back as it was, and the runner runs one.
#include "app/recipe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/batch_args.h"
#include "app/batch_cli.h"
#include "app/batch_report.h"
#include "imaging/image_file.h"
#include "imaging/memory_budget.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// crop → resize 50 % → text watermark.
Recipe ThreeSteps() {
  // DispZoom 100 makes the cut sizes count in the picture's own pixels. The 90 × 61 cut then
  // halves to 45 × 30, the odd height rounding down, which is the size the first run test expects.
  Recipe recipe;
  recipe.steps.push_back({"crop", {{"CutX", "7"}, {"CutY", "5"}, {"CutWidth", "90"}, {"CutHeight", "61"},
                                   {"DispZoom", "100"}}});
  recipe.steps.push_back({"resize", {{"ZoomPercent", "50"}}});
  recipe.steps.push_back({"watermark", {{"WaterText", "Tessaly"}, {"WaterFontName", "DejaVu Sans"},
                                        {"WaterFontSize", "9"}, {"WaterPosition", "3"},
                                        {"WaterFontColor", "255"}}});
  return recipe;
}

// The file the job of operation `step` writes for `source` into `folder` under `format`.
std::string RunTab(const RecipeStep& step, const std::string& source, const std::string& folder,
                   OutputFormat format) {
  // The same options go to the job and to OutputPath at the end, so the returned path is the one
  // the job wrote. Tests pass that path on as the next step's source.
  OutputOptions options;
  options.outputFormat = format;
  // Builds full settings from the few values the step holds, so a tab and a recipe step start from
  // the same values.
  const SettingsValues values = StepSettings(step);
  JobContext context(values);
  context.output = options;
  MadeJob made = MakeJob(*FindOperation(step.operation), context);
  EXPECT_FALSE(made.problem) << step.operation << ": " << (made.problem ? made.problem->key + " " + made.problem->message : "");
  // A refused step has already been recorded as a failure above; returning an empty path avoids
  // using a job that does not exist.
  if (!made.job) return "";
  // The job is prepared once, before its first file, and the folder has to exist before the file
  // is handled.
  made.job->Prepare();
  fs::create_directories(folder);
  made.job->HandleFile(source, folder);
  return OutputPath(folder, source, options);
}

// Decodes a written file so that tests can compare pixels where the bytes may differ, for example
// between a PNG and a BMP of the same picture.
Bitmap Load(const std::string& path) {
  Bitmap picture;
  LoadBitmapByExt(path, picture, OutputOptions{});
  return picture;
}

// Running the tabs singly gives the reference, and the recipe has to match it pixel for pixel. The
// second half compares memory estimates only: no job handles the large photo.
TEST(RecipeRunTest, ThreeStepsGiveThePixelsOfTheThreeTabsOnLosslessIntermediates) {
  test::TempDir dir;
  const Recipe recipe = ThreeSteps();
  const Bitmap photo = test::MakePhoto(123, 85);
  for (const char* name : {"p.jpg", "p.png", "p.bmp"}) {
    SCOPED_TRACE(name);
    const std::string source = dir.file(name);
    SaveBitmapByExt(photo, LowerExt(source), source);

    // The tabs one after another, PNG between them, the last one writing the source's format.
    const std::string first = RunTab(recipe.steps[0], source, dir.file("tab1"), OutputFormat::kPng);
    const std::string second = RunTab(recipe.steps[1], first, dir.file("tab2"), OutputFormat::kPng);
    // Only the JPEG source needs a JPEG at the end, because encoding changes pixels and both sides
    // must go through it once. For the other two a PNG is enough as reference: it is lossless, so
    // its pixels can be compared with whatever lossless file the recipe wrote.
    const bool jpeg = LowerExt(source) == ".jpg";
    const std::string third =
        RunTab(recipe.steps[2], second, dir.file("tab3"), jpeg ? OutputFormat::kJpeg : OutputFormat::kPng);

    fs::create_directories(dir.file("recipe"));
    // The context holds plain design settings; what each step does comes from the recipe itself.
    std::unique_ptr<RecipeJob> job = MakeRecipeJob(recipe, JobContext(SettingsValues::Design("")));
    job->Prepare();
    job->HandleFile(source, dir.file("recipe"));
    const std::string written = dir.file("recipe/") + name;
    ASSERT_TRUE(fs::is_regular_file(written));
    const Bitmap tabs = Load(third), ours = Load(written);
    EXPECT_EQ(ours.width(), 45);
    EXPECT_EQ(ours.height(), 30);
    // One JPEG generation: the same pixels encoded once at the same quality.
    EXPECT_TRUE(test::SamePixels(ours, tabs));
    // The path taken depends on the file: JPEG in and JPEG out goes by bands, while the PNG and
    // BMP sources are worked on as whole pictures.
    EXPECT_EQ(job->lastInBands(), jpeg);
    if (jpeg) { EXPECT_EQ(test::FirstBytes(written, 3), test::kJpegMagic); }
  }
  // The bands path reserves rows, not pictures: for a photo of 2400 × 1600 less than a tenth of
  // one decoded picture; the same recipe written as PNG reserves the whole pictures.
  const std::string large = dir.file("large.jpg");
  SaveBitmapByExt(test::MakePhoto(2400, 1600), ".jpg", large);
  // Reads the header alone, which is all the estimate needs. The result is dereferenced unchecked,
  // so the file has to be readable.
  const PictureHeader header = *ReadPictureHeader(large, OutputOptions{});
  std::unique_ptr<RecipeJob> job = MakeRecipeJob(recipe, JobContext(SettingsValues::Design("")));
  EXPECT_LT(job->WorkingSet(header), WorkingSetBytes(header, 1.0) / 10);
  // Colour and sharpen steps join the rows.
  Recipe rows = recipe;
  rows.steps.push_back({"colour", {{"ColorBit", "3"}}});
  rows.steps.push_back({"sharpen", {}});
  EXPECT_LT(MakeRecipeJob(rows, JobContext(SettingsValues::Design("")))->WorkingSet(header),
            WorkingSetBytes(header, 1.0) / 10);
  OutputOptions png;
  png.outputFormat = OutputFormat::kPng;
  // Changes the output of the job that already exists. The estimate must follow the current
  // options, so a value of WorkingSet obtained before this call no longer holds after it.
  job->SetOutputOptions(png);
  EXPECT_GT(job->WorkingSet(header), WorkingSetBytes(header, 1.0));
}

// Each list of steps must stay on the bands path and still match the tabs run singly with PNG
// between them. Both halves matter: equal pixels alone would also come from the whole picture
// path, and the path alone says nothing of the pixels.
TEST(RecipeRunTest, JpegsInBandsGiveTheTabsPixelsWhateverTheOrderAndTheCanvas) {
  test::TempDir dir;
  const std::string source = dir.file("b.jpg");
  SaveBitmapByExt(test::MakePhoto(101, 77), ".jpg", source);
  // Reaches past the 101 × 77 source on three sides: columns -6 to 113 leave 6 missing on the left
  // and 13 on the right, and rows 40 to 89 leave 13 missing below.
  const RecipeStep wide = {"crop", {{"CutX", "-6"}, {"CutY", "40"}, {"CutWidth", "120"}, {"CutHeight", "50"},
                                    {"DispZoom", "100"}}};
  // At 70 % the source becomes about 71 × 54, and the wide cut of 120 × 50 becomes 84 × 35. Both
  // are smaller than the 90 × 80 canvas, so the rows have to be padded around the picture.
  const RecipeStep canvas = {"resize", {{"ZoomPercent", "70"}, {"CanvasUse", "1"}, {"CanvasWidth", "90"},
                                        {"CanvasHeight", "80"}, {"CanvasPos", "4"}}};
  const RecipeStep fewerColours = {"colour", {{"ColorBit", "1"}}};  // 16 colours
  // UseColorBit is switched off so that this step only replaces a colour and leaves the depth
  // alone. A reduced depth before the watermark would force the whole picture path.
  const RecipeStep whiteToRed = {"colour", {{"UseColorBit", "0"}, {"UseColorChange", "1"},
                                            {"ColorOrg", "15"}, {"ColorNew", "9"}}};
  const RecipeStep sharpen = {"sharpen", {{"SharpenRadius", "25"}, {"SharpenAmount", "150"}}};
  const std::vector<std::vector<RecipeStep>> recipes = {
      {ThreeSteps().steps[1], ThreeSteps().steps[0], ThreeSteps().steps[2]},  // the crop second
      {wide, canvas},                                                          // white beside and below
      {canvas, ThreeSteps().steps[2], wide},
      {ThreeSteps().steps[0], {"filesize", {{"JpegQuality", "35"}}}},          // written at its quality
      {fewerColours, canvas, sharpen},                                         // depth, then rows of 24 bits
      {wide, whiteToRed, ThreeSteps().steps[2]},                               // the white beside turns red
      {sharpen, wide, sharpen, {"filesize", {{"JpegQuality", "35"}}}},
  };
  int n = 0;
  for (const std::vector<RecipeStep>& steps : recipes) {
    SCOPED_TRACE(n);
    // The number is raised only after the trace above has used it, so a failure message and the
    // folder name carry the same number.
    const std::string folder = dir.file("run" + std::to_string(n++));
    std::string last = source;
    for (size_t i = 0; i < steps.size(); ++i) {
      const bool final = i + 1 == steps.size();
      // Each tab reads what the one before wrote. PNG between the steps loses nothing, and only
      // the last step encodes a JPEG, as the recipe does.
      last = RunTab(steps[i], last, folder + "/tab" + std::to_string(i), final ? OutputFormat::kJpeg : OutputFormat::kPng);
    }
    // The result of the filesize tab is looked up under .jpg, whatever extension the computed path
    // carries.
    if (steps.back().operation == "filesize") last = WithExtension(last, ".jpg");
    Recipe recipe;
    recipe.steps = steps;
    std::unique_ptr<RecipeJob> job = MakeRecipeJob(recipe, JobContext(SettingsValues::Design("")));
    job->Prepare();
    // RunTab makes its own folders; for the recipe the test has to make the folder before handling
    // the file.
    fs::create_directories(folder + "/recipe");
    job->HandleFile(source, folder + "/recipe");
    // Tells how the latest file was handled, so it is asked after HandleFile.
    EXPECT_TRUE(job->lastInBands());
    EXPECT_TRUE(test::SamePixels(Load(folder + "/recipe/b.jpg"), Load(last)));
  }
}

// What bands cannot give exactly is made from the whole picture: a watermark or a replaced colour
// drawn on a picture of fewer colours takes its palette's nearest colours, and a grey JPEG is
// recoloured and sharpened on its one channel.
TEST(RecipeRunTest, StepsOnAReducedOrGreyPictureTakeTheWholePicture) {
  test::TempDir dir;
  const std::string colour = dir.file("c.jpg"), grey = dir.file("g.jpg");
  SaveBitmapByExt(test::MakePhoto(61, 47), ".jpg", colour);
  std::vector<uint8_t> samples(61 * 47);
  // The remainder keeps samples within 0 to 250, so the cast loses nothing. A row of 61 samples
  // advances the pattern by 61 × 37 = 2257, which is 249 modulo 251, so each row differs from the
  // one above and a shifted or repeated row would show.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t((i * 37) % 251);
  // Written as a JPEG with a single grey channel, which saving the colour photo would not give.
  WriteFileAtomic(grey, test::WriteRawJpeg(61, 47, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, samples));
  const RecipeStep fewerColours = {"colour", {{"ColorBit", "2"}}};  // 256 colours
  const RecipeStep sharpen = {"sharpen", {{"SharpenRadius", "15"}}};
  struct Case {
    std::string source;
    std::vector<RecipeStep> steps;
  };
  // The first case draws a watermark after the depth was reduced; the other two start from the
  // grey file, once sharpening after a resize and once reducing the depth after a crop.
  const Case cases[] = {{colour, {fewerColours, ThreeSteps().steps[2]}},
                        {grey, {ThreeSteps().steps[1], sharpen}},
                        {grey, {ThreeSteps().steps[0], fewerColours}}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string folder = dir.file("run" + std::to_string(n++));
    std::string last = c.source;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const bool final = i + 1 == c.steps.size();
      last = RunTab(c.steps[i], last, folder + "/tab" + std::to_string(i), final ? OutputFormat::kJpeg : OutputFormat::kPng);
    }
    Recipe recipe;
    recipe.steps = c.steps;
    std::unique_ptr<RecipeJob> job = MakeRecipeJob(recipe, JobContext(SettingsValues::Design("")));
    job->Prepare();
    fs::create_directories(folder + "/recipe");
    job->HandleFile(c.source, folder + "/recipe");
    // The pixels below would match on a correct bands path too, so the choice of path is checked
    // by itself. Should bands learn one of these cases, this line has to change, while the
    // comparison of pixels stays valid.
    EXPECT_FALSE(job->lastInBands());
    const std::string written = folder + "/recipe/" + fs::path(c.source).filename().string();
    EXPECT_TRUE(test::SamePixels(Load(written), Load(last)));
  }
}

// A single step leaves no intermediate copy to differ by, so this test asks for more than equal
// pixels: the files must agree byte for byte, which covers the encoder's settings and whatever
// else is stored in the file.
TEST(RecipeRunTest, AOneStepRecipeWritesTheTabsBytes) {
  test::TempDir dir;
  const Bitmap photo = test::MakePhoto(64, 48);
  const std::vector<RecipeStep> steps = {
      ThreeSteps().steps[0], ThreeSteps().steps[1], ThreeSteps().steps[2],
      {"rotate", {{"RotateIndex", "1"}}}, {"colour", {{"UseColorBit", "1"}, {"ColorBit", "2"}}},
      {"filesize", {{"JpegQuality", "40"}}}};
  for (const char* name : {"q.jpg", "q.png"}) {
    const std::string source = dir.file(name);
    SaveBitmapByExt(photo, LowerExt(source), source);
    for (const RecipeStep& step : steps) {
      SCOPED_TRACE(std::string(name) + " " + step.operation);
      // Both folders are reused for each step and source. Without clearing them, files of an
      // earlier step would be listed and compared again.
      fs::remove_all(dir.file("a"));
      fs::remove_all(dir.file("b"));
      // Keeping the source's format lets the tab decide the output as it would alone, with no
      // format forced on either side.
      const std::string tab = RunTab(step, source, dir.file("a"), OutputFormat::kSame);
      fs::create_directories(dir.file("b"));
      Recipe recipe;
      recipe.steps.push_back(step);
      std::unique_ptr<RecipeJob> job = MakeRecipeJob(recipe, JobContext(SettingsValues::Design("")));
      job->Prepare();
      job->HandleFile(source, dir.file("b"));
      // Takes the names from what the tab wrote, so no extension is assumed for steps that may
      // change it.
      for (const auto& entry : fs::directory_iterator(dir.file("a"))) {
        const std::string other = dir.file("b/") + entry.path().filename().string();
        ASSERT_TRUE(fs::exists(other)) << other;
        // The helper returns the file's content as a string, so this compares all bytes and not
        // decoded pixels.
        EXPECT_EQ(test::ReadTextFile(entry.path().string()), test::ReadTextFile(other));
      }
    }
  }
}

TEST(RecipeRunTest, StepsWithoutAnInMemoryFormRunOnLosslessCopies) {
  // colour and a second resize: the colour step goes through a PNG copy in the output folder,
  // which is gone afterwards.
  test::TempDir dir;
  const std::string source = dir.file("c.png");
  SaveBitmapByExt(test::MakePhoto(40, 30), ".png", source);
  Recipe recipe;
  recipe.steps.push_back({"resize", {{"ZoomPercent", "50"}}});
  recipe.steps.push_back({"colour", {{"UseColorBit", "1"}, {"ColorBit", "3"}}});
  const std::string first = RunTab(recipe.steps[0], source, dir.file("t1"), OutputFormat::kSame);
  const std::string second = RunTab(recipe.steps[1], first, dir.file("t2"), OutputFormat::kSame);
  fs::create_directories(dir.file("r"));
  std::unique_ptr<RecipeJob> job = MakeRecipeJob(recipe, JobContext(SettingsValues::Design("")));
  job->Prepare();
  job->HandleFile(source, dir.file("r"));
  EXPECT_TRUE(test::SamePixels(Load(dir.file("r/c.png")), Load(second)));
  // Destroys the job before the folder is listed, so a working copy that lives as long as the job
  // is gone by then.
  job.reset();
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir.file("r"))) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "c.png");
  }
  // Guards the loop above: with an empty folder its check on names would never run, and a copy
  // left behind would raise the count.
  EXPECT_EQ(files, 1);
}

TEST(RecipeRunTest, ASharpenStepGivesTheSharpenTabsPixels) {
  test::TempDir dir;
  const std::string source = dir.file("s.png");
  SaveBitmapByExt(test::MakePhoto(50, 40), ".png", source);
  Recipe recipe;
  recipe.steps.push_back({"resize", {{"ZoomPercent", "50"}}});
  // Only values that differ from the design settings are kept, and here none do, so the step holds
  // an operation and no values. It must still sharpen as the tab does with its design settings.
  recipe.steps.push_back(StepFromSettings("sharpen", SettingsValues::Design("")));
  const std::string first = RunTab(recipe.steps[0], source, dir.file("t1"), OutputFormat::kSame);
  const std::string second = RunTab(recipe.steps[1], first, dir.file("t2"), OutputFormat::kSame);
  fs::create_directories(dir.file("r"));
  std::unique_ptr<RecipeJob> job = MakeRecipeJob(recipe, JobContext(SettingsValues::Design("")));
  job->Prepare();
  job->HandleFile(source, dir.file("r"));
  EXPECT_TRUE(test::SamePixels(Load(dir.file("r/s.png")), Load(second)));
}

// With an empty recipe the output options alone decide the result: n.bmp is read and n.png is
// written beside it with the same pixels. An empty list of steps is therefore valid and not
// refused.
TEST(RecipeRunTest, NoStepsOnlyConverts) {
  test::TempDir dir;
  const std::string source = dir.file("n.bmp");
  SaveBitmapByExt(test::MakePattern(7, 5), ".bmp", source);
  OutputOptions options;
  options.outputFormat = OutputFormat::kPng;
  JobContext context(SettingsValues::Design(""));
  context.output = options;
  std::unique_ptr<RecipeJob> job = MakeRecipeJob(Recipe{}, context);
  job->HandleFile(source, dir.path());
  EXPECT_TRUE(test::SamePixels(Load(dir.file("n.png")), test::MakePattern(7, 5)));
}

TEST(RecipeFileTest, ARecipeIsWrittenWithItsChangedValuesAndReadBack) {
  Recipe recipe = ThreeSteps();
  // The template holds a slash, braces, a colon and percent signs, none of which may be changed or
  // taken for syntax on the way through the file.
  recipe.output = {{"OutputFormat", "1"}, {"NameTemplate", "{date:%Y/%m}/{name}"}};
  const std::string text = RecipeText(recipe);
  // Steps are numbered from 1 in the order they run, and the operation comes before the step's
  // values.
  EXPECT_NE(text.find("[Step 2]\nOperation=resize\nZoomPercent=50\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Output]\nOutputFormat=1\n"), std::string::npos) << text;
  // The second argument is just the name used in error messages. Equality covers the order of
  // steps and values as well as their content.
  EXPECT_EQ(ParseRecipe(text, "r.ini"), recipe);
  // A value with blanks at its ends keeps them.
  Recipe blanks;
  blanks.steps.push_back({"watermark", {{"WaterText", "  x  "}}});
  EXPECT_EQ(ParseRecipe(RecipeText(blanks), "b.ini"), blanks);
  // A step made from settings keeps only what differs from the design values.
  SettingsValues values = SettingsValues::Design("");
  values.Take(*FindSetting("ZoomPercent"), "25");
  // Differs from the design value, yet must be left out below because a step takes only the keys
  // its own operation reads.
  values.Take(*FindSetting("JpegQuality"), "10");  // not a resize key
  EXPECT_EQ(StepFromSettings("resize", values), (RecipeStep{"resize", {{"ZoomPercent", "25"}}}));
}

// A recipe text and a fragment its error must contain. Some fragments start at the line number or
// stop before the end of the message, so the rest of the wording can vary.
struct RefusedRecipe {
  const char* text;
  const char* says;
};

TEST(RecipeFileTest, UnknownOperationsKeysAndValuesAreRefusedNamingTheLineStepAndKey) {
  const RefusedRecipe cases[] = {
      {"[Step 1]\nOperation=blur\n", "r.ini, line 2, [Step 1]: unknown operation \"blur\""},
      {"[Step 1]\nOperation=resize\n\n[Step 2]\nOperation=crop\nZoomPercent=5\n",
       "r.ini, line 6, [Step 2] (crop): unknown key \"ZoomPercent\" for crop"},
      {"[Step 1]\nOperation=resize\nZoomType=9\n", "line 3, [Step 1] (resize), key ZoomType: '9' is not a valid value"},
      {"[Step 1]\nOperation=resize\nUsePercent=x\n", "line 3, [Step 1] (resize), key UsePercent: 'x' is not a valid integer"},
      {"[Step 1]\nOperation=rotate\nRotateIndex=1\n[Output]\nQuality=3\n", "line 5, [Output]: unknown key \"Quality\""},
      {"[Output]\nNameTemplate=../{name}\n", "line 2, [Output], key NameTemplate: The name template"},
      {"[Steps]\n", "line 1: unknown section [Steps]"},
      {"[Photo]\n", "line 1: unknown section [Photo]"},
      {"ZoomPercent=5\n", "line 1: key ZoomPercent before the first section"},
      {"[Step 1]\nZoomPercent=5\n", "line 2, [Step 1]: the step names no operation"},
      {"[Step 1]\n", "line 1, [Step 1]: the step names no operation"},
      {"[Step 1]\nOperation=watermark\nWaterText=\n", "line 3, [Step 1] (watermark), key WaterText: Please enter"},
  };
  for (const RefusedRecipe& c : cases) {
    try {
      ParseRecipe(c.text, "r.ini");
      // Reached only when the text was accepted. An exception of another type is not caught below
      // and fails the test as well.
      ADD_FAILURE() << c.text;
    } catch (const ConversionError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << c.text << "\n" << error.what();
    }
  }
}

TEST(RecipeFileTest, PresetsAreSavedListedRenamedAndDeletedByName) {
  test::TempDir dir;
  const std::string folder = RecipePresetFolder(StateFolders(dir.path()));
  EXPECT_EQ(folder, dir.file("recipes"));
  // Before anything is saved the list is empty instead of an error; the test itself never makes
  // the folder.
  EXPECT_TRUE(RecipePresetNames(folder).empty());
  SaveRecipePreset(ThreeSteps(), folder, "web export");
  SaveRecipePreset(Recipe{}, folder, "convert");
  // The names come back sorted and without extension: "convert" stands first although it was saved
  // last.
  EXPECT_EQ(RecipePresetNames(folder), (std::vector<std::string>{"convert", "web export"}));
  EXPECT_EQ(LoadRecipeFile(RecipePresetPath(folder, "web export")), ThreeSteps());
  // Renaming onto a name in use is refused and changes nothing, which the successful rename and
  // delete on the next lines rely on.
  EXPECT_THROW(RenameRecipePreset(folder, "convert", "web export"), FileError);
  RenameRecipePreset(folder, "convert", "as png");
  DeleteRecipePreset(folder, "web export");
  EXPECT_EQ(RecipePresetNames(folder), (std::vector<std::string>{"as png"}));
  // A name becomes a file name inside the folder, so an empty one, one with a slash and one
  // starting with a dot are refused when the path is built, before any file is touched.
  for (const char* bad : {"", "a/b", ".hidden"}) EXPECT_THROW(RecipePresetPath(folder, bad), ConversionError) << bad;
}

// Runs the command line inside the test's own process, with a fresh program folder and data folder
// for each test.
class RecipeRunnerTest : public testing::Test {
 protected:
  // Handed to the runner as the program's folder; presets are found in its "recipes" subfolder.
  test::TempDir program;
  test::TempDir data;
  std::ostringstream err;
  // Returns the runner's exit code and leaves its messages in err. Arguments are parsed within the
  // call, so a bad argument throws ConversionError out of Run, while a problem found later comes
  // back as a code.
  int Run(const std::vector<std::string>& arguments) {
    // Clears the messages of the run before, so a search in err finds only what the latest run
    // said.
    err.str("");
    return RunBatchCli(ParseBatchArgs(arguments), program.path(), err, false);
  }
};

// The first run's bytes are the reference for the same steps given as a recipe file and as a
// preset. The log of the preset run then serves the two resume checks, so the order of the runs
// matters.
TEST_F(RecipeRunnerTest, StepsOnTheCommandLineAPresetAndAFileWriteTheSameFiles) {
  const std::string source = data.file("s.jpg");
  SaveBitmapByExt(test::MakePhoto(120, 90), ".jpg", source);
  // Each --set belongs to the --step before it, so moving one across a --step changes which
  // operation receives the value.
  const std::vector<std::string> steps = {
      "--step", "crop", "--set", "CutWidth=90", "--set", "CutHeight=61", "--set", "DispZoom=100",
      "--step", "resize", "--set", "ZoomPercent=50",
      "--step", "watermark", "--set", "WaterText=Tessaly", "--set", "WaterFontName=DejaVu Sans"};
  // Each run gets a folder and a log named after it, such as "preset" and "preset.log", so runs do
  // not see each other's files. The arguments are taken by value because the common ones are
  // appended to them.
  auto run = [&](const std::string& out, std::vector<std::string> arguments) {
    fs::create_directories(data.file(out));
    arguments.insert(arguments.end(), {"--out", data.file(out), "--quiet", "--report", data.file(out + ".log"), source});
    EXPECT_EQ(Run(arguments), kBatchAllHandled) << err.str();
    return test::ReadTextFile(data.file(out + "/s.jpg"));
  };
  const std::string given = run("given", steps);
  // Two missing files would compare as equal, so the reference is checked to hold something before
  // others are measured against it.
  EXPECT_FALSE(given.empty());
  std::vector<std::string> save = steps;
  // With --save-recipe no pictures and no output folder are needed. The option --strip is stored
  // in the recipe as KeepPhotoData=0, so output choices travel with the steps. The comparisons
  // with the first run, made without it, rely on a source that has no photo data to lose.
  save.insert(save.end(), {"--save-recipe", data.file("web.ini"), "--strip"});
  ASSERT_EQ(Run(save), kBatchAllHandled) << err.str();
  const std::string text = test::ReadTextFile(data.file("web.ini"));
  EXPECT_NE(text.find("[Step 3]\nOperation=watermark\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Output]\nKeepPhotoData=0\n"), std::string::npos) << text;
  EXPECT_EQ(run("file", {"--recipe", data.file("web.ini")}), given);
  fs::create_directories(program.file("recipes"));
  // Copying the file into the program's folder is enough to make it a preset: "web" then names it
  // without folder or extension.
  fs::copy_file(data.file("web.ini"), program.file("recipes/web.ini"));
  EXPECT_EQ(run("preset", {"--recipe", "web"}), given);
  // The report names the recipe and its steps before its files.
  const std::string log = test::ReadTextFile(data.file("preset.log"));
  const size_t named = log.find("{\"recipe\":\"web\",\"steps\":[\"crop\",\"resize\",\"watermark\"]}\n");
  EXPECT_NE(named, std::string::npos) << log;
  EXPECT_LT(named, log.find("\"source\"")) << log;
  // The recipe's line has another shape than the file lines, and the reader must know it instead
  // of counting it as damaged.
  EXPECT_EQ(ReadReportFile(data.file("preset.log")).unreadableLines, 0u);
  // A resumed run passes over it and skips the file written.
  EXPECT_EQ(Run({"--recipe", "web", "--out", data.file("preset"), "--resume", data.file("preset.log"), source}),
            kBatchAllHandled);
  EXPECT_NE(err.str().find("1 of 1 files were written by an earlier run"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find("unreadable"), std::string::npos) << err.str();  // the recipe's line is the run's own
  // Another recipe's log is another job's: resuming from it is refused.
  EXPECT_EQ(Run({"--step", "resize", "--set", "ZoomPercent=25", "--out", data.file("preset"), "--resume",
                 data.file("preset.log"), source}),
            kBatchUsageError);
  EXPECT_NE(err.str().find("was written by another job"), std::string::npos) << err.str();
}

// Errors come out in two ways. A recipe file is read during the run, so its errors give a usage
// code and a message; wrong steps on the command line are refused while parsing and throw.
TEST_F(RecipeRunnerTest, AWrongRecipeOrStepIsRefusedBeforeAnythingRuns) {
  test::WriteTextFile(data.file("bad.ini"), "[Step 1]\nOperation=resize\nZoomType=7\n");
  fs::create_directories(data.file("out"));
  // The picture x.jpg is never created. The message must be about the recipe, which shows that it
  // is checked before the sources are.
  EXPECT_EQ(Run({"--recipe", data.file("bad.ini"), "--out", data.file("out"), data.file("x.jpg")}), kBatchUsageError);
  EXPECT_NE(err.str().find("bad.ini, line 3, [Step 1] (resize), key ZoomType"), std::string::npos) << err.str();
  EXPECT_EQ(Run({"--recipe", "nothing-of-that-name", "--out", data.file("out")}), kBatchUsageError);
  EXPECT_NE(err.str().find("Cannot read the recipe"), std::string::npos) << err.str();
  EXPECT_THROW(ParseBatchArgs({"--step", "resize", "--set", "CutX=3"}), ConversionError);
  EXPECT_THROW(ParseBatchArgs({"--step", "blur"}), ConversionError);
  // A step with which its tab would write nothing is refused as that tab is, naming step and key.
  const std::pair<std::vector<std::string>, std::string> nothing[] = {
      {{"--step", "rotate", "--set", "RotateIndex=1", "--step", "straighten"},
       "step 2 (straighten) of the recipe: AdjustIndex chooses no correction, so no file would be written"},
      {{"--step", "crop", "--set", "CutWidth=0"}, "step 1 (crop) of the recipe: CutWidth is '0', not above 0"},
  };
  for (const auto& [steps, says] : nothing) {
    std::vector<std::string> arguments = steps;
    arguments.insert(arguments.end(), {"--out", data.file("out"), data.file("x.jpg")});
    EXPECT_EQ(Run(arguments), kBatchUsageError) << says;
    EXPECT_NE(err.str().find(says), std::string::npos) << err.str();
  }
  // One tab and a list of steps are two ways to choose the work, so giving both is refused.
  EXPECT_THROW(ParseBatchArgs({"--tab", "resize", "--step", "crop"}), ConversionError);
  // Checked after all the refusals above, since each of those runs named this folder as its
  // output.
  EXPECT_TRUE(fs::is_empty(data.file("out")));
}

}  // namespace
}  // namespace tessaly
