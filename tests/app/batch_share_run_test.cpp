// tessaly-batch split into shares and resumed after a kill: the shares together write what one
// run writes, and a run killed with SIGKILL leaves a log from which --resume does exactly the rest.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/batch_report.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/png_codec.h"
#include "support/process.h"
#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Every file of `folder` (temporary files of a killed write left aside) with its bytes.
std::map<std::string, std::vector<uint8_t>> FilesOf(const std::string& folder) {
  // The map sorts by name, so two folders compare equal whatever order their entries are read in.
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Both ends of the name must fit: ".a.tmp" is left out, while "a.tmp" is kept and would show
    // up as a difference.
    if (name[0] == '.' && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") continue;
    files[name] = ReadWholeFile(entry.path().string());
  }
  return files;
}

// Writes `names` one a line into `path`.
void WriteList(const std::string& path, const Names& names) {
  std::string text;
  for (const std::string& name : names) text += name + '\n';
  test::WriteTextFile(path, text);
}

TEST(BatchShareRunTest, FourSharesWriteWhatOneRunWrites) {
  test::TempDir in, one, four, work;
  fs::create_directory(in.file("b"));
  // The file-size tab writes every source as a .jpg: x.png and x.jpg meet, and so do a name in
  // the top folder and the same name in b/.
  Names sources;
  // The list holds 40 top-level JPEGs, 10 PNGs (i divisible by 4) and 8 files in b/ (i divisible
  // by 5): 58 sources for 40 output names. Sources that meet differ in picture size, so the final
  // comparison also notices when a different one of them won.
  for (int i = 0; i < 40; ++i) {
    const std::string stem = "pic" + std::to_string(i);
    const Bitmap picture = test::MakePattern(7 + i % 5, 5 + i % 3);
    sources.push_back(in.file(stem + ".jpg"));
    WriteFileAtomic(sources.back(), EncodeJpeg(picture, 90));
    if (i % 4 == 0) {
      sources.push_back(in.file(stem + ".png"));
      WritePngFile(test::MakePattern(3 + i % 4, 2), sources.back());
    }
    if (i % 5 == 0) {
      sources.push_back(in.file("b/" + stem + ".jpg"));
      WriteFileAtomic(sources.back(), EncodeJpeg(test::MakePattern(4, 4 + i % 6), 50));
    }
  }
  const std::string list = work.file("list"), settings = work.file("job.dat");
  WriteList(list, sources);
  test::WriteTextFile(settings, "[Common]\nJpegQuality=60\n");
  const Names common = {"--settings", settings, "--tab", "filesize", "--quiet", "--files-from", list};

  Names single = common;
  single.insert(single.end(), {"--out", one.path()});
  ASSERT_EQ(test::RunBatch(single), 0);

  std::map<std::string, int> shareOf;
  for (int share = 0; share < 4; ++share) {
    Names arguments = common;
    const std::string log = work.file("report" + std::to_string(share));
    // Shares are numbered from 0, so the runs use 0/4 to 3/4. They write into one folder, but each
    // has its own log, which tells below which share handled a source.
    arguments.insert(arguments.end(), {"--out", four.path(), "--shard", std::to_string(share) + "/4",
                                       "--report", log, "--jobs", "3"});
    ASSERT_EQ(test::RunBatch(arguments), 0);
    const ReportContents contents = ReadReportFile(log);
    EXPECT_EQ(contents.unreadableLines, 0u);
    for (const ReportRecord& record : contents.records) {
      EXPECT_EQ(record.status, ReportStatus::kWritten) << record.source;
      // emplace leaves an existing entry alone, so on a duplicate it->second still names the share
      // that had the source first.
      const auto [it, added] = shareOf.emplace(record.source, share);
      EXPECT_TRUE(added) << record.source << " in shares " << it->second << " and " << share;
    }
  }
  EXPECT_EQ(shareOf.size(), sources.size());  // every entry in exactly one share
  const auto expected = FilesOf(one.path());
  EXPECT_EQ(expected.size(), 40u);
  EXPECT_TRUE(FilesOf(four.path()) == expected) << "the shares wrote other bytes than one run";
}

