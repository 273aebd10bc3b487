// The command-line runner: usage errors and exit statuses, settings and overrides, the search
// fallback, manual modes, parallel runs, and for every tab the same output bytes as the window's
// start button.
#include "app/batch_cli.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "operations/ui/resize_tab.h"
#include <sys/wait.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_args.h"
#include "app/ini_file.h"
#include "app/ui/recipe_page.h"
#include "app/ui/tbmain.h"
#include "operations/ui/batch_run.h"
#include "imaging/image_file.h"
#include "operations/resize.h"
#include "app/batch_report.h"
#include "platform/jpeg_codec.h"
#include "support/colour_fixtures.h"
#include "support/frame_fixtures.h"
#include "support/photo_tags.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A picture with a white border of `border` pixels around a pattern: every tab has something
// to do with it, the outline trim included.
Bitmap Bordered(int width, int height, int border) {
  // Both sides must be larger than twice the border: 8 × 8 with a border of 3 leaves a pattern of
  // 2 × 2.
  Bitmap inner = test::MakePattern(width - 2 * border, height - 2 * border);
  Bitmap picture;
  picture.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= border && y >= border && x < width - border && y < height - border;
      // A null pointer marks a border pixel, which gets 255 in all three channels. Inside, the
      // coordinates shift by the border, so with a border of 3 the pixel (3, 3) takes the
      // pattern's (0, 0).
      const uint8_t* from = inside ? inner.ScanLine(y - border) + 3 * (x - border) : nullptr;
      for (int c = 0; c < 3; ++c) row[3 * x + c] = from ? from[c] : 255;
    }
  }
  return picture;
}

// A file that cannot be opened gives an empty string, so callers that need the file to exist must
// check that separately.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> FolderBytes(const std::string& folder) {
  // The map sorts by name, so two folders can be compared whatever order the directory lists its
  // entries in.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = ReadBytes(entry.path().string());
  }
  return files;
}

Size PictureSize(const std::string& path) {
  Bitmap picture;
  LoadBitmapByExt(path, picture, OutputOptions{});
  return {picture.width(), picture.height()};
}

void WriteSettings(const std::string& path, const Lines& keys) {
  // The keys are written as plain lines, so an entry may itself be a section header such as
  // [Sharpen] or [Output]; the lines after it then belong to that section. The file is replaced,
  // not extended, at each call.
  std::string text = "[Common]\n";
  for (const std::string& key : keys) text += key + "\n";
  test::WriteTextFile(path, text);
}

// Gives each test its own settings folder and its own data folder with "in" for sources and "out"
// for results. A test usually writes Settings and Pictures, calls Run, and then looks at the exit
// status, the text in err and the files in out. GoogleTest makes a new fixture object for each
// test, so no settings or results carry over, and the folders go away with it.
class BatchCliTest : public testing::Test {
 protected:
  test::TempDir program;  // tessaly.dat lives here
  test::TempDir data;
  // Stands in for the runner's standard error. It holds the text of the last Run, since Run
  // empties it first.
  std::ostringstream err;

  // The runner treats an output folder that does not exist as a usage error, so "out" has to be
  // there before a run.
  void SetUp() override {
    fs::create_directory(data.file("in"));
    fs::create_directory(data.file("out"));
  }
  // Writes a picture into data/in and returns its path.
  std::string Picture(const std::string& name, int width, int height) {
    // The lower-cased extension picks the format while the file keeps its name, so "b.BMP" is a
    // BMP with capitals on disk. The name may lead into a subfolder of "in", which the test must
    // have created before.
    const std::string path = data.file("in/" + name);
    SaveBitmapByExt(Bordered(width, height, 3), LowerExt(name), path);
    return path;
  }
  void Settings(const Lines& keys) { WriteSettings(JoinPath(program.path(), "tessaly.dat"), keys); }
  int Run(const Lines& arguments) {
    // Clearing first lets Count see this run's messages alone. The last argument says that err is
    // not a terminal, so no progress line mixes into the text.
    err.str("");
    return RunBatchCli(ParseBatchArgs(arguments), program.path(), err, false);
  }
  std::string Out(const std::string& name) const { return data.file("out/" + name); }
  int Count(const std::string& text) const {
    int count = 0;
    // The search goes on one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t at = err.str().find(text); at != std::string::npos;
         at = err.str().find(text, at + 1)) {
      ++count;
    }
    return count;
  }
};

TEST_F(BatchCliTest, SetOverridesTheSettingsFileWhichStaysUntouched) {
  // The 5 × 5 size is a decoy: with UsePercent=1 the percentage has to decide, and a result of 5 ×
  // 5 would show that it did not. There is no --out below, so the results' folder comes from
  // SaveNewDir.
  Settings({"UsePercent=1", "ZoomPercent=100", "ZoomWidth=5", "ZoomHeight=5", "ActiveIndex=0",
            "SaveNewDir=" + data.file("out")});
  // Taken before the run, to show at the end that the --set values were not written back to the
  // file.
  const std::string before = ReadBytes(JoinPath(program.path(), "tessaly.dat"));
  const std::string source = Picture("wide.bmp", 1000, 8);
  // 33.3 % of 1000 is 332; a spin control's whole number 33 would give 330. The active page
  // comes from the last ActiveIndex given.
  EXPECT_EQ(Run({"--set", "ActiveIndex=2", "--set", "ZoomPercent=33.3", "--set", "ActiveIndex=1",
                 source}),
            kBatchAllHandled)
      << err.str();
  EXPECT_EQ(PictureSize(Out("wide.bmp")), (Size{332, 2}));
  EXPECT_EQ(ReadBytes(JoinPath(program.path(), "tessaly.dat")), before);
}

