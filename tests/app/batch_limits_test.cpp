// The runner under the limits of a shared machine (a cluster node's address-space limit, a memory
// budget): it ends normally and stays within what it was given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image_file.h"
#include "platform/bitmap.h"
#include "support/support.h"

extern char** environ;

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

struct ChildEnd {
  int status = -1;       // the exit status, or -1 when it did not end normally
  // Its resident peak: the VmHWM of its /proc/<pid>/status, read while it runs and, at its end,
  // as the kernel gives it to wait4 (the same high-water mark, after the last reading).
  long peakKiB = 0;
  std::string errors;    // what it wrote on standard error
};

// Runs tessaly-batch with `arguments`, its address space limited to `addressSpace` bytes (0: no
// limit) and its stack to 8 MiB, so every thread reserves the same.
ChildEnd RunLimited(const Lines& arguments, uint64_t addressSpace, const std::string& errorFile) {
  const std::string program = std::string(TESSALY_BINARY_DIR) + "/tessaly-batch";
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ChildEnd end;
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::dup2(fd, STDERR_FILENO);
    const struct rlimit stack = {8u << 20, 8u << 20};
    ::setrlimit(RLIMIT_STACK, &stack);
    if (addressSpace > 0) {
      const struct rlimit space = {addressSpace, addressSpace};
      ::setrlimit(RLIMIT_AS, &space);
    }
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  if (child < 0) return end;
  int status = 0;
  struct rusage usage {};
  pid_t ended = 0;
  while ((ended = ::wait4(child, &status, WNOHANG, &usage)) == 0) {
    const std::string proc = test::ReadTextFile("/proc/" + std::to_string(child) + "/status");
    if (const size_t at = proc.find("VmHWM:"); at != std::string::npos) {
      end.peakKiB = std::max(end.peakKiB, std::atol(proc.c_str() + at + 6));
    }
    ::usleep(5000);
  }
  if (ended == child && WIFEXITED(status)) end.status = WEXITSTATUS(status);
  end.peakKiB = std::max(end.peakKiB, long(usage.ru_maxrss));
  end.errors = test::ReadTextFile(errorFile);
  return end;
}

// A sanitizer reserves terabytes of address space for its shadow: no address-space limit then.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Under an address-space limit (as "ulimit -v" on a cluster node) that leaves room for a few
// threads of the 40 it would start (one a file), the run goes on with those that started, says so once, and
// writes every file: no abort, no file left unreported.
TEST(BatchLimitsTest, AThreadThatCannotStartMeansFewerWorkers) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
  test::TempDir data;
  fs::create_directory(data.file("out"));
  Lines arguments = {"--tab", "resize", "--set", "UsePercent=1", "--set", "ZoomPercent=50",
                     "--set", "ZoomWidth=1", "--set", "ZoomHeight=1", "--jobs", "64",
                     "--no-sandbox", "--out", data.file("out")};
  for (int i = 0; i < 40; ++i) {
    const std::string name = data.file("p" + std::to_string(i) + ".png");
    SaveBitmapByExt(test::MakePattern(64, 48), ".png", name);
    arguments.push_back(name);
  }
  const ChildEnd end = RunLimited(arguments, 200ull << 20, data.file("errors"));
  EXPECT_EQ(end.status, 0) << end.errors;
  EXPECT_NE(end.errors.find(" of 40 worker threads could start ("), std::string::npos) << end.errors;
  size_t notes = 0;
  for (size_t at = end.errors.find("worker threads could start"); at != std::string::npos;
       at = end.errors.find("worker threads could start", at + 1)) {
    ++notes;
  }
  EXPECT_EQ(notes, 1u) << end.errors;  // stated once
  EXPECT_NE(end.errors.find("40 written, 0 skipped, 0 failed"), std::string::npos) << end.errors;
  size_t written = 0;
  for (const auto& entry : fs::directory_iterator(data.file("out"))) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    ++written;
  }
  EXPECT_EQ(written, 40u);
}

// Workers keep the pictures of their last file for the next one; the budget counts them and has
// them given back when they are not needed, so fifteen large pictures on fifteen workers peak
// within the memory limit and a margin for the program itself (code, libraries, thread stacks,
// the allocator's slack). Before they were counted, these runs peaked at 1.4 GiB (resize),
// 1.3 GiB (watermark), 2.2 GiB (outline) and 2.3 GiB (a recipe's outline step).
struct KeptCase {
  const char* name;
  Lines job;
};

class KeptBuffersTest : public testing::TestWithParam<KeptCase> {};

TEST_P(KeptBuffersTest, FifteenLargePicturesPeakWithinTheMemoryLimit) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory is no part of the run's budget";
  constexpr long kLimitKiB = 1024 * 1024, kMarginKiB = 64 * 1024;
  test::TempDir data;
  fs::create_directory(data.file("out"));
  Lines arguments = GetParam().job;
  for (const char* option : {"--jobs", "15", "--memory-limit", "1G", "--no-sandbox", "--quiet", "--out"}) {
    arguments.push_back(option);
  }
  arguments.push_back(data.file("out"));
  SaveBitmapByExt(test::MakePattern(6000, 4000), ".png", data.file("p0.png"));
  for (int i = 0; i < 15; ++i) {
    const std::string name = data.file("p" + std::to_string(i) + ".png");
    if (i > 0) fs::copy_file(data.file("p0.png"), name);
    arguments.push_back(name);
  }
  const ChildEnd end = RunLimited(arguments, 0, data.file("errors"));
  EXPECT_EQ(end.status, 0) << end.errors;
  EXPECT_EQ(std::distance(fs::directory_iterator(data.file("out")), fs::directory_iterator()), 15);
  EXPECT_GT(end.peakKiB, 0);
  EXPECT_LE(end.peakKiB, kLimitKiB + kMarginKiB) << "peak " << end.peakKiB / 1024 << " MiB";
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, KeptBuffersTest,
    testing::Values(KeptCase{"Resize", {"--tab", "resize", "--set", "UsePercent=1", "--set", "ZoomPercent=50",
                                        "--set", "ZoomWidth=1", "--set", "ZoomHeight=1"}},
                    KeptCase{"Watermark", {"--tab", "watermark"}},
                    KeptCase{"Outline", {"--tab", "outline"}},
                    KeptCase{"RecipeStep", {"--step", "outline"}}),
    [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaly
