// The runner's confinement: a decoder that misbehaves on a marked file (the runner's test variant,
// tests/support/hostile_decoder.h) cannot read outside the run's folders, write outside its output
// folder, open a network socket or start a program; that file fails and the run goes on. With
// --no-sandbox the same file succeeds, so the tests can tell. Honest runs are the same confined:
// HEIC files (libheif opened at the first one), watermark text, reports, folders of symbolic links.
#include "platform/sandbox.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/batch_report.h"
#include "imaging/image_file.h"
#include "support/hostile_runs.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

struct ProgramRun {
  int status;
  std::string err;
};

// Runs the runner's test variant (or the runner) to its end, standard error kept; `environment`
// ("NAME=value ") goes before the command.
ProgramRun RunProgram(const char* program, const Lines& arguments, const test::TempDir& scratch,
                      const std::string& input = "/dev/null", const std::string& environment = "") {
  std::string command = environment + "'" + TESSALY_BINARY_DIR + "/" + program + "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  command += " <'" + input + "' >/dev/null 2>'" + scratch.file("stderr") + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::ReadTextFile(scratch.file("stderr"))};
}

// Resize to half, the output folder and the files given.
Lines ResizeArguments(const std::string& out, const Lines& files) {
  Lines arguments = {"--tab", "resize", "--set", "UsePercent=1", "--set", "ZoomPercent=50",
                     "--set", "ZoomWidth=1", "--set", "ZoomHeight=1", "--out", out};
  arguments.insert(arguments.end(), files.begin(), files.end());
  return arguments;
}

class HostileDecoderTest : public testing::TestWithParam<test::MisdeedCase> {
 protected:
  test::TempDir run;      // in/ and out/: the run's folders
  test::TempDir outside;  // somewhere the run was not given
  test::TempDir scratch;
};

TEST_P(HostileDecoderTest, FailsConfinedAndWorksWithoutTheSandbox) {
  const auto& [misdeed, sandbox] = GetParam();
  fs::create_directory(run.file("in"));
  fs::create_directory(run.file("out"));
  const test::HostileFile hostileFile = test::WriteHostileFile(run.file("in/hostile.bmp"), misdeed, outside.path());
  const std::string& hostile = hostileFile.path;
  const std::string before = run.file("in/before.bmp"), after = run.file("in/after.png");
  SaveBitmapByExt(test::MakePattern(8, 6), ".bmp", before);
  SaveBitmapByExt(test::MakePattern(8, 6), ".png", after);

  Lines arguments = ResizeArguments(run.file("out"), {before, hostile, after});
  arguments.insert(arguments.begin(), "--jobs=1");
  if (!sandbox) arguments.insert(arguments.begin(), "--no-sandbox");
  const ProgramRun result = RunProgram("tessaly-batch-hostile", arguments, scratch);

  // The honest files are written either way.
  EXPECT_TRUE(fs::exists(run.file("out/before.bmp"))) << result.err;
  EXPECT_TRUE(fs::exists(run.file("out/after.png"))) << result.err;
  const bool refused = result.err.find(hostile + ": failed: " + test::RefusalText(misdeed)) != std::string::npos;
  if (sandbox && LandlockAbi() > 0) {
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(refused) << result.err;
    EXPECT_FALSE(fs::exists(run.file("out/hostile.bmp")));
    if (misdeed.writes) {
      EXPECT_FALSE(fs::exists(hostileFile.target));
    }
    EXPECT_NE(result.err.find("confined: Landlock"), std::string::npos) << result.err;
  } else if (!sandbox) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(refused) << result.err;
    EXPECT_TRUE(fs::exists(run.file("out/hostile.bmp")));
    EXPECT_EQ(test::Planted(hostileFile), misdeed.writes);
    EXPECT_NE(result.err.find("not confined (--no-sandbox)"), std::string::npos) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Misdeeds, HostileDecoderTest, test::MisdeedCases(), test::MisdeedCaseName);

