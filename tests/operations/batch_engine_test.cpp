// The run engine: entries that could meet in the output folder stay in list order, every entry's
// result comes back in list order, the hooks see each entry, and a stop starts no further entry.
#include "operations/batch_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using Lines = std::vector<std::string>;

TEST(BatchEngineTest, OutputGroupKeyJoinsEntriesThatCanMeetInTheOutputFolder) {
  // Same name in two folders, and two extensions the file-size tab turns into one .jpg name.
  EXPECT_EQ(OutputGroupKey("/a/x.jpg"), OutputGroupKey("/b/x.jpg"));
  EXPECT_EQ(OutputGroupKey("/a/x.png"), OutputGroupKey("/a/x.jpg"));
  EXPECT_EQ(OutputGroupKey("/a/x"), OutputGroupKey("/a/x.jpg"));
  EXPECT_EQ(OutputGroupKey("/a/x.y.png"), "x.y");
  EXPECT_NE(OutputGroupKey("/a/x.jpg"), OutputGroupKey("/a/X.jpg"));  // names keep their case
  EXPECT_NE(OutputGroupKey("/a.d/x.jpg"), OutputGroupKey("/a.d/y"));
}

TEST(BatchEngineTest, NumberedOutputNamesJoinTheGroupOfTheNameTheyNumber) {
  // "x.jpg" twice writes "x.jpg" and "x (2).jpg", which is also the output of "x (2).jpg".
  const Lines entries = {"/a/x.jpg", "/b/x (2).jpg", "/c/x.jpg", "/d/y (2) (3).png", "/e/y.png"};
  EXPECT_EQ(GroupEntries(entries, 4, NameClash::kNumber),
            (std::vector<std::vector<size_t>>{{0, 1, 2}, {3, 4}}));
  EXPECT_EQ(GroupEntries(entries, 4, NameClash::kSkip),
            (std::vector<std::vector<size_t>>{{0, 2}, {1}, {3}, {4}}));
  EXPECT_EQ(OutputGroupKeyUnder(NameClash::kNumber, "/a/x.y (4).png"), "x.y");
  EXPECT_EQ(OutputGroupKeyUnder(NameClash::kSkip, "/a/x.y (4).png"), "x.y (4)");
}

TEST(BatchEngineTest, GroupsKeepListOrderAndOneWorkerKeepsOneGroup) {
  const Lines entries = {"/a/x.jpg", "/a/y.png", "/b/x.bmp", "/c/z.jpg", "/c/y.jpg"};
  EXPECT_EQ(GroupEntries(entries, 1), (std::vector<std::vector<size_t>>{{0, 1, 2, 3, 4}}));
  EXPECT_EQ(GroupEntries(entries, 4), (std::vector<std::vector<size_t>>{{0, 2}, {1, 4}, {3}}));
  EXPECT_GE(UsableCores(), 1u);
}

// A job that records the order in which it saw its entries and fails the ones named "bad".
class RecordingJob : public BatchJob {
 public:
  RecordingJob(std::mutex& mutex, Lines& seen) : mutex_(mutex), seen_(seen) {}
  void HandleFile(const std::string& source, const std::string& outputFolder) override {
    EXPECT_EQ(outputFolder, "/out");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(source);
    }
    if (source.find("bad") != std::string::npos) throw std::runtime_error("cannot read " + source);
  }

 private:
  std::mutex& mutex_;
  Lines& seen_;
};

TEST(BatchEngineTest, ResultsInListOrderWithHooksAroundEveryEntry) {
  Lines entries;
  for (int i = 0; i < 40; ++i) entries.push_back("/in/" + std::to_string(i) + "/f" + std::to_string(i % 5) + ".jpg");
  entries[13] = "/in/bad.jpg";
  std::mutex mutex;
  Lines seen;
  std::vector<std::unique_ptr<RecordingJob>> jobs;
  std::vector<BatchJob*> workers;
  for (int i = 0; i < 4; ++i) {
    jobs.push_back(std::make_unique<RecordingJob>(mutex, seen));
    workers.push_back(jobs.back().get());
  }
  std::atomic<int> before{0}, after{0}, ticks{0};
  std::map<size_t, EntryStatus> reported;
  RunHooks hooks;
  hooks.beforeEntry = [&](size_t, const std::string&) { return ++before, true; };
  hooks.afterEntry = [&](size_t index, const std::string&, const EntryResult& result) {
    ++after;
    std::lock_guard<std::mutex> lock(mutex);
    reported[index] = result.status;
  };
  hooks.tick = [&] { ++ticks; };
  const auto groups = GroupEntries(entries, workers.size());
  const std::vector<EntryResult> results = RunEntries(workers, entries, groups, "/out", hooks);

  ASSERT_EQ(results.size(), entries.size());
  EXPECT_EQ(before.load(), 40);
  EXPECT_EQ(after.load(), 40);
  EXPECT_GE(ticks.load(), 1);  // at least the one after the last entry
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(results[i].status, i == 13 ? EntryStatus::kFailed : EntryStatus::kHandled) << i;
    EXPECT_EQ(reported[i], results[i].status);
  }
  EXPECT_EQ(results[13].error, "cannot read /in/bad.jpg");
  // Entries sharing an output name were seen in list order.
  std::map<std::string, size_t> lastSeen;
  std::map<std::string, size_t> position;
  for (size_t i = 0; i < entries.size(); ++i) position[entries[i]] = i;
  for (const std::string& entry : seen) {
    const std::string key = OutputGroupKey(entry);
    const size_t at = position[entry];
    if (lastSeen.count(key)) {
      EXPECT_LE(lastSeen[key], at) << entry;
    }
    lastSeen[key] = at;
  }
}

TEST(BatchEngineTest, AStopStartsNoFurtherEntryAndASkippedEntryIsNotStarted) {
  const Lines entries = {"/in/a.jpg", "/in/b.jpg", "/in/c.jpg", "/in/d.jpg"};
  std::mutex mutex;
  Lines seen;
  RecordingJob job(mutex, seen);
  std::atomic<int> handled{0};
  RunHooks hooks;
  hooks.beforeEntry = [](size_t index, const std::string&) { return index != 1; };
  hooks.afterEntry = [&](size_t, const std::string&, const EntryResult&) { ++handled; };
  hooks.stopRequested = [&] { return handled.load() >= 2; };
  const auto results = RunEntries({&job}, entries, GroupEntries(entries, 1), "/out", hooks);
  EXPECT_EQ(seen, (Lines{"/in/a.jpg", "/in/c.jpg"}));
  EXPECT_EQ(results[0].status, EntryStatus::kHandled);
  EXPECT_EQ(results[1].status, EntryStatus::kNotStarted);
  EXPECT_EQ(results[2].status, EntryStatus::kHandled);
  EXPECT_EQ(results[3].status, EntryStatus::kNotStarted);
}

}  // namespace
}  // namespace tessaly
