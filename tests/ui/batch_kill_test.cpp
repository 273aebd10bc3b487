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
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imaging/image_file.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "support/support.h"

extern char** environ;

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;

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

  const std::string program_path = std::string(TESSALY_BINARY_DIR) + "/tessaly-batch";
  std::vector<std::string> arguments = {program_path, "--quiet", "--settings", settings,
                                        "--tab", "resize", "--jobs", "2", "--out", dir.path()};
  arguments.insert(arguments.end(), sources.begin(), sources.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program_path.c_str(), nullptr, nullptr, argv.data(), environ), 0);

  // Kill half-way: once half the sources have been replaced, while the rest still waits.
  bool exited = false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    int replaced = 0;
    for (int i = 0; i < kFiles; ++i) replaced += InodeOf(sources[i]) != inodes[i];
    if (replaced >= kFiles / 2) break;
    if (waitpid(child, &status, WNOHANG) == child) {
      exited = true;
      break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(exited) << "the run ended before it could be killed, status " << status;
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  int untouched = 0, processed = 0;
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const Bytes now = ReadWholeFile(source);
    Bitmap picture;
    ASSERT_NO_THROW(LoadBitmapByExt(source, picture));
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

}  // namespace
}  // namespace tessaly