// Each confinement alone refuses what it is for, in a child process confined on its own.
TEST(ConfineProcessTest, TheFilterAloneRefusesProgramsAndSocketsTheRulesAloneOtherFolders) {
  test::TempDir allowed, other;
  test::WriteTextFile(other.file("key"), "private\n");
  test::WriteTextFile(allowed.file("mine"), "mine\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SandboxPlan plan;
    plan.writePlaces.push_back(allowed.path());
    const SandboxOutcome outcome = ConfineProcess(plan);
    int failures = 0;
    if (LandlockAbi() > 0) {
      failures += outcome.landlockAbi != LandlockAbi();
      failures += std::ifstream(other.file("key")).is_open();          // another folder: refused
      failures += !std::ifstream(allowed.file("mine")).is_open();      // its own folder: read
      failures += !std::ofstream(allowed.file("new")).is_open();       // and written
      failures += std::ofstream(other.file("new")).is_open();
    }
    failures += !outcome.seccomp;
    failures += execl("/bin/true", "true", nullptr) != -1;
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "checks that failed in the confined child";
}

// The sanitizers' checkers read their suppression files as a confined process ends: a sanitizer
// build lets it read the files its LSAN_OPTIONS, ASAN_OPTIONS and UBSAN_OPTIONS name, and only a
// sanitizer build does (an installed program reads no file because of its environment).
TEST(ConfineProcessTest, SuppressionFilesAreReadableInSanitizerBuildsOnly) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool sanitizerBuild = true;
#else
  constexpr bool sanitizerBuild = false;
#endif
  if (LandlockAbi() <= 0) GTEST_SKIP() << "no Landlock in this kernel";
  test::TempDir folder;
  const std::string leaks = folder.file("leaks.supp"), faults = folder.file("faults.supp");
  test::WriteTextFile(leaks, "leak:nothing\n");
  test::WriteTextFile(faults, "nothing\n");
  test::WriteTextFile(folder.file("other"), "other\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the child's environment changes: the test program's checker keeps its own files.
    const std::string lsan = std::string(std::getenv("LSAN_OPTIONS") ? std::getenv("LSAN_OPTIONS") : "");
    ::setenv("LSAN_OPTIONS", ("print_suppressions=0:suppressions=" + leaks + ":" + lsan).c_str(), 1);
    ::setenv("UBSAN_OPTIONS", ("suppressions=" + faults + ",halt_on_error=1").c_str(), 1);
    ConfineProcess(SandboxPlan{});
    int failures = 0;
    failures += std::ifstream(leaks).is_open() != sanitizerBuild;
    failures += std::ifstream(faults).is_open() != sanitizerBuild;
    failures += std::ifstream(folder.file("other")).is_open();  // the folder itself is not given
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "checks that failed in the confined child";
}

// A confined process keeps reading its own folder in /proc after the kernel has dropped its
// cached entries, as memory pressure does at any time (the kernel then makes that folder anew):
// the leak checker of a sanitizer build, and any library asking of /proc/self, depend on it.
TEST(ConfineProcessTest, ItsOwnProcFolderStaysReadableWhenTheCachesAreDropped) {
  if (LandlockAbi() <= 0) GTEST_SKIP() << "no Landlock in this kernel";
  if (::access("/proc/sys/vm/drop_caches", W_OK) != 0) GTEST_SKIP() << "only root can drop the caches";
  int confined[2], dropped[2];
  ASSERT_EQ(::pipe(confined), 0);
  ASSERT_EQ(::pipe(dropped), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ConfineProcess(SandboxPlan{});
    char byte = 0;
    if (::write(confined[1], &byte, 1) != 1 || ::read(dropped[0], &byte, 1) != 1) _exit(100);
    int failures = 0;
    failures += !std::ifstream("/proc/self/status").is_open();
    DIR* tasks = ::opendir(("/proc/" + std::to_string(::getpid()) + "/task").c_str());
    failures += tasks == nullptr;
    if (tasks) ::closedir(tasks);
    _exit(failures);
  }
  char byte = 0;
  ASSERT_EQ(::read(confined[0], &byte, 1), 1);
  std::ofstream("/proc/sys/vm/drop_caches") << "2\n";  // dentries and inodes
  ASSERT_EQ(::write(dropped[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  for (int fd : {confined[0], confined[1], dropped[0], dropped[1]}) ::close(fd);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "checks that failed in the confined child";
}

class ConfinedRunTest : public testing::Test {
 protected:
  test::TempDir run;
  test::TempDir scratch;
  void SetUp() override {
    fs::create_directory(run.file("in"));
    fs::create_directory(run.file("out"));
  }
};

TEST_F(ConfinedRunTest, HeicWatermarkTextReportAndLinkedFilesWorkConfined) {
  SaveBitmapByExt(test::MakePhoto(40, 30), ".jpg", run.file("in/photo.jpg"));
  // A HEIC file: libheif and its codecs are opened at it, after the confinement.
  const std::string heic = run.file("in/shot.heic");
  const std::string encode = "heif-enc -q 80 '" + run.file("in/photo.jpg") + "' -o '" + heic + "' >/dev/null 2>&1";
  const bool haveHeic = std::system(encode.c_str()) == 0 && fs::exists(heic);
  // A listed file that is a link to a picture in a folder the list does not name.
  fs::create_directory(run.file("elsewhere"));
  SaveBitmapByExt(test::MakePattern(20, 10), ".png", run.file("elsewhere/linked.png"));
  fs::create_symlink(run.file("elsewhere/linked.png"), run.file("in/linked.png"));

  Lines files = {run.file("in/photo.jpg"), run.file("in/linked.png")};
  if (haveHeic) files.push_back(heic);
  const std::string report = scratch.file("report.jsonl");
  Lines arguments = {"--tab", "watermark", "--set", "UseWaterText=1", "--set", "WaterText=Tessaly",
                     "--set", "WaterFontName=DejaVu Sans", "--report", report,
                     "--out", run.file("out")};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const ProgramRun result = RunProgram("tessaly-batch", arguments, scratch);
  EXPECT_EQ(result.status, 0) << result.err;
  if (LandlockAbi() > 0) {
    EXPECT_NE(result.err.find("confined: Landlock"), std::string::npos) << result.err;
  }
  EXPECT_TRUE(fs::exists(run.file("out/photo.jpg")));
  EXPECT_TRUE(fs::exists(run.file("out/linked.png")));
  const ReportContents log = ReadReportFile(report);
  ASSERT_EQ(log.records.size(), files.size());
  for (const ReportRecord& record : log.records) {
    EXPECT_EQ(record.status, ReportStatus::kWritten) << record.source << ": " << record.error;
  }
  if (!haveHeic) GTEST_SKIP() << "heif-enc could not make a HEIC file here";
}

// The metadata library lives in a module opened at the first file with tags, after the
// confinement: a run of untagged JPEGs and PNGs never loads it, and a tagged photo keeps its tags.
TEST_F(ConfinedRunTest, TheMetadataModuleOpensOnlyForTaggedFilesAndWorksConfined) {
  SaveBitmapByExt(test::MakePhoto(40, 30), ".jpg", run.file("in/plain.jpg"));
  SaveBitmapByExt(test::MakePhoto(40, 30), ".png", run.file("in/plain.png"));
  SaveBitmapByExt(test::MakePhoto(40, 30), ".jpg", run.file("in/tagged.jpg"));
  SaveBitmapByExt(test::MakePhoto(40, 30), ".png", run.file("in/tagged.png"));
  test::PhotoTagsSpec tags;
  tags.dateTaken = "2026:05:01 10:00:00";
  tags.xmpTitle = "Harbour";
  test::WritePhotoTags(run.file("in/tagged.jpg"), tags);
  test::WritePhotoTags(run.file("in/tagged.png"), tags);
  // The dynamic loader names every object it loads.
  const std::string loads = "LD_DEBUG=files ";
  const auto loaded = [](const std::string& err, const char* name) {
    return err.find(name) != std::string::npos;
  };

  const ProgramRun plain = RunProgram(
      "tessaly-batch", ResizeArguments(run.file("out"), {run.file("in/plain.jpg"), run.file("in/plain.png")}),
      scratch, "/dev/null", loads);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_FALSE(loaded(plain.err, "tessaly-photo-tags.so"));
  EXPECT_FALSE(loaded(plain.err, "libexiv2"));
  if (LandlockAbi() > 0) {
    EXPECT_TRUE(loaded(plain.err, "confined: Landlock")) << plain.err;
  }

  for (const char* name : {"tagged.jpg", "tagged.png"}) {
    SCOPED_TRACE(name);
    const ProgramRun tagged = RunProgram(
        "tessaly-batch", ResizeArguments(run.file("out"), {run.file(std::string("in/") + name)}), scratch,
        "/dev/null", loads);
    ASSERT_EQ(tagged.status, 0) << tagged.err;
    EXPECT_TRUE(loaded(tagged.err, "tessaly-photo-tags.so"));
    const test::PhotoTagsRead kept = test::ReadPhotoTags(run.file(std::string("out/") + name));
    EXPECT_EQ(kept.dateTaken, "2026:05:01 10:00:00");
    EXPECT_EQ(kept.xmpTitle, "Harbour");
  }
}

// A picture on standard input is staged in the output folder and the staging is gone afterwards,
// confined as any run is.
TEST_F(ConfinedRunTest, APictureFromStandardInputLeavesOnlyItsOutput) {
  SaveBitmapByExt(test::MakePattern(40, 30), ".png", run.file("in/bytes"));
  const ProgramRun result =
      RunProgram("tessaly-batch", ResizeArguments(run.file("out/half.png"), {"-"}), scratch, run.file("in/bytes"));
  EXPECT_EQ(result.status, 0) << result.err;
  Bitmap half;
  LoadBitmapByExt(run.file("out/half.png"), half, OutputOptions{});
  EXPECT_EQ(half.width(), 20);
  EXPECT_EQ(std::distance(fs::directory_iterator(run.file("out")), fs::directory_iterator()), 1);
}

TEST_F(ConfinedRunTest, QuietSaysNothingWhenFullyConfined) {
  SaveBitmapByExt(test::MakePattern(8, 6), ".bmp", run.file("in/a.bmp"));
  Lines arguments = ResizeArguments(run.file("out"), {run.file("in/a.bmp")});
  arguments.insert(arguments.begin(), "--quiet");
  const ProgramRun quiet = RunProgram("tessaly-batch", arguments, scratch);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  // (A sanitizer build's leak checker may add its own lines.)
  if (LandlockAbi() > 0) {
    EXPECT_EQ(quiet.err.find("tessaly-batch:"), std::string::npos) << quiet.err;
  }
}

}  // namespace
}  // namespace tessaly