TEST_F(BatchCliTest, AnotherSettingsFileAndTheCanvasColour) {
  // The program folder gets no tessaly.dat in this test, so the values can come only from the file
  // given with --settings.
  const std::string other = data.file("other.dat");
  WriteSettings(other, {"UsePercent=1", "ZoomPercent=50", "ZoomWidth=5", "ZoomHeight=5",
                        "CanvasUse=1", "CanvasWidth=30", "CanvasHeight=30", "CanvasPos=6"});
  const std::string source = Picture("p.bmp", 20, 20);
  ASSERT_EQ(Run({"--settings", other, "--tab", "resize", "--out", data.file("out"),
                 "--canvas-color", "FF0000", source}),
            kBatchAllHandled)
      << err.str();
  Bitmap result;
  LoadBitmapByExt(Out("p.bmp"), result, OutputOptions{});
  // This must stop the test on a wrong size, because row 29 and column 29 are read next. A 20 × 20
  // picture at 50 % covers 10 × 10 of the canvas, so the last pixel lies well outside it.
  ASSERT_EQ((Size{result.width(), result.height()}), (Size{30, 30}));
  // The scaled picture sits top-left; the canvas elsewhere is red (B, G, R bytes).
  const uint8_t* corner = result.ScanLine(29) + 3 * 29;
  EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2]}), (std::vector<int>{0, 0, 255}));
}

TEST_F(BatchCliTest, WhatAResultLostIsAWarningOnStderrAndInTheReport) {
  Settings({"UsePercent=1", "ZoomPercent=50", "ZoomWidth=5", "ZoomHeight=5"});
  // A colour profile of three parts of which only the second is in the file.
  const std::string source = data.file("in/part.jpg");
  // One JPEG segment holds less than 64 KB, so a profile of 150000 bytes needs three. Index 1 is
  // the second part, which cannot make up a profile without its neighbours.
  const std::vector<JpegSegment> parts = test::ProfileSegments(test::MakeLargeRgbProfile(150000));
  test::WriteBytesFile(source, test::WithSegments(EncodeJpeg(test::MakePhoto(20, 20), 90), {parts[1]}));
  const std::string clean = Picture("clean.jpg", 20, 20);
  const std::string log = data.file("report.jsonl");
  ASSERT_EQ(Run({"--tab", "resize", "--out", data.file("out"), "--report", log, source, clean}),
            kBatchAllHandled)
      << err.str();
  EXPECT_EQ(Count("tessaly-batch: warning: " + source + ": the colour profile is incomplete (1 of 3 parts)"), 1)
      << err.str();
  // The line above accounts for the one warning there may be, so a total of one shows that
  // clean.jpg caused none.
  EXPECT_EQ(Count("warning"), 1) << err.str();
  const ReportContents report = ReadReportFile(log);
  // The records are matched by their source instead of their position, so the test does not depend
  // on the order in which the two files were reported.
  ASSERT_EQ(report.records.size(), 2u);
  for (const ReportRecord& record : report.records) {
    EXPECT_EQ(record.status, ReportStatus::kWritten);
    EXPECT_EQ(record.warnings.size(), record.source == source ? 1u : 0u) << record.source;
  }
}

TEST_F(BatchCliTest, FramesAndPagesLeftOutAreNamedInTheWarningsAndTheReport) {
  Settings({"UsePercent=1", "ZoomPercent=50", "ZoomWidth=5", "ZoomHeight=5"});
  // Each source comes with the warning expected once it is squeezed into a single picture. The
  // empty text of thumb.tif means that it must stay silent in both rounds, although it too is
  // built by MultiPageTiff.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* warning;  // "" for none
  } files[] = {
      {"moving.gif", test::TwoFrameGif(8, 6), "only the first frame was kept"},
      {"anim.webp", test::TwoFrameWebp(8, 6), "only the first frame was kept"},
      {"pages.tif", test::MultiPageTiff(8, 6, true, false), "only the first page was kept"},
      {"thumb.tif", test::MultiPageTiff(8, 6, false, true), ""},
  };
  for (const auto& f : files) test::WriteBytesFile(data.file(std::string("in/") + f.name), f.bytes);
  // Into their own formats every frame and page is resized; a PNG holds only the first.
  for (const bool onePicture : {false, true}) {
    SCOPED_TRACE(onePicture ? "as PNG" : "own formats");
    err.str("");
    // Results and report of the first round are removed, so that they can neither satisfy nor
    // disturb the checks of the second.
    fs::remove_all(data.file("out"));
    fs::create_directory(data.file("out"));
    fs::remove(data.file("log"));
    Lines arguments = {"--tab", "resize", "--out", data.file("out"), "--report", data.file("log")};
    if (onePicture) arguments.insert(arguments.end(), {"--format", "png"});
    for (const auto& f : files) arguments.push_back(data.file(std::string("in/") + f.name));
    ASSERT_EQ(Run(arguments), kBatchAllHandled) << err.str();
    const ReportContents report = ReadReportFile(data.file("log"));
    ASSERT_EQ(report.records.size(), 4u);
    for (const auto& f : files) {
      SCOPED_TRACE(f.name);
      const std::string source = data.file(std::string("in/") + f.name);
      // The first character of an empty warning is zero, which counts as false. The round with own
      // formats therefore expects no warning at all, and the PNG round expects three, one for each
      // file but thumb.tif.
      const bool warned = onePicture && *f.warning;
      EXPECT_EQ(Count("warning: " + source + ": "), warned ? 1 : 0) << err.str();
      for (const ReportRecord& record : report.records) {
        // The check holds for the record of this source; the other three are skipped here and get
        // their turn in the outer loop.
        if (record.source != source) continue;
        EXPECT_EQ(record.status, ReportStatus::kWritten);
        EXPECT_EQ(record.warnings, warned ? Lines{f.warning} : Lines{});
      }
    }
  }
}

