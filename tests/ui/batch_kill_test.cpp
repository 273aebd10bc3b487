// tessaly-batch killed with SIGKILL in the middle of a run whose output folder is the source
// folder: every source is either untouched (the same bytes) or completely processed, and every
// one of them decodes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imaging/image_file.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/png_codec.h"
#include "support/process.h"
#include "support/support.h"

namespace tessaly {
namespace {

using test::SpawnBatch;
using test::WaitWhileRunning;
using Bytes = std::vector<uint8_t>;

// Renaming a new file over an old one gives the path another inode, so a finished replacement
// shows without reading the file. The result is 0 when stat fails.
ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(BatchKillTest, KilledMidRunInItsSourceFolderLeavesEverySourceWholeOrDone) {
  constexpr int kFiles = 200, kWidth = 1200, kHeight = 900;
  test::TempDir dir, program;
  const std::string settings = program.file("tessaly.dat");
  test::WriteTextFile(settings, "[Common]\nUsePercent=1\nUseExact=0\nZoomPercent=50\n"
                                "ZoomWidth=5\nZoomHeight=5\nCanvasUse=0\n");
  const Bytes original = EncodeJpeg(test::MakePhoto(kWidth, kHeight), 90);
  std::vector<std::string> sources;
  std::vector<ino_t> inodes;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo%03d.jpg", i);
    sources.push_back(dir.file(name));
    WriteFileAtomic(sources.back(), original);
    inodes.push_back(InodeOf(sources.back()));
  }

  std::vector<std::string> arguments = {"--quiet", "--settings", settings, "--tab", "resize",
                                        "--jobs", "2", "--out", dir.path()};
  arguments.insert(arguments.end(), sources.begin(), sources.end());
  const pid_t child = SpawnBatch(arguments);
  ASSERT_NE(child, 0);

  // Kill half-way: once half the sources have been replaced, while the rest still waits.
  int status = 0;
  const bool running = WaitWhileRunning(child, [&] {
    int replaced = 0;
    for (int i = 0; i < kFiles; ++i) replaced += InodeOf(sources[i]) != inodes[i];
    return replaced >= kFiles / 2;
  }, status);
  if (!running) kill(child, SIGKILL);
  ASSERT_TRUE(running) << "the run ended or never started before it could be killed, status " << status;
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  int untouched = 0, processed = 0;
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const Bytes now = ReadWholeFile(source);
    Bitmap picture;
    ASSERT_NO_THROW(LoadBitmapByExt(source, picture, OutputOptions{}));
    if (now == original) {
      ++untouched;
    } else {
      ++processed;
      EXPECT_EQ(picture.width(), kWidth / 2);
      EXPECT_EQ(picture.height(), kHeight / 2);
    }
  }
  EXPECT_GE(processed, kFiles / 2);
  EXPECT_GT(untouched, 0) << "every file was done before the kill";
  // A killed write may leave its temporary file (a hidden name ending in ".tmp"), never a source.
  int temporaries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') {
      ++temporaries;
      EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
    }
  }
  std::printf("killed after %d of %d files; %d untouched; %d temporary files left\n", processed,
              kFiles, untouched, temporaries);
}


// Ctrl-C in the middle of a run finishes the files in hand and starts no other: no temporary
// file is left, every result is whole, and the program ends as interrupted by the signal.
TEST(BatchKillTest, InterruptedMidRunLeavesOnlyWholeResults) {
  constexpr int kFiles = 150, kWidth = 1200, kHeight = 900;
  test::TempDir in, out, program;
  const std::string settings = program.file("tessaly.dat");
  test::WriteTextFile(settings, "[Common]\nJpegQuality=75\n");
  const Bytes original = EncodeJpeg(test::MakePhoto(kWidth, kHeight), 90);
  std::vector<std::string> arguments = {"--settings", settings, "--tab", "filesize", "--jobs", "3",
                                        "--out", out.path()};
  for (int i = 0; i < kFiles; ++i) {
    arguments.push_back(in.file("photo" + std::to_string(i) + ".jpg"));
    WriteFileAtomic(arguments.back(), original);
  }
  const std::string errors = program.file("stderr.txt");
  const pid_t child = SpawnBatch(arguments, errors);
  ASSERT_NE(child, 0);
  auto results = [&] {
    return std::distance(std::filesystem::directory_iterator(out.path()),
                         std::filesystem::directory_iterator());
  };
  int status = 0;
  const bool running = WaitWhileRunning(child, [&] { return results() >= 10; }, status);
  if (!running) kill(child, SIGKILL);
  ASSERT_TRUE(running) << "the run ended or never started before it could be interrupted";
  kill(child, SIGINT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;

  int written = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    EXPECT_NE(name[0], '.') << "a temporary file was left";
    Bitmap picture;
    ASSERT_NO_THROW(LoadBitmapByExt(entry.path().string(), picture, OutputOptions{}));
    EXPECT_EQ(picture.width(), kWidth);
    ++written;
  }
  EXPECT_LT(written, kFiles) << "every file was done before the interrupt";
  EXPECT_NE(test::ReadTextFile(errors).find("interrupted; "), std::string::npos)
      << test::ReadTextFile(errors);
}

// A run killed while it reads a picture from standard input leaves its staging folder behind;
// the next run into that folder removes it, and nothing else is left.
TEST(BatchKillTest, AStandardInputPictureOfAKilledRunIsRemovedByTheNextRun) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  const std::string settings = dir.file("tessaly.dat");
  test::WriteTextFile(settings, "[Common]\nUsePercent=1\nZoomPercent=50\nZoomWidth=1\nZoomHeight=1\n");
  fs::create_directory(dir.file("out"));
  const std::vector<uint8_t> png = EncodePng(test::MakePhoto(64, 48));
  ASSERT_GT(png.size(), 100u);
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const int savedInput = ::dup(STDIN_FILENO);
  ::dup2(input[0], STDIN_FILENO);
  ::close(input[0]);
  const pid_t child = SpawnBatch({"--quiet", "--no-sandbox", "--settings", settings, "--tab", "resize",
                                  "--out", dir.file("out/half.png"), "-"});
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
  ASSERT_GT(child, 0);
  // The first bytes only: the child stages them and waits for the rest.
  ASSERT_EQ(::write(input[1], png.data(), 100), 100);
  const auto staged = [&] {
    for (const auto& entry : fs::directory_iterator(dir.file("out"))) {
      if (entry.path().filename().string().rfind(".tessaly-stdin-", 0) == 0) return true;
    }
    return false;
  };
  int status = 0;
  ASSERT_TRUE(WaitWhileRunning(child, staged, status));
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  ::close(input[1]);
  ASSERT_TRUE(staged());  // left behind by the killed run

  WriteFileAtomic(dir.file("whole.png"), png);
  ASSERT_EQ(test::RunBatch({"--quiet", "--no-sandbox", "--settings", settings, "--tab", "resize", "--out",
                            dir.file("out"), dir.file("whole.png")}),
            0);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.file("out"))) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"whole.png"});
}

}  // namespace
}  // namespace tessaly
