// The command-line runner without any window: what it links, and how its messages name the
// settings behind them.
#include "app/batch_cli.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_report.h"
#include "app/ini_file.h"
#include "app/settings_table.h"
#include "imaging/image_file.h"
#include "platform/decode_limit.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The libraries a program names in its dynamic section.
std::vector<std::string> NeededLibraries(const std::string& program) {
  std::vector<std::string> needed;
  const std::string command = "readelf -d '" + program + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return needed;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    const std::string text(line);
    const size_t open = text.find("Shared library: [");
    if (open == std::string::npos) continue;
    const size_t start = open + 17;
    needed.push_back(text.substr(start, text.find(']', start) - start));
  }
  pclose(pipe);
  return needed;
}

TEST(BatchProgramLinkTest, TheRunnerLinksNoWindowLibrary) {
  const std::vector<std::string> needed = NeededLibraries(std::string(TESSALY_BINARY_DIR) + "/tessaly-batch");
  ASSERT_FALSE(needed.empty()) << "readelf found no dynamic section";
  bool libc = false;
  for (const std::string& library : needed) {
    libc = libc || library.rfind("libc.so", 0) == 0;
    for (const char* window : {"Qt", "libX", "libxcb", "libGL", "libEGL", "libwayland"}) {
      EXPECT_EQ(library.find(window), std::string::npos) << library;
    }
  }
  EXPECT_TRUE(libc);  // the listing was read
}

class BatchCliCoreTest : public testing::Test {
 protected:
  test::TempDir program;
  test::TempDir data;
  std::ostringstream err;

  void SetUp() override {
    fs::create_directory(data.file("out"));
    source = data.file("p.bmp");
    SaveBitmapByExt(test::MakePattern(12, 9), ".bmp", source);
  }
  void Settings(const Lines& keys) {
    std::string text = "[Common]\n";
    for (const std::string& key : keys) text += key + "\n";
    test::WriteTextFile(JoinPath(program.path(), kSettingsFileName), text);
  }
  int Run(const Lines& arguments) {
    err.str("");
    return RunBatchCli(ParseBatchArgs(arguments), program.path(), err, false);
  }
  std::string source;
};

TEST_F(BatchCliCoreTest, ASetOptionIsTheSameLineOfTheSettingsFile) {
  // A text of blanks in quotes keeps its blanks in both, so both runs draw the same watermark.
  const std::string blanks = "WaterText=\"   \"";
  Lines results;
  for (const bool inFile : {true, false}) {
    Settings(inFile ? Lines{"WaterFontSize=30", blanks} : Lines{"WaterFontSize=30"});
    fs::remove_all(data.file("out"));
    fs::create_directory(data.file("out"));
    Lines arguments = {"--tab", "watermark", "--out", data.file("out"), source};
    if (!inFile) arguments.insert(arguments.begin(), {"--set", blanks});
    ASSERT_EQ(Run(arguments), kBatchAllHandled) << err.str();
    results.push_back(test::ReadTextFile(data.file("out/p.bmp")));
  }
  EXPECT_EQ(results[0], results[1]);
  // The window refuses an empty text; blanks are a text.
  Settings({"WaterText="});
  EXPECT_EQ(Run({"--tab", "watermark", "--out", data.file("out"), source}), kBatchUsageError);
  EXPECT_NE(err.str().find("WaterText: Please enter the watermark text"), std::string::npos)
      << err.str();
}

struct MessageCase {
  const char* name;
  Lines settings;
  Lines arguments;  // "OUT" the output folder, "FILE" a regular file, "IN" the picture
  const char* expected;
  const char* absent;
};