TEST_F(BatchCliTest, WithoutFilesTheSettingsSearchFillsTheList) {
  // Each source but a.bmp tests one rule of the search: b.BMP must match *.bmp in spite of its
  // capitals, c.png must fail the pattern, and d.bmp must stay out because SearchSubFolder is 0.
  fs::create_directory(data.file("in/sub"));
  Picture("a.bmp", 10, 10);
  Picture("b.BMP", 12, 10);
  Picture("c.png", 10, 10);
  SaveBitmapByExt(Bordered(10, 10, 2), ".bmp", data.file("in/sub/d.bmp"));
  Settings({"SearchFileFolder=" + data.file("in"), "SearchFileType=*.bmp", "SearchSubFolder=0",
            "JpegQuality=80", "SaveNewDir=" + data.file("out")});
  ASSERT_EQ(Run({"--tab", "filesize"}), kBatchAllHandled) << err.str();
  Lines written;
  // FolderBytes returns the names sorted, so the comparison does not depend on which result was
  // written first.
  for (const auto& [name, bytes] : FolderBytes(data.file("out"))) written.push_back(name);
  EXPECT_EQ(written, (Lines{"a.jpg", "b.jpg"}));
}

TEST_F(BatchCliTest, AnEmptySearchIsTheWindowsMessage) {
  // SetUp leaves "in" empty, and the output folder given below exists, so the search is what stops
  // the run.
  Settings({"SearchFileFolder=" + data.file("in"), "SearchFileType=*.bmp"});
  EXPECT_EQ(Run({"--tab", "filesize", "--out", data.file("out")}), kBatchUsageError);
  EXPECT_NE(err.str().find("No picture files"), std::string::npos) << err.str();
}

TEST_F(BatchCliTest, ManualModesRunAsAutomaticWithOneNotice) {
  struct Manual {
    const char* tab;
    Lines keys;
    const char* key;
  };
  // Each entry switches a tab to its manual mode with the key that the notice has to name.
  const Manual cases[] = {
      {"crop", {"CutAuto=0", "CutWidth=4", "CutHeight=4", "DispZoom=50"}, "CutAuto"},
      {"rotate", {"RotateAuto=0", "RotateIndex=1"}, "RotateAuto"},
      {"straighten", {"AdjustAuto=0", "AdjustIndex=0"}, "AdjustAuto"},
  };
  const std::string first = Picture("m1.bmp", 12, 9);
  const std::string second = Picture("m2.png", 9, 12);
  for (const Manual& manual : cases) {
    SCOPED_TRACE(manual.tab);
    // The three modes write the same file names, so results of the mode before would hide a run
    // that wrote nothing.
    fs::remove_all(data.file("out"));
    fs::create_directory(data.file("out"));
    Settings(manual.keys);
    const int status = Run({"--tab", manual.tab, "--out", data.file("out"), first, second});
    EXPECT_EQ(status, kBatchAllHandled) << err.str();
    EXPECT_EQ(Count(manual.key), 2) << err.str();  // one notice naming the key twice
    // Two files are handled but there is one note, so the notice belongs to the run and not to
    // each file.
    EXPECT_EQ(Count("note:"), 1) << err.str();
    EXPECT_TRUE(fs::exists(Out("m1.bmp")) && fs::exists(Out("m2.png"))) << err.str();
  }
}

TEST_F(BatchCliTest, ManyWorkersEqualOneWhenTwoEntriesShareAnOutputName) {
  Lines files;
  for (int i = 0; i < 10; ++i) files.push_back(Picture("x" + std::to_string(i) + ".bmp", 30 + i, 20));
  // Both become same.jpg; the later entry replaces the earlier one, as in the window.
  files.insert(files.begin() + 2, Picture("same.png", 21, 11));
  files.push_back(Picture("same.bmp", 33, 13));
  Settings({"JpegQuality=70"});
  std::map<std::string, std::string> results[2];
  const char* jobs[] = {"1", "4"};
  for (int run = 0; run < 2; ++run) {
    // Both runs start from an empty folder, so neither finds the other's files there.
    fs::remove_all(data.file("out"));
    fs::create_directory(data.file("out"));
    Lines arguments = {"--tab", "filesize", "--out", data.file("out"), "--jobs", jobs[run]};
    arguments.insert(arguments.end(), files.begin(), files.end());
    ASSERT_EQ(Run(arguments), kBatchAllHandled) << err.str();
    EXPECT_EQ(PictureSize(Out("same.jpg")), (Size{33, 13}));
    results[run] = FolderBytes(data.file("out"));
  }
  // Twelve entries give eleven files: ten of their own names and the shared same.jpg.
  EXPECT_EQ(results[0].size(), 11u);
  // Compared inside EXPECT_TRUE so that a failure does not print the contents of all the pictures.
  EXPECT_TRUE(results[0] == results[1]);
}

