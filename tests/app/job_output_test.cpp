// The output options a job carries: two jobs made with different options run side by side in
// one process, each writing what it writes alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/operation_registry.h"
#include "imaging/image_file.h"
#include "operations/batch_engine.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct JobCase {
  const char* name;
  OutputOptions options;
  const char* writtenExt;
};

std::vector<JobCase> Cases() {
  OutputOptions lowQuality;
  lowQuality.jpegQuality = 20;
  OutputOptions asPng;
  asPng.outputFormat = OutputFormat::kPng;
  asPng.shrinkOnLoad = true;  // read when the job is made
  return {{"a", lowQuality, ".jpg"}, {"b", asPng, ".png"}};
}

std::unique_ptr<BatchJob> ResizeJob(const SettingsValues& values, const OutputOptions& options) {
  JobContext context(values);
  context.output = options;
  MadeJob made = MakeJob(*FindOperation("resize"), context);
  EXPECT_TRUE(made.job);
  return std::move(made.job);
}

TEST(JobOutputOptionsTest, TwoJobsWithDifferentOptionsRunAtOnceAndWriteWhatEachWritesAlone) {
  test::TempDir dir;
  std::vector<std::string> entries;
  for (int i = 0; i < 6; ++i) {
    entries.push_back(dir.file("in" + std::to_string(i) + ".jpg"));
    SaveBitmapByExt(test::MakePhoto(96 + i, 64), ".jpg", entries.back());
  }
  SettingsValues values = SettingsValues::Design(dir.path());
  values.Set("UsePercent", "1");
  values.Set("UseExact", "0");
  values.Set("ZoomPercent", "50");
  const std::vector<JobCase> cases = Cases();

  // Alone: one job on this thread, one file after the other.
  std::vector<std::vector<std::string>> alone(cases.size());
  for (size_t c = 0; c < cases.size(); ++c) {
    const std::string folder = dir.file(std::string("alone_") + cases[c].name) + "/";
    std::filesystem::create_directories(folder);
    const std::unique_ptr<BatchJob> job = ResizeJob(values, cases[c].options);
    ASSERT_TRUE(job);
    for (size_t i = 0; i < entries.size(); ++i) {
      job->HandleFile(entries[i], folder);
      alone[c].push_back(FileBytes(folder + "in" + std::to_string(i) + cases[c].writtenExt));
      ASSERT_FALSE(alone[c].back().empty()) << cases[c].name << " " << i;
    }
  }
  ASSERT_NE(alone[0][0], alone[1][0]);

  // Together: both runs at once, two workers each.
  std::vector<std::vector<std::unique_ptr<BatchJob>>> jobs(cases.size());
  std::vector<std::thread> runs;
  std::vector<std::vector<EntryResult>> results(cases.size());
  for (size_t c = 0; c < cases.size(); ++c) {
    for (int w = 0; w < 2; ++w) jobs[c].push_back(ResizeJob(values, cases[c].options));
    const std::string folder = dir.file(std::string("together_") + cases[c].name) + "/";
    std::filesystem::create_directories(folder);
    runs.emplace_back([&, c, folder] {
      std::vector<BatchJob*> workers;
      for (auto& job : jobs[c]) workers.push_back(job.get());
      results[c] = RunEntries(workers, entries, GroupEntries(entries, workers.size()), folder);
    });
  }
  for (std::thread& run : runs) run.join();

  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(cases[c].name);
    const std::string folder = dir.file(std::string("together_") + cases[c].name) + "/";
    ASSERT_EQ(results[c].size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(results[c][i].status, EntryStatus::kHandled) << results[c][i].error;
      EXPECT_EQ(FileBytes(folder + "in" + std::to_string(i) + cases[c].writtenExt), alone[c][i]) << i;
    }
  }
}

}  // namespace
}  // namespace tessaly