class BatchCliMessageTest : public BatchCliCoreTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(BatchCliMessageTest, NamesWhatIsWrong) {
  Settings(GetParam().settings);
  Lines arguments;
  for (const std::string& argument : GetParam().arguments) {
    arguments.push_back(argument == "OUT" ? data.file("out") : argument == "FILE" ? source
                        : argument == "IN" ? source : argument);
  }
  EXPECT_EQ(Run(arguments), kBatchUsageError);
  EXPECT_NE(err.str().find(GetParam().expected), std::string::npos) << err.str();
  if (GetParam().absent) {
    EXPECT_EQ(err.str().find(GetParam().absent), std::string::npos) << err.str();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchCliMessageTest,
    testing::Values(MessageCase{"emptySizeInExactMode",
                                {"UsePercent=0", "UseExact=1"},
                                {"--tab", "resize", "--out", "OUT", "IN"},
                                "the resize tab: ZoomWidth: '' is not a valid integer value",
                                nullptr},
                    MessageCase{"outputIsAFile",
                                {},
                                {"--tab", "filesize", "--out", "FILE", "IN"},
                                "is not a folder",
                                "does not exist"},
                    MessageCase{"checkNamesItsKey",
                                {},
                                {"--tab", "rotate", "--out", "OUT", "IN"},
                                "the rotate tab's start button stopped at its check: RotateIndex: ",
                                nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchCliCoreTest, AValueThatCannotBeReadKeepsItsDesignValueAndTheRestIsRead) {
  // JpegQuality comes after ZoomPercent: it is read as in the window, with a warning naming the
  // key that kept its design value.
  Settings({"ZoomPercent=abc", "JpegQuality=20"});
  ASSERT_EQ(Run({"--tab", "filesize", "--out", data.file("out"), source}), kBatchAllHandled)
      << err.str();
  EXPECT_NE(err.str().find("ZoomPercent is 'abc', not a whole number; as in the window, it keeps its design value"),
            std::string::npos)
      << err.str();
  Settings({"JpegQuality=100"});
  fs::create_directory(data.file("high"));
  ASSERT_EQ(Run({"--tab", "filesize", "--out", data.file("high"), source}), kBatchAllHandled);
  EXPECT_LT(fs::file_size(data.file("out/p.jpg")), fs::file_size(data.file("high/p.jpg")));
}

// ---- runs that meet hostile or careless input ----

// Every hostile file of a run is named with its reason, nothing is written for it, and every other
// file is written: a named pipe (opening it would wait), a link to /dev/zero named as a picture
// (reading it would never end), a truncated JPEG, a progressive JPEG whose header claims
// 20000 × 20000 (even its band, the coefficients libjpeg keeps, is beyond the run's memory) and a
// run-length BMP claiming 32000 × 32000 (far beyond it).
TEST_F(BatchCliCoreTest, HostileFilesAreNamedAndEveryOtherFileIsWritten) {
  const std::string in = data.file("in");
  fs::create_directory(in);
  const Bitmap photo = test::MakePhoto(64, 48);
  SaveBitmapByExt(photo, ".jpg", in + "/good1.jpg");
  SaveBitmapByExt(photo, ".png", in + "/good2.png");
  ASSERT_EQ(mkfifo((in + "/pipe.jpg").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", in + "/zero.png");
  std::vector<uint8_t> cut = EncodeJpeg(photo);
  cut.resize(cut.size() / 2);
  WriteFileAtomic(in + "/cut.jpg", cut);
  WriteFileAtomic(in + "/bomb.jpg", test::JpegHeaderBomb(20000, 20000));
  const std::vector<uint8_t> rle = test::BmpClaiming(32000, 32000, 8, 1);
  WriteFileAtomic(in + "/rle.bmp", rle);

  const Lines order = {"good1.jpg", "pipe.jpg", "zero.png", "cut.jpg", "bomb.jpg", "rle.bmp", "good2.png"};
  Lines arguments = {"--tab", "filesize", "--out", data.file("out"), "--memory-limit", "1G"};
  for (const std::string& name : order) arguments.push_back(in + "/" + name);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(arguments), kBatchSomeFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  const std::string said = err.str();
  const struct {
    const char* name;
    const char* reason;
  } named[] = {{"pipe.jpg", "It is a named pipe, not a regular file."},
               {"zero.png", "It is a device, not a regular file."},
               {"cut.jpg", "Cannot read the JPEG picture: "},
               {"bomb.jpg", "the picture (20000 \xC3\x97 20000) needs "},
               {"rle.bmp", "the picture (32000 \xC3\x97 32000) needs "}};
  for (const auto& n : named) {
    const std::string line = "tessaly-batch: " + in + "/" + n.name + ": ";
    const size_t at = said.find(line);
    ASSERT_NE(at, std::string::npos) << n.name << "\n" << said;
    const std::string message = said.substr(at, said.find('\n', at) - at);
    EXPECT_NE(message.find(n.reason), std::string::npos) << message;
  }
  EXPECT_NE(said.find("GB, more than the memory limit of 1.0 GB"), std::string::npos) << said;
  EXPECT_EQ(said.find("good"), std::string::npos) << said;
  Lines written;
  for (const auto& entry : fs::directory_iterator(data.file("out"))) {
    written.push_back(entry.path().filename());
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (Lines{"good1.jpg", "good2.jpg"}));
}

// A picture above the decoders' default cap is decoded when it fits the run's memory limit.
TEST_F(BatchCliCoreTest, APictureThatFitsTheBudgetIsHandledWhateverTheDefaultCap) {
  SetMaxDecodedPictureBytes(16 * 1024);  // the cap of a run without a budget, made small
  SaveBitmapByExt(test::MakePhoto(200, 150), ".jpg", data.file("big.jpg"));
  Bitmap refused;
  EXPECT_THROW(ReadJpegFile(data.file("big.jpg"), refused), ImageReadError);
  const int status = Run({"--tab", "filesize", "--out", data.file("out"), "--memory-limit", "64M",
                          data.file("big.jpg")});
  SetMaxDecodedPictureBytes(0);
  EXPECT_EQ(status, kBatchAllHandled) << err.str();
  EXPECT_TRUE(fs::exists(data.file("out/big.jpg")));
  EXPECT_EQ(MaxDecodedPictureBytes(), kDefaultMaxDecodedPictureBytes);
}

// Settings with which a tab writes no file at all are refused before any work, naming the key.
TEST_F(BatchCliCoreTest, SettingsThatCanWriteNothingAreRefusedBeforeAnyWork) {
  const struct {
    const char* tab;
    Lines sets;
    const char* message;
  } cases[] = {
      {"crop", {"UseCutFix=1", "CutWidth=0"}, "the crop tab: CutWidth is '0', not above 0"},
      {"crop", {"UseCutFix=1", "CutHeight=-5"}, "the crop tab: CutHeight is '-5', not above 0"},
      {"straighten", {"AdjustIndex=-1"}, "the straighten tab: AdjustIndex chooses no correction"},
      // (A percentage not above 0 is refused as --set reads it, as a recipe step's: see the
      // declarations' test.)
      {"resize", {"UseExact=1", "ZoomWidth=0", "ZoomHeight=5"}, "the resize tab: ZoomWidth is '0', not above 0"},
  };
  for (const auto& c : cases) {
    Settings({});
    Lines arguments = {"--tab", c.tab, "--out", data.file("out")};
    for (const std::string& set : c.sets) arguments.insert(arguments.end(), {"--set", set});
    arguments.push_back(source);
    EXPECT_EQ(Run(arguments), kBatchUsageError) << c.message << "\n" << err.str();
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_TRUE(fs::is_empty(data.file("out"))) << c.message;
  }
}

// Entries the tabs skip quietly in the window (a picture that does not load) are named by the
// runner and make its status 1; the other files are written.
TEST_F(BatchCliCoreTest, QuietSkipsAreNamedAndCount) {
  test::WriteTextFile(data.file("bad.png"), "not a picture at all");
  struct Case {
    const char* tab;
    Lines sets;
    Lines files;
    const char* named;  // the entry named
    const char* reason;
    Lines written;
  };
  const std::string background = data.file("bad.png");  // exists, but is no picture
  const Case cases[] = {
      {"watermark", {"UseWaterText=1", "WaterText=x"}, {"bad.png", "p.bmp"}, "bad.png", ": skipped: not written: ", {"p.bmp"}},
      {"outline", {}, {"bad.png", "p.bmp"}, "bad.png", ": skipped: not written: ", {"p.bmp"}},
      {"combine", {"CombineBackFile=" + background}, {"p.bmp"}, "p.bmp",
       ": skipped: not written: the background picture", {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(data.file("out"));
    fs::create_directory(data.file("out"));
    Settings({});
    Lines arguments = {"--tab", c.tab, "--out", data.file("out")};
    for (const std::string& set : c.sets) arguments.insert(arguments.end(), {"--set", set});
    for (const std::string& file : c.files) arguments.push_back(data.file(file));
    EXPECT_EQ(Run(arguments), kBatchSomeFailed) << c.tab << "\n" << err.str();
    EXPECT_NE(err.str().find(data.file(c.named) + c.reason), std::string::npos) << c.tab << "\n" << err.str();
    for (const std::string& name : c.written) EXPECT_TRUE(fs::exists(data.file("out/" + name))) << c.tab;
  }
}

// The report names the file each entry actually wrote under the name policy: numbered names,
// also for two sources of one name in one run, and the file a skip kept.
TEST_F(BatchCliCoreTest, TheReportNamesTheFileTheNamePolicyWrote) {
  fs::create_directory(data.file("other"));
  const std::string twin = data.file("other/p.bmp");
  SaveBitmapByExt(test::MakePattern(7, 5), ".bmp", twin);
  Settings({"UsePercent=1", "ZoomPercent=100", "ZoomWidth=1", "ZoomHeight=1"});
  const std::string log = data.file("report.jsonl");
  auto run = [&](const char* policy, const Lines& files) {
    Lines arguments = {"--tab", "resize", "--out", data.file("out"), "--clash", policy,
                       "--report", log, "--jobs", "2"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    EXPECT_EQ(Run(arguments), kBatchAllHandled) << err.str();
  };
  run("replace", {source});
  run("number", {source, twin});
  run("skip", {source});
  const std::vector<ReportRecord> records = ReadReportFile(log).records;
  ASSERT_EQ(records.size(), 4u);
  const std::string out = data.file("out/");
  EXPECT_EQ(records[0].output, out + "p.bmp");
  EXPECT_EQ(records[0].status, ReportStatus::kWritten);
  EXPECT_EQ(records[0].error, "");
  // One after the other, in list order: the first source takes " (2)", its twin " (3)".
  const ReportRecord& first = records[1].source == source ? records[1] : records[2];
  const ReportRecord& second = records[1].source == source ? records[2] : records[1];
  EXPECT_EQ(first.output, out + "p (2).bmp");
  EXPECT_EQ(second.output, out + "p (3).bmp");
  for (const ReportRecord* numbered : {&first, &second}) {
    EXPECT_EQ(numbered->status, ReportStatus::kWritten);
    EXPECT_EQ(numbered->bytesOut, fs::file_size(numbered->output));
  }
  Bitmap twinOut;
  LoadBitmapByExt(out + "p (3).bmp", twinOut, OutputOptions{});
  EXPECT_EQ(twinOut.width(), 7);
  EXPECT_EQ(records[3].status, ReportStatus::kSkipped);
  EXPECT_EQ(records[3].output, "");
  EXPECT_EQ(records[3].error, "not written: the output \"" + out + "p.bmp\" exists and is kept");
}

// Two sources of one run written under one name with "replace": the run ends normally, and the
// replaced output is a warning in the report and in the summary, naming what keeps both.
TEST_F(BatchCliCoreTest, AnOutputReplacedInTheSameRunIsWarnedOf) {
  fs::create_directories(data.file("2024"));
  fs::create_directories(data.file("2025"));
  SaveBitmapByExt(test::MakePattern(7, 5), ".bmp", data.file("2024/a.bmp"));
  SaveBitmapByExt(test::MakePattern(9, 5), ".bmp", data.file("2025/a.bmp"));
  Settings({"UsePercent=1", "ZoomPercent=100", "ZoomWidth=1", "ZoomHeight=1"});
  const std::string log = data.file("report.jsonl");
  ASSERT_EQ(Run({"--tab", "resize", "--out", data.file("out"), "--report", log, "--jobs", "2",
                 data.file("2024/a.bmp"), data.file("2025/a.bmp")}),
            kBatchAllHandled)
      << err.str();
  const std::vector<ReportRecord> records = ReadReportFile(log).records;
  ASSERT_EQ(records.size(), 2u);
  const ReportRecord& later = records[0].source == data.file("2025/a.bmp") ? records[0] : records[1];
  EXPECT_EQ(later.status, ReportStatus::kWritten);
  ASSERT_EQ(later.warnings.size(), 1u);
  EXPECT_NE(later.warnings[0].find("written from \"" + data.file("2024/a.bmp") + "\" earlier in this run"),
            std::string::npos) << later.warnings[0];
  EXPECT_NE(later.warnings[0].find("--keep-tree"), std::string::npos) << later.warnings[0];
  EXPECT_NE(err.str().find("--keep-tree keeps both"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("2 written, 0 skipped, 0 failed in "), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("; 1 replaced an output of this run"), std::string::npos) << err.str();
}

// The report holds the job's fingerprint: resuming with other settings or another shard count is
// refused (its outputs were made otherwise) unless --resume-any; the same job resumes and logs no
// line for what it skips.
TEST_F(BatchCliCoreTest, AResumeOfAnotherJobIsRefused) {
  Settings({"UsePercent=1", "ZoomPercent=50", "ZoomWidth=1", "ZoomHeight=1"});
  const std::string log = data.file("report.jsonl");
  const Lines common = {"--tab", "resize", "--out", data.file("out"), "--report", log, "--resume", log};
  auto run = [&](const Lines& more) {
    Lines arguments = common;
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back(source);
    return Run(arguments);
  };
  ASSERT_EQ(run({}), kBatchAllHandled) << err.str();
  const std::string first = test::ReadTextFile(log);
  EXPECT_EQ(size_t(std::count(first.begin(), first.end(), '\n')), 2u);  // the job line and the entry's
  ASSERT_EQ(run({}), kBatchAllHandled) << err.str();  // the same job: resumed
  EXPECT_NE(err.str().find("1 of 1 files were written by an earlier run"), std::string::npos) << err.str();
  const std::string afterResume = test::ReadTextFile(log);
  EXPECT_EQ(size_t(std::count(afterResume.begin(), afterResume.end(), '\n')), 3u);  // its job line only
  for (const Lines& other : {Lines{"--set", "ZoomPercent=25"}, Lines{"--shard", "0/2"}, Lines{"--strip"}}) {
    EXPECT_EQ(run(other), kBatchUsageError) << other[0];
    EXPECT_NE(err.str().find("was written by another job"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("--resume-any"), std::string::npos) << err.str();
  }
  Lines any = {"--set", "ZoomPercent=25", "--resume-any"};
  EXPECT_EQ(run(any), kBatchAllHandled) << err.str();
  EXPECT_NE(err.str().find("resumed from it as --resume-any asks"), std::string::npos) << err.str();
}

// A dry run names every entry with its planned output and result, and writes nothing at all: no
// output, no report. An entry the run could not open (missing, a folder) is said to fail there,
// and a planned name's size fields are shown as the template writes them.
TEST_F(BatchCliCoreTest, ADryRunNamesEveryEntryAndWritesNothing) {
  test::WriteTextFile(data.file("notes.txt"), "text");
  fs::create_directory(data.file("album.jpg"));
  Settings({"UsePercent=1", "ZoomPercent=50", "ZoomWidth=1", "ZoomHeight=1"});
  const std::string log = data.file("report.jsonl");
  EXPECT_EQ(Run({"--dry-run", "--tab", "filesize", "--out", data.file("out"), "--report", log, source,
                 data.file("notes.txt"), data.file("missing.jpg"), data.file("album.jpg")}),
            kBatchSomeFailed);
  std::string said = err.str();
  EXPECT_NE(said.find("dry run: " + source + " -> " + data.file("out") + "/p.jpg: would be written"),
            std::string::npos) << said;
  EXPECT_NE(said.find("dry run: " + data.file("notes.txt") + " skipped: not a picture extension"),
            std::string::npos) << said;
  EXPECT_NE(said.find("/missing.jpg: would fail: Cannot open file \"" + data.file("missing.jpg") + "\". No such file"),
            std::string::npos) << said;
  EXPECT_NE(said.find("/album.jpg: would fail: Cannot open file \"" + data.file("album.jpg") + "\". It is a folder"),
            std::string::npos) << said;
  EXPECT_NE(said.find("4 entries, 1 skipped by their names, 2 that cannot be opened; nothing was written"),
            std::string::npos) << said;
  EXPECT_TRUE(fs::is_empty(data.file("out")));
  EXPECT_FALSE(fs::exists(log));

  EXPECT_EQ(Run({"--dry-run", "--tab", "resize", "--name-template", "{name}_{width}x{height}", "--out",
                 data.file("out"), source}),
            kBatchAllHandled);
  said = err.str();
  EXPECT_NE(said.find("-> " + data.file("out") + "/p_{width}x{height}.bmp: would be written"), std::string::npos)
      << said;
  EXPECT_TRUE(fs::is_empty(data.file("out")));
}

// Names are bytes from the command line and the search to the output: a Latin-1 name is handled,
// and it is another file than the name with the replacement character in its place.
TEST_F(BatchCliCoreTest, FileNamesAreKeptAsBytes) {
  const std::string in = data.file("names");
  fs::create_directory(in);
  const std::string latin1 = "a\xe9.bmp", replaced = "a\xef\xbf\xbd.bmp";
  SaveBitmapByExt(test::MakePattern(5, 4), ".bmp", in + "/" + latin1);
  SaveBitmapByExt(test::MakePattern(7, 3), ".bmp", in + "/" + replaced);
  for (const bool searched : {false, true}) {
    fs::remove_all(data.file("out"));
    fs::create_directory(data.file("out"));
    Settings({"SearchFileFolder=" + in, "SearchFileType=*.bmp", "SearchSubFolder=0"});
    Lines arguments = {"--tab", "resize", "--set", "UsePercent=1", "--set", "ZoomPercent=100",
                       "--set", "ZoomWidth=1", "--set", "ZoomHeight=1", "--out", data.file("out")};
    if (!searched) arguments.insert(arguments.end(), {in + "/" + latin1, in + "/" + replaced});
    ASSERT_EQ(Run(arguments), kBatchAllHandled) << err.str();
    Bitmap a, b;
    LoadBitmapByExt(data.file("out/" + latin1), a, OutputOptions{});
    LoadBitmapByExt(data.file("out/" + replaced), b, OutputOptions{});
    EXPECT_EQ(a.width(), 5) << searched;
    EXPECT_EQ(b.width(), 7) << searched;
  }
}

// A percentage above 100 is kept as typed, in the settings file and through --set.
TEST_F(BatchCliCoreTest, ResizePercentagesAbove100AreKept) {
  SaveBitmapByExt(test::MakePattern(10, 6), ".bmp", source);
  for (const bool inFile : {true, false}) {
    fs::remove_all(data.file("out"));
    fs::create_directory(data.file("out"));
    Settings(inFile ? Lines{"UsePercent=1", "ZoomPercent=200", "ZoomWidth=1", "ZoomHeight=1"}
                    : Lines{"UsePercent=1", "ZoomWidth=1", "ZoomHeight=1"});
    Lines arguments = {"--tab", "resize", "--out", data.file("out"), source};
    if (!inFile) arguments.insert(arguments.begin(), {"--set", "ZoomPercent=200"});
    ASSERT_EQ(Run(arguments), kBatchAllHandled) << err.str();
    Bitmap back;
    LoadBitmapByExt(data.file("out/p.bmp"), back, OutputOptions{});
    EXPECT_EQ(back.width(), 20) << inFile;
    EXPECT_EQ(back.height(), 12) << inFile;
  }
}

// "-" reads one picture from standard input: its format is told by its first bytes (the file fed
// in has no extension) and --out names the output file. What cannot work is refused before
// anything is written, and the staging copy never stays behind.
class StandardInputFrom {
 public:
  explicit StandardInputFrom(const std::string& file) : saved_(::dup(0)) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    ::dup2(fd, 0);
    ::close(fd);
  }
  ~StandardInputFrom() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST_F(BatchCliCoreTest, MinusIsOnePictureFromStandardInputWrittenAsOut) {
  Settings({"UsePercent=1", "ZoomPercent=50", "ZoomWidth=1", "ZoomHeight=1"});
  const std::string picture = data.file("picture-bytes");
  fs::copy_file(source, picture);
  {
    StandardInputFrom input(picture);
    ASSERT_EQ(Run({"--tab", "resize", "--out", data.file("out/small.bmp"), "--report", data.file("log"), "-"}),
              kBatchAllHandled)
        << err.str();
  }
  Bitmap back;
  LoadBitmapByExt(data.file("out/small.bmp"), back, OutputOptions{});
  EXPECT_EQ(back.width(), 6);
  EXPECT_EQ(std::distance(fs::directory_iterator(data.file("out")), fs::directory_iterator()), 1);
  // The report and the messages name the picture as it was given: "-", not its staged copy.
  ReportContents log = ReadReportFile(data.file("log"));
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].source, "-");
  EXPECT_EQ(log.records[0].output, data.file("out/small.bmp"));
  EXPECT_EQ(err.str().find(".tessaly-stdin"), std::string::npos) << err.str();
  const std::string head = test::FirstBytes(picture, 40);  // a header and no pixels
  WriteFileAtomic(data.file("cut-bytes"), std::vector<uint8_t>(head.begin(), head.end()));
  {
    StandardInputFrom input(data.file("cut-bytes"));
    EXPECT_EQ(Run({"--tab", "resize", "--out", data.file("out/cut.bmp"), "--report", data.file("log"), "-"}),
              kBatchSomeFailed);
  }
  EXPECT_NE(err.str().find("tessaly-batch: -: failed: "), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find(".tessaly-stdin"), std::string::npos) << err.str();
  log = ReadReportFile(data.file("log"));
  ASSERT_EQ(log.records.size(), 2u);
  EXPECT_EQ(log.records[1].source, "-");
  EXPECT_EQ(log.records[1].status, ReportStatus::kFailed);
  EXPECT_EQ(std::distance(fs::directory_iterator(data.file("out")), fs::directory_iterator()), 1);

  test::WriteTextFile(data.file("notes"), "plain text, no picture");
  struct Refused {
    std::string input;
    Lines arguments;
    std::string said;
  };
  const std::vector<Refused> refused = {
      {picture, {"--out", data.file("out"), "-"}, "--out FILE names its output file"},
      {picture, {"--out", data.file("out/x.bmp"), "-", source}, "give it as the only FILE"},
      {picture, {"--out", data.file("out/x.png"), "-"}, "this run writes 'x.bmp'"},
      {picture, {"--dry-run", "--out", data.file("out/x.bmp"), "-"}, "cannot go with --dry-run"},
      {data.file("notes"), {"--out", data.file("out/x.bmp"), "-"}, "holds no picture this program reads"},
  };
  for (const Refused& one : refused) {
    StandardInputFrom input(one.input);
    Lines arguments = {"--tab", "resize"};
    arguments.insert(arguments.end(), one.arguments.begin(), one.arguments.end());
    EXPECT_EQ(Run(arguments), kBatchUsageError) << one.said;
    EXPECT_NE(err.str().find(one.said), std::string::npos) << err.str();
    EXPECT_EQ(std::distance(fs::directory_iterator(data.file("out")), fs::directory_iterator()), 1)
        << one.said;  // small.bmp alone: nothing written, no staging folder left
  }
}

// Every listed entry ends with a named result, on every tab: its report line, a line on the
// standard error for each entry not written, and exit status 1 for any of them. The cases a run
// once passed over in silence: a list written on Windows and with trailing blanks, the rarer
// spellings of a known extension, an unknown and a missing extension, a folder in the list,
// /dev/stdin, and a 1 x 1 picture resized to half.
struct SilentCase {
  const char* tab;
  Lines settings;
};

class BatchCliSilentCaseTest : public BatchCliCoreTest, public testing::WithParamInterface<SilentCase> {};

TEST_P(BatchCliSilentCaseTest, EveryEntryEndsWithANamedResult) {
  const SilentCase& tab = GetParam();
  const std::string in = data.file("in");
  fs::create_directory(in);
  fs::create_directory(in + "/folder");
  const Bitmap pattern = test::MakePattern(12, 9);
  SaveBitmapByExt(pattern, ".bmp", in + "/crlf.bmp");
  SaveBitmapByExt(pattern, ".bmp", in + "/blank.bmp");
  SaveBitmapByExt(pattern, ".jpg", in + "/photo.jfif");
  SaveBitmapByExt(pattern, ".jpg", in + "/other.JPE");
  SaveBitmapByExt(pattern, ".tif", in + "/scan.TIF");
  SaveBitmapByExt(pattern, ".bmp", in + "/pic.ppm");  // a picture, but no extension read
  SaveBitmapByExt(pattern, ".jpg", in + "/noext");
  SaveBitmapByExt(test::MakePattern(1, 1), ".png", in + "/tiny.png");
  SaveBitmapByExt(test::MakePhoto(60, 50), ".bmp", data.file("back.bmp"));
  const std::string list = data.file("list.txt");
  test::WriteTextFile(list, in + "/crlf.bmp\r\n" + in + "/blank.bmp  \n" + in + "/photo.jfif\r\n" +
                                in + "/other.JPE\n" + in + "/scan.TIF\n" + in + "/pic.ppm\n" + in +
                                "/noext\n" + in + "/folder\n" + in + "/tiny.png\n");
  Lines settings = tab.settings;
  settings.push_back("CombineBackFile=" + data.file("back.bmp"));
  Settings(settings);
  const std::string log = data.file("report.jsonl");
  const int status = Run({"--tab", tab.tab, "--out", data.file("out"), "--jobs", "3", "--report",
                          log, "--files-from", list, "/dev/stdin"});
  const std::string said = err.str();
  EXPECT_EQ(status, kBatchSomeFailed) << said;

  struct Expected {
    std::string entry;
    const char* reason;  // nullptr: written
  };
  const Expected expected[] = {
      {in + "/crlf.bmp", nullptr},
      {in + "/blank.bmp", nullptr},
      {in + "/photo.jfif", nullptr},
      {in + "/other.JPE", nullptr},
      {in + "/scan.TIF", nullptr},
      {in + "/pic.ppm", "not a picture extension this program reads (\".ppm\")"},
      {in + "/noext", "not a picture extension this program reads (the name has none)"},
      {in + "/folder", "a folder, not a picture file"},
      {"/dev/stdin", "not a picture extension this program reads (the name has none)"},
  };
  std::map<std::string, ReportRecord> records;
  for (const ReportRecord& record : ReadReportFile(log).records) {
    EXPECT_TRUE(records.emplace(record.source, record).second) << "two lines for " << record.source;
  }
  EXPECT_EQ(records.size(), 10u) << said;  // one line for every entry, tiny.png included
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.entry);
    ASSERT_TRUE(records.count(e.entry)) << said;
    const ReportRecord& record = records.at(e.entry);
    if (!e.reason) {
      EXPECT_EQ(record.status, ReportStatus::kWritten) << record.error;
      EXPECT_TRUE(fs::is_regular_file(record.output)) << record.output;
      EXPECT_EQ(said.find(e.entry + ":"), std::string::npos) << said;
      continue;
    }
    EXPECT_EQ(record.status, ReportStatus::kSkipped);
    EXPECT_EQ(record.error.rfind(e.reason, 0), 0u) << record.error;
    EXPECT_NE(said.find("tessaly-batch: " + e.entry + ": skipped: " + e.reason), std::string::npos) << said;
  }
  // The 1 x 1 picture: resized to half it has no pixels, and says so; any tab that writes nothing
  // for it names why.
  const ReportRecord& tiny = records.at(in + "/tiny.png");
  if (std::string(tab.tab) == "resize") {
    EXPECT_EQ(tiny.status, ReportStatus::kSkipped);
    EXPECT_NE(tiny.error.find("would be less than one pixel wide or high"), std::string::npos) << tiny.error;
  }
  if (tiny.status != ReportStatus::kWritten) {
    EXPECT_FALSE(tiny.error.empty());
    EXPECT_NE(said.find("tessaly-batch: " + in + "/tiny.png: " + ReportStatusName(tiny.status) + ": " + tiny.error),
              std::string::npos) << said;
  }
  EXPECT_NE(said.find(" written, "), std::string::npos) << said;  // the summary
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, BatchCliSilentCaseTest,
    testing::Values(
        SilentCase{"resize", {"UsePercent=1", "ZoomPercent=50", "ZoomWidth=1", "ZoomHeight=1"}},
        SilentCase{"watermark", {"UseWaterText=1", "WaterText=T", "WaterFontSize=9"}},
        SilentCase{"filesize", {"JpegQuality=35"}},
        SilentCase{"crop", {"CutX=0", "CutY=0", "CutWidth=4", "CutHeight=3", "UseCutFix=1", "DispZoom=100"}},
        SilentCase{"rotate", {"RotateIndex=1", "RotateAuto=1"}},
        SilentCase{"straighten", {"AdjustIndex=1", "AdjustAuto=1"}},
        SilentCase{"colour", {"UseColorBit=1", "UseColorChange=0", "ColorBit=2"}},
        SilentCase{"outline", {"OutlineColor=0xFFFFFF", "OutlineEdge=1"}},
        SilentCase{"combine", {"CombineX=5", "CombineY=4"}}),
    [](const testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.tab); });

}  // namespace
}  // namespace tessaly