TEST_F(BatchCliTest, AFailingFileIsNamedAndTheRunGoesOn) {
  Settings({"JpegQuality=70"});
  // The good file goes last in the list, behind both failing ones, so its result shows that the
  // run did not end at the first failure.
  const std::string good = Picture("good.bmp", 10, 10);
  const std::string broken = data.file("in/broken.png");
  // The extension says PNG but the content is plain text, so the file exists and fails on being
  // decoded. missing.bmp is never created and fails on being opened.
  test::WriteTextFile(broken, "not a picture");
  const std::string missing = data.file("in/missing.bmp");
  EXPECT_EQ(Run({"--tab", "filesize", "--out", data.file("out"), "--jobs", "2", broken, missing,
                 good}),
            kBatchSomeFailed);
  // Exactly one message for each failing file: a second one would mean that it was reported twice,
  // for example by the worker and again at the end.
  EXPECT_EQ(Count(broken + ": "), 1) << err.str();
  EXPECT_EQ(Count(missing + ": "), 1) << err.str();
  EXPECT_TRUE(fs::exists(Out("good.jpg")));
}

// The progress line only on a terminal; the summary at the end everywhere; neither with --quiet.
TEST_F(BatchCliTest, ProgressOnATerminalOnlyAndNeverWithQuiet) {
  Settings({"JpegQuality=70"});
  const std::string a = Picture("a.bmp", 8, 8), b = Picture("b.bmp", 8, 8);
  struct Case {
    bool terminal;
    bool quiet;
    bool shown;
  };
  // The rows are a terminal, a terminal with --quiet, and no terminal. The second shows that
  // --quiet wins over the terminal.
  for (const Case& c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    SCOPED_TRACE(testing::Message() << "terminal " << c.terminal << " quiet " << c.quiet);
    Lines arguments = {"--tab", "filesize", "--out", data.file("out"), a, b};
    if (c.quiet) arguments.insert(arguments.begin(), "--quiet");
    // Run would pass false for the terminal, so the runner is called directly here, and err has to
    // be emptied by hand.
    err.str("");
    ASSERT_EQ(RunBatchCli(ParseBatchArgs(arguments), program.path(), err, c.terminal),
              kBatchAllHandled);
    // The line is rewritten in place and ended once the run is over.
    EXPECT_TRUE(err.str().empty() || err.str().back() == '\n');
    // "2/2" followed by two spaces belongs to the last state of the progress line, when both files
    // are done.
    const bool shown = err.str().find("2/2  ") != std::string::npos &&
                       err.str().find(" files/s  ") != std::string::npos;
    EXPECT_EQ(shown, c.shown) << err.str();
    const size_t summary = err.str().find("tessaly-batch: 2 written, 0 skipped, 0 failed in ");
    EXPECT_EQ(summary != std::string::npos, !c.quiet) << err.str();
    if (c.quiet) {
      EXPECT_TRUE(err.str().empty()) << err.str();
    } else if (!c.shown) {
      EXPECT_EQ(summary, 0u) << err.str();  // the summary is all that is said
      // The first line break is also the last character, so together with the check above the
      // output is exactly one line.
      EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();
    }
  }
}

// One way to call the runner wrongly: the [Common] lines to write, the arguments, and a piece of
// the message that has to appear. "DIR" among the arguments stands for the folder of the sources.
struct UsageCase {
  const char* name;
  Lines settings;
  Lines arguments;  // "OUT" stands for the output folder, "IN" for a picture
  const char* messagePart;
};

class BatchCliUsageTest : public BatchCliTest, public testing::WithParamInterface<UsageCase> {};