// Kills a run part-way, resumes it from its log and compares the outputs with those of an
// uninterrupted run. How many files are finished at the kill varies, so the expectations are built
// from the log and not from fixed counts.
TEST(BatchShareRunTest, AReportLeftByAKillLetsResumeDoExactlyTheRest) {
  constexpr int kFiles = 120;
  test::TempDir in, full, out, work;
  const std::string settings = work.file("job.dat");
  test::WriteTextFile(settings, "[Common]\nUsePercent=1\nUseExact=0\nZoomPercent=50\n"
                                "ZoomWidth=5\nZoomHeight=5\nCanvasUse=0\n");
  Names sources;
  for (int i = 0; i < kFiles; ++i) {
    // Names that are not UTF-8 and names with a quote: the log must give them back exactly.
    sources.push_back(in.file((i % 7 == 0 ? "\xe9t\xe9 \"" : "photo-") + std::to_string(i) + ".jpg"));
    WriteFileAtomic(sources.back(), EncodeJpeg(test::MakePhoto(600 + i % 3, 400), 90));
  }
  const std::string list = work.file("list"), log = work.file("log"), resumedLog = work.file("log2");
  WriteList(list, sources);
  const Names common = {"--settings", settings, "--tab", "resize", "--quiet", "--files-from", list,
                        "--jobs", "2"};

  Names arguments = common;
  arguments.insert(arguments.end(), {"--out", out.path(), "--report", log});
  const pid_t child = test::SpawnBatch(arguments);
  ASSERT_NE(child, 0);
  // Counts newlines, so a line without its end does not count; before the log exists the count is
  // 0.
  const auto lines = [&log] {
    std::error_code error;
    if (!fs::exists(log, error)) return size_t(0);
    const std::string text = test::ReadTextFile(log);
    return size_t(std::count(text.begin(), text.end(), '\n'));
  };
  int status = 0;
  // Ten finished lines of 120 show that the run is recording work and leave it most of the list to
  // do.
  const bool running = test::WaitWhileRunning(child, [&] { return lines() >= 10; }, status);
  kill(child, SIGKILL);
  ASSERT_TRUE(running) << "the run ended or never started before it could be killed, status " << status;
  // The child must be gone before its log and outputs are read. WIFSIGNALED then tells a run ended
  // by the signal from one that exited on its own just before.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  const ReportContents killed = ReadReportFile(log);
  EXPECT_EQ(killed.unreadableLines, 0u);
  std::set<std::string> done;
  for (const ReportRecord& record : killed.records) {
    EXPECT_EQ(record.status, ReportStatus::kWritten);
    EXPECT_NE(std::find(sources.begin(), sources.end(), record.source), sources.end()) << record.source;
    done.insert(record.source);
  }
  // With all 120 files recorded, the resumed run would have nothing to do and the checks below
  // would prove little.
  ASSERT_LT(done.size(), size_t(kFiles)) << "every file was done before the kill";

  arguments = common;
  arguments.insert(arguments.end(), {"--out", out.path(), "--resume", log, "--report", resumedLog});
  ASSERT_EQ(test::RunBatch(arguments), 0);
  std::set<std::string> resumed, handled;
  // A source found in the old log is still reported, as resumed and skipped; the others must be
  // written.
  for (const ReportRecord& record : ReadReportFile(resumedLog).records) {
    (record.resumed ? resumed : handled).insert(record.source);
    EXPECT_EQ(record.status, record.resumed ? ReportStatus::kSkipped : ReportStatus::kWritten);
  }
  EXPECT_EQ(resumed, done);
  // A file whose output was written but not yet logged at the kill belongs to the rest, so the
  // resumed run must handle it again.
  std::set<std::string> rest(sources.begin(), sources.end());
  for (const std::string& source : done) rest.erase(source);
  EXPECT_EQ(handled, rest);

  arguments = common;
  arguments.insert(arguments.end(), {"--out", full.path()});
  ASSERT_EQ(test::RunBatch(arguments), 0);
  // FilesOf drops temporary files the kill may have left in out, so they do not count as a
  // difference.
  EXPECT_TRUE(FilesOf(out.path()) == FilesOf(full.path())) << "the resumed run's outputs differ";
  std::printf("killed after %zu of %d files\n", done.size(), kFiles);
}

}  // namespace
}  // namespace tessaly