// The settings are written even when the list is empty, so a case without settings still finds a
// tessaly.dat, with nothing but the section header in it.
TEST_P(BatchCliUsageTest, StopsBeforeAnyWorkWithStatusTwo) {
  Settings(GetParam().settings);
  const std::string picture = Picture("p.bmp", 10, 10);
  Lines arguments;
  for (const std::string& argument : GetParam().arguments) {
    arguments.push_back(argument == "OUT"   ? data.file("out")
                        : argument == "IN"  ? picture
                        : argument == "DIR" ? data.file("in")
                                            : argument);
  }
  EXPECT_EQ(Run(arguments), kBatchUsageError);
  EXPECT_NE(err.str().find(GetParam().messagePart), std::string::npos) << err.str();
  // An empty output folder shows that the run stopped before it wrote a first result, and not only
  // that it ended with the right status.
  EXPECT_TRUE(fs::is_empty(data.file("out")));
  EXPECT_FALSE(fs::exists(data.file("out/missing")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchCliUsageTest,
    testing::Values(
        UsageCase{"MissingOutputFolder", {}, {"--tab", "filesize", "--out", "OUT/missing", "IN"},
                  "does not exist"},
        UsageCase{"NoOutputFolder", {}, {"--tab", "filesize", "IN"}, "--out DIR"},
        UsageCase{"MissingSettingsFile", {}, {"--settings", "nowhere.dat", "--out", "OUT", "IN"},
                  "nowhere.dat"},
        UsageCase{"SettingsFileIsAFolder", {}, {"--settings", "DIR", "--out", "OUT", "IN"},
                  "is not a file"},
        UsageCase{"PageWithoutStartButton", {"ActiveIndex=9"}, {"--out", "OUT", "IN"},
                  "ActiveIndex 9"},
        // The tab's own checks and reads, as its start button makes them.
        UsageCase{"TabCheckFails", {}, {"--tab", "combine", "--out", "OUT", "IN"},
                  "the combine tab's start button stopped at its check"},
        UsageCase{"TabReadFails", {"WaterX=ten"}, {"--tab", "watermark", "--out", "OUT", "IN"},
                  "'ten' is not a valid integer value"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// ---- the program itself: options, help and exit statuses of the executable ----

struct Process {
  // The exit status, or -1 when the program did not end by itself, as after a signal.
  int status;
  std::string out, err;
};

// Runs the built executable through the shell and collects both of its streams in files of the
// scratch folder, which the next call with the same folder overwrites. The arguments go into the
// command as they are, so callers have to put quotes around paths. Qt's offscreen platform lets
// the program start on a machine without a display.
Process RunProgram(const std::string& arguments, const test::TempDir& scratch) {
  const std::string out = scratch.file("stdout"), err = scratch.file("stderr");
  const std::string command = std::string("QT_QPA_PLATFORM=offscreen '") + TESSALY_BINARY_DIR +
                              "/tessaly-batch' " + arguments + " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  // std::system returns a wait status, not the exit code, so it has to be unpacked. An exit with 2
  // arrives as 512 on Linux.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadBytes(out), ReadBytes(err)};
}

TEST(BatchProgramTest, HelpAndUsageErrors) {
  test::TempDir scratch;
  const Process help = RunProgram("--help", scratch);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tessaly-batch [--settings FILE]"), std::string::npos);
  // One example for each kind of mistake: an unknown option, an unknown tab, an unknown key, a
  // number out of range, a value of the wrong type, and an option without its value.
  for (const char* arguments : {"--bogus", "--tab colour2", "--set NoSuchKey=1", "--jobs 0",
                                "--set CutAuto=yes", "--out"}) {
    SCOPED_TRACE(arguments);
    const Process bad = RunProgram(arguments, scratch);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("tessaly-batch --help"), std::string::npos) << bad.err;
    // Usage errors belong on standard error alone, so a program that reads the runner's output is
    // not handed an error text as data.
    EXPECT_TRUE(bad.out.empty());
  }
}

TEST(BatchProgramTest, AReportOfDashGoesToStandardOutput) {
  test::TempDir dir;
  fs::create_directory(dir.file("out"));
  SaveBitmapByExt(test::MakePattern(6, 4), ".bmp", dir.file("a.bmp"));
  // With --quiet nothing but the report is expected on standard output, which makes the exact line
  // count below possible.
  const Process run = RunProgram("--quiet --tab filesize --report - --out '" + dir.file("out") +
                                     "' '" + dir.file("a.bmp") + "'",
                                 dir);
  EXPECT_EQ(run.status, 0) << run.err;
  // The job's fingerprint, then the entry's line.
  EXPECT_EQ(run.out.rfind("{\"job\":\"", 0), 0u) << run.out;
  // Cuts off the first line. Searching backwards from position 0, as rfind does here, can match
  // only at the start, so it works as a test for a prefix.
  const std::string entry = run.out.substr(run.out.find('\n') + 1);
  EXPECT_EQ(entry.rfind("{\"source\":\"" + dir.file("a.bmp") + "\",", 0), 0u) << run.out;
  EXPECT_NE(entry.find("\"status\":\"written\""), std::string::npos) << run.out;
  // Two line breaks: one for the job and one for the single entry.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2);
  // The dash must not be taken for a file name, neither in the working directory, which the
  // program shares with this test, nor in the output folder.
  EXPECT_FALSE(fs::exists("-"));
  EXPECT_FALSE(fs::exists(dir.file("out/-")));
}

TEST(BatchProgramTest, TheProgressLineNeedsATerminalThatKnowsEscapes) {
  struct Case {
    bool terminal;
    const char* term;
    bool wanted;
  };
  // A null pointer stands for a TERM that is not set. The last row has a capable TERM but no
  // terminal, so both conditions are needed.
  for (const Case& c : {Case{true, "xterm-256color", true}, Case{true, "linux", true},
                        Case{true, "dumb", false}, Case{true, "", false}, Case{true, nullptr, false},
                        Case{false, "xterm", false}}) {
    EXPECT_EQ(ProgressLineWanted(c.terminal, c.term), c.wanted)
        << c.terminal << " " << (c.term ? c.term : "(unset)");
  }
}

TEST(BatchProgramTest, RunsAndReportsAFailedFile) {
  test::TempDir dir;
  fs::create_directory(dir.file("out"));
  SaveBitmapByExt(test::MakePattern(6, 4), ".bmp", dir.file("a.bmp"));
  const Process run =
      RunProgram("--quiet --tab filesize --out '" + dir.file("out") + "' '" + dir.file("a.bmp") +
                     "' '" + dir.file("none.bmp") + "'",
                 dir);
  // Status 1 means that some files failed, unlike the 2 of a usage error. The failed file is named
  // although --quiet is given.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(dir.file("none.bmp")), std::string::npos) << run.err;
  // The file-size tab writes JPEG, so a.bmp turns into a.jpg with its 6 × 4 pixels unchanged.
  EXPECT_EQ(PictureSize(dir.file("out/a.jpg")), (Size{6, 4}));
}

// ---- the window's start button and the runner write the same bytes ----

struct TabCase {
  const char* tab;
  const char* startButton;
  Lines settings;
};

// One output option chosen: the runner gets it as its flag, the window from the settings file.
struct OptionCase {
  const char* name;
  Lines flags;        // tessaly-batch's options
  const char* line;   // the [Output] line; nullptr for the defaults
};

// Combines the tabs with the output options, so that each option is tried on each tab: 10 tabs and
// 13 options make 130 tests.
class BatchCliWindowTest : public BatchCliTest,
                           public testing::WithParamInterface<std::tuple<TabCase, OptionCase>> {};

TEST_P(BatchCliWindowTest, SameBytesAsTheStartButton) {
  const auto& [tab, option] = GetParam();
  // Two entries share the name "one": they meet in the output folder (the file-size tab writes
  // both as one.jpg), so the runner and the window's workers handle them in list order. A phone
  // photo stored sideways with a profile and tags, whose size is whole blocks.
  fs::create_directory(data.file("in/more"));
  const std::string phone = Picture("seven.jpg", 48, 32);
  // The tags are written into the finished JPEG, so the picture has to be saved before them.
  // Orientation 6 means that a viewer turns the picture a quarter clockwise, which makes 48 × 32
  // appear as 32 × 48. Both sides are multiples of 16.
  test::PhotoTagsSpec tags;
  tags.orientation = 6;
  tags.dateTaken = "2020:01:02 03:04:05";
  tags.icc = test::MakeIccProfile("Adobe RGB (1998)");
  tags.xmpTitle = "Pier";
  tags.iptcCaption = "The pier";
  test::WritePhotoTags(phone, tags);
  const Lines files = {Picture("one.bmp", 31, 23), Picture("two.jpg", 40, 26),
                       Picture("three.png", 26, 34), Picture("four.webp", 22, 18),
                       Picture("five.tif", 19, 27), Picture("more/one.png", 22, 19),
                       Picture("six.jpg", 28, 21), phone};
  // The background for the combine tab lies beside "in" and "out", so it is neither one of the
  // sources nor among the compared results.
  SaveBitmapByExt(test::MakePhoto(60, 50), ".bmp", data.file("back.bmp"));
  Lines settings = tab.settings;
  settings.push_back("CombineBackFile=" + data.file("back.bmp"));
  Settings(settings);

  // The runner first: the window writes its settings back when it closes.
  Lines arguments = {"--tab", tab.tab, "--out", data.file("out"), "--jobs", "3",
                     "--canvas-color", "204060"};
  arguments.insert(arguments.end(), option.flags.begin(), option.flags.end());
  arguments.insert(arguments.end(), files.begin(), files.end());
  // At this point the settings file has no [Output] section, so the runner can know the chosen
  // option only from its flags.
  const int status = Run(arguments);
  ASSERT_EQ(status, kBatchAllHandled) << err.str();

  if (option.line) {
    // The header goes last because it claims the lines after it; placed earlier it would take the
    // tab's own keys with it. This also works for the sharpen tab, whose settings already end
    // inside another section.
    settings.push_back("[Output]");
    settings.push_back(option.line);
    Settings(settings);
  }
  fs::create_directory(data.file("window"));
  SetBatchWorkers(3);  // the window's run on several workers, as the runner's
  // Puts the worker count back however the test ends, including the early return of a failed
  // ASSERT, so that later tests do not run with three workers.
  const auto everyCore = qScopeGuard([] { SetBatchWorkers(0); });
  {
    // Declared before the window, so it is destroyed after it; the window keeps a pointer to it.
    // The block closes the window before the folders are compared.
    test::FakePrompts prompts;
    TfrmMain main(program.path(), &prompts);
    // The same colour as the runner's --canvas-color 204060, set directly on the tab.
    main.findChild<ResizeTab*>()->canvasColor = RGB(0x20, 0x40, 0x60);
    main.outputRow().edtSaveDir()->setText(QString::fromStdString(data.file("window")));
    // Emptied first so that the list holds just these files, in the order the runner got them. The
    // order matters for the two entries called "one".
    main.listPane().lstFiles()->clear();
    for (const std::string& file : files)
      main.listPane().lstFiles()->addItem(QString::fromStdString(file));
    auto* start = main.findChild<QPushButton*>(QString::fromLatin1(tab.startButton));
    ASSERT_TRUE(start);
    // The button's handler runs inside click, and the checks below count on the batch being over
    // when it returns.
    start->click();
    // "one.bmp" and "more/one.png" may meet in one output name: the end box names it, nothing else.
    EXPECT_TRUE(prompts.messages.isEmpty() && prompts.errors.isEmpty())
        << prompts.messages.join("; ").toStdString() << prompts.errors.join("; ").toStdString();
    for (const QString& report : prompts.reports)
      EXPECT_TRUE(report.contains("/one.") && !report.contains("failed:")) << report.toStdString();
  }
  const auto window = FolderBytes(data.file("window"));
  const auto runner = FolderBytes(data.file("out"));
  // Without this, two empty folders would count as equal. The equal sizes and the lookup of each
  // name then show that both sides wrote the same set of files.
  EXPECT_FALSE(window.empty());
  EXPECT_EQ(window.size(), runner.size());
  for (const auto& [name, bytes] : window) {
    ASSERT_TRUE(runner.count(name)) << name;
    EXPECT_TRUE(runner.at(name) == bytes) << name << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, BatchCliWindowTest,
    testing::Combine(
        testing::Values(
            TabCase{"watermark", "btnGo",
                    {"UseWaterText=1", "WaterText=Tessaly", "WaterPosition=3", "WaterX=2",
                     "WaterY=3", "WaterTrans=40", "WaterFontSize=9", "WaterFontColor=255"}},
            TabCase{"resize", "btnZoomGo",
                    {"UsePercent=0", "UseExact=1", "ZoomWidth=17", "ZoomHeight=11", "ZoomType=1",
                     "CanvasUse=1", "CanvasWidth=30", "CanvasHeight=30", "CanvasPos=3"}},
            TabCase{"filesize", "btnSizeGo", {"JpegQuality=35"}},
            TabCase{"crop", "btnCutGo",
                    {"CutX=2", "CutY=1", "CutWidth=9", "CutHeight=7", "UseCutFix=1",
                     "DispZoom=50"}},
            TabCase{"rotate", "btnRotaGo", {"RotateIndex=1", "RotateAuto=1"}},
            TabCase{"straighten", "btnAdjGo", {"AdjustIndex=1", "AdjustAuto=1"}},
            TabCase{"colour", "btnColorGo", {"UseColorBit=1", "UseColorChange=0", "ColorBit=2"}},
            TabCase{"outline", "btnOutlineCut", {"OutlineColor=0xFFFFFF", "OutlineEdge=1"}},
            TabCase{"combine", "btnCombineGo", {"CombineX=5", "CombineY=4"}},
            // The sharpen tab's keys have their own section, after the [Common] keys.
            TabCase{"sharpen", "btnSharpenGo",
                    {"[Sharpen]", "SharpenAmount=180", "SharpenRadius=14", "SharpenThreshold=2"}}),
        testing::Values(OptionCase{"defaults", {}, nullptr},
                        OptionCase{"sideways", {"--no-upright"}, "UprightOnLoad=0"},
                        OptionCase{"strip", {"--strip"}, "KeepPhotoData=0"},
                        OptionCase{"dates", {"--keep-dates"}, "KeepFileDates=1"},
                        OptionCase{"lossless", {"--lossless"}, "LosslessJpegTurns=1"},
                        OptionCase{"skip", {"--clash", "skip"}, "NameClash=1"},
                        OptionCase{"number", {"--set", "NameClash=2"}, "NameClash=2"},
                        OptionCase{"quality", {"--quality", "60"}, "WriteJpegQuality=60"},
                        OptionCase{"webp", {"--format", "webp", "--quality", "70"},
                                   "OutputFormat=3\nWriteJpegQuality=70"},
                        OptionCase{"tiff", {"--format", "tiff"}, "OutputFormat=4"},
                        OptionCase{"shrink", {"--shrink-on-load"}, "ShrinkOnLoad=1"},
                        OptionCase{"requantize", {"--requantize"}, "RequantizeJpeg=1"},
                        OptionCase{"blockcrop", {"--set", "LosslessJpegCrop=2"},
                                   "LosslessJpegCrop=2"})),
    [](const testing::TestParamInfo<std::tuple<TabCase, OptionCase>>& info) {
      // Gives names such as resize_webp. GoogleTest accepts only letters, digits and underscores
      // here, and each name has to be unique, so new entries must follow that.
      return std::string(std::get<0>(info.param).tab) + "_" + std::get<1>(info.param).name;
    });


// ---- a recipe run from the window's recipe page and by the runner writes the same bytes ----

struct RecipeCase {
  // The text is appended to the recipe after its third step, so it has to begin with a section
  // header of its own, or be empty.
  const char* name;
  const char* more;  // sections after the three steps ("@MARK@" = a picture outside the sources)
};

class BatchCliRecipeWindowTest : public BatchCliTest, public testing::WithParamInterface<RecipeCase> {};

TEST_P(BatchCliRecipeWindowTest, SameBytesAsTheRecipePage) {
  const Lines files = {Picture("one.bmp", 41, 33), Picture("two.jpg", 48, 32), Picture("three.png", 36, 44),
                       Picture("four.webp", 30, 26)};
  fs::create_directory(data.file("marks"));
  SaveBitmapByExt(test::MakePattern(6, 4), ".png", data.file("marks/mark.png"));
  const auto ReplacedMark = [this](std::string text) {
    // A recipe without the placeholder passes through unchanged. The 6 is the length of "@MARK@",
    // and only the first one is replaced.
    const size_t at = text.find("@MARK@");
    if (at != std::string::npos) text.replace(at, 6, data.file("marks/mark.png"));
    return text;
  };
  const std::string recipe = data.file("web.ini");
  // The crop must fit the smallest source: in four.webp, 30 × 26, it spans columns 2 to 29 and
  // rows 1 to 22, exactly up to the right edge. Halving 28 × 22 then gives 14 × 11 for each
  // picture.
  test::WriteTextFile(recipe, std::string("[Step 1]\nOperation=crop\nUseCutFix=1\nCutX=2\nCutY=1\n"
                                          "CutWidth=28\nCutHeight=22\nDispZoom=100\n"
                                          "[Step 2]\nOperation=resize\nZoomPercent=50\n"
                                          "[Step 3]\nOperation=watermark\nUseWaterText=1\nWaterText=Tessaly\n"
                                          "WaterPosition=3\nWaterFontSize=7\nWaterTrans=40\n") +
                                  ReplacedMark(GetParam().more));
  // Leaves [Common] empty, so both sides start from the same settings and the operations' values
  // come from the recipe.
  Settings({});
  const int status = Run({"--recipe", recipe, "--out", data.file("out"), "--jobs", "3", files[0], files[1],
                          files[2], files[3]});
  ASSERT_EQ(status, kBatchAllHandled) << err.str();

  fs::create_directory(data.file("window"));
  SetBatchWorkers(3);
  const auto everyCore = qScopeGuard([] { SetBatchWorkers(0); });
  {
    test::FakePrompts prompts;
    TfrmMain main(program.path(), &prompts);
    // The recipe as a preset, loaded on the page and started there.
    const std::string presets = RecipePresetFolder(main.folders());
    // The preset folder may not exist yet in a new program folder, and copying into it would fail.
    fs::create_directories(presets);
    fs::copy_file(recipe, JoinPath(presets, "web.ini"));
    RecipePage& page = *main.findChild<RecipePage*>();
    // Selects the copied file by its name without the extension; the button below then loads the
    // selected preset.
    page.fillPresets("web");
    page.btnLoadPreset->click();
    // Checks the loaded steps before anything runs, so a fault in loading shows up as such and not
    // as a difference in the pictures' bytes.
    ASSERT_EQ(page.recipe(), LoadRecipeFile(recipe));
    main.outputRow().edtSaveDir()->setText(QString::fromStdString(data.file("window")));
    main.listPane().lstFiles()->clear();
    for (const std::string& file : files) main.listPane().lstFiles()->addItem(QString::fromStdString(file));
    page.btnRecipeGo->click();
    // Unlike in the test of the tabs, reports must be empty too: the four sources have different
    // names, so no two results can meet.
    EXPECT_TRUE(prompts.messages.isEmpty() && prompts.errors.isEmpty() && prompts.reports.isEmpty())
        << prompts.messages.join("; ").toStdString() << prompts.errors.join("; ").toStdString()
        << prompts.reports.join("; ").toStdString();
  }
  const auto window = FolderBytes(data.file("window"));
  const auto runner = FolderBytes(data.file("out"));
  // One result for each source; this also rules out that both folders are empty.
  EXPECT_EQ(window.size(), files.size());
  EXPECT_EQ(window.size(), runner.size());
  for (const auto& [name, bytes] : window) {
    ASSERT_TRUE(runner.count(name)) << name;
    EXPECT_TRUE(runner.at(name) == bytes) << name << " differs";
  }
  if (std::string(GetParam().more).find("[Output]") == std::string::npos) {
    // two.jpg goes from 48 × 32 to 28 × 22 by the crop and to 14 × 11 by the resize, and the later
    // steps keep that size.
    EXPECT_EQ(PictureSize(data.file("window/two.jpg")), (Size{14, 11}));
  } else {
    EXPECT_TRUE(window.count("two.webp"));  // the recipe's own output format
  }
}

// Beyond the three common steps, the cases try an output section in the recipe, two more
// operations, and a mark read from a picture file. The last one needs an absolute path, which the
// test puts in for the placeholder.
INSTANTIATE_TEST_SUITE_P(Recipes, BatchCliRecipeWindowTest,
                         testing::Values(RecipeCase{"sameFormats", ""},
                                         RecipeCase{"ownOutput", "[Output]\nOutputFormat=3\nWriteJpegQuality=70\n"},
                                         // Colour and sharpen steps, in bands for the JPEG.
                                         RecipeCase{"colourSharpen", "[Step 4]\nOperation=colour\nColorBit=3\n"
                                                                     "[Step 5]\nOperation=sharpen\nSharpenRadius=15\n"},
                                         // A step's own watermark picture, outside the sources' folders.
                                         RecipeCase{"pictureMark",
                                                    "[Step 4]\nOperation=watermark\nUseWaterText=0\n"
                                                    "UseWaterImage=1\nWaterImage=@MARK@\nWaterPosition=1\n"}),
                         [](const testing::TestParamInfo<RecipeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaly
