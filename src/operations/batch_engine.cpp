#include "operations/batch_engine.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "imaging/image_file.h"
#include "operations/same_run_outputs.h"
#include "platform/file_write.h"
#include "imaging/output_names.h"
#include "platform/entry_warnings.h"

namespace tessaly {

namespace {

std::string SourceStem(const std::string& entry) {
  const std::string name = ExtractFileName(entry);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The entries whose keys (output key, and under a plan the source's own) meet, joined.
class Joined {
 public:
  explicit Joined(size_t n) : parent_(n) {
    for (size_t i = 0; i < n; ++i) parent_[i] = i;
  }
  size_t Root(size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void Join(size_t a, size_t b) {
    a = Root(a), b = Root(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<size_t> parent_;
};

// `stem` as a key under `policy`: numbered names ("a (2)") meet their unnumbered one.
std::string Numbered(NameClash policy, std::string stem) {
  return policy == NameClash::kNumber ? WithoutNumbering(std::move(stem)) : stem;
}

}  // namespace

std::string OutputGroupKey(const std::string& entry) {
  if (const std::shared_ptr<const OutputNamePlan> plan = ActiveNamePlan()) {
    if (const std::string* stem = plan->StemOf(entry)) return WithoutSizeFields(*stem);
  }
  return SourceStem(entry);
}

std::string OutputGroupKeyUnder(NameClash policy, const std::string& entry) {
  return Numbered(policy, OutputGroupKey(entry));
}

std::function<std::string(const std::string&)> OutputGroupKeysUnder(NameClash policy) {
  return [policy, plan = ActiveNamePlan()](const std::string& entry) {
    const std::string* stem = plan ? plan->StemOf(entry) : nullptr;
    return Numbered(policy, stem ? WithoutSizeFields(*stem) : SourceStem(entry));
  };
}

std::vector<std::vector<size_t>> GroupEntries(const std::vector<std::string>& entries,
                                              size_t workers, NameClash policy) {
  std::vector<std::vector<size_t>> groups;
  if (workers <= 1) {
    groups.emplace_back();
    for (size_t i = 0; i < entries.size(); ++i) groups[0].push_back(i);
    return groups;
  }
  // Under a name plan an output may also take another entry's source name (the output folder
  // being the source folder), so entries meeting on either key are joined.
  const bool planned = ActiveNamePlan() != nullptr;
  Joined joined(entries.size());
  std::map<std::string, size_t> firstOf;
  auto meet = [&](std::string key, size_t i) {
    const auto [it, added] = firstOf.emplace(std::move(key), i);
    if (!added) joined.Join(it->second, i);
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    meet(OutputGroupKeyUnder(policy, entries[i]), i);
    if (planned) meet(Numbered(policy, SourceStem(entries[i])), i);
  }
  std::map<size_t, size_t> groupOf;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto [it, added] = groupOf.emplace(joined.Root(i), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  return groups;
}

namespace {

// How many of `wanted` worker threads fit the address space left under a limit (RLIMIT_AS), beside
// the memory of the run's budget (or half of what is left): each takes its stack (as large as the
// stack limit says) from it. Without a limit, all of them. Under one, the threads share one
// allocator arena: each arena a thread made would reserve 64 MiB of the address space.
size_t WorkersThatFit(size_t wanted, const MemoryBudget* budget) {
  const std::optional<uint64_t> room = AddressSpaceLeft();
  if (!room) return wanted;
  ::mallopt(M_ARENA_MAX, 1);
  rlimit stack{};
  uint64_t stackBytes = uint64_t(8) << 20;
  if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur >= (64u << 10)) {
    stackBytes = uint64_t(stack.rlim_cur);
  }
  const uint64_t perThread = stackBytes + (uint64_t(1) << 20);  // and its guard page, its own buffers
  const uint64_t kept = budget ? std::min(budget->limit(), *room) : *room / 2;
  const uint64_t fit = (*room - kept) / perThread;
  return size_t(std::clamp<uint64_t>(fit, 1, wanted));
}

// What an entry left behind: the last file it put in place that still exists, the output the
// name policy kept, and the earlier entry of the run whose output it replaced.
void NoteOutputs(const CommitLog& committed, const KeptOutputs& kept, size_t index,
                 SameRunOutputs& written, EntryResult& result) {
  for (const std::string& path : committed.paths()) {
    if (const std::optional<size_t> earlier = written.Claim(path, index)) result.replacedOutputOf = earlier;
  }
  for (auto path = committed.paths().rbegin(); path != committed.paths().rend(); ++path) {
    struct stat info {};
    if (::stat(path->c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      result.output = *path;
      break;
    }
  }
  if (!kept.paths().empty()) result.keptOutput = kept.paths().back();
}

}  // namespace

RunSetUp::RunSetUp(const std::vector<std::string>& entries, const std::string& outputFolder,
                   size_t workers, NameClash policy, uint64_t limit)
    : wanted(workers > 0 ? workers : UsableCores()),
      memoryLimit(limit > 0 ? limit : DefaultMemoryLimit()),
      groups(GroupEntries(entries, wanted, policy)),
      budget(memoryLimit),
      decodeLimit(memoryLimit),
      flush(outputFolder, DeferredFlush::Kind::kRunOutput) {}

size_t RunSetUp::workerCount() const { return std::min(wanted, groups.size()); }

size_t UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return size_t(CPU_COUNT(&set));
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max<unsigned>(1, std::thread::hardware_concurrency());
}

std::vector<EntryResult> RunEntries(const std::vector<BatchJob*>& jobs,
                                    const std::vector<std::string>& entries,
                                    const std::vector<std::vector<size_t>>& groups,
                                    const std::string& outputFolder, const RunHooks& hooks) {
  std::vector<EntryResult> results(entries.size());
  std::atomic<size_t> nextGroup{0};
  std::atomic<size_t> workersLeft{jobs.size()};
  std::mutex mutex;
  std::condition_variable ended;
  SameRunOutputs written;
  const NumberingRun numbering;  // equal names numbered with one check each
  auto work = [&](BatchJob& job) {
    // What the job keeps from its last file, counted in the budget until its next file.
    MemoryBudget::Reservation kept;
    for (size_t g; (g = nextGroup.fetch_add(1)) < groups.size();) {
      for (size_t index : groups[g]) {
        if (hooks.stopRequested && hooks.stopRequested()) break;
        const std::string& entry = entries[index];
        if (hooks.beforeEntry && !hooks.beforeEntry(index, entry)) continue;
        EntryResult& result = results[index];
        if (std::string reason = NotAPictureReason(entry); !reason.empty()) {
          result.status = EntryStatus::kNotAPicture;
          result.error = std::move(reason);
          if (hooks.afterEntry) hooks.afterEntry(index, entry, result);
          continue;
        }
        const auto start = std::chrono::steady_clock::now();
        bool stoppedWaiting = false;
        CommitLog committed;
        KeptOutputs keptOutputs;
        MemoryBudget::Reservation reserved;
        try {
          if (hooks.budget) {
            if (const std::optional<PictureHeader> header = ReadPictureHeader(entry, job.output())) {
              reserved = hooks.budget->Reserve(*header, job.WorkingSet(*header), hooks.stopRequested,
                                               &kept, [&job] { job.GiveBackKept(); });
              stoppedWaiting = !reserved;
            }
          }
          if (!stoppedWaiting) {
            EntryWarnings warnings;
            job.ClearQuietSkip();
            job.HandleFile(entry, outputFolder);
            result.error = job.quietSkip();
            result.status = result.error.empty() ? EntryStatus::kHandled : EntryStatus::kSkipped;
            result.warnings = warnings.messages();
          }
        } catch (const std::bad_alloc&) {
          // The system's refusal, not the run's limit, which a file's reservation keeps to.
          result.status = EntryStatus::kFailed;
          result.error = "not enough memory for this picture: the system refused an allocation";
        } catch (const std::exception& error) {
          result.status = EntryStatus::kFailed;
          result.error = error.what();
        } catch (...) {
          result.status = EntryStatus::kFailed;
          result.error = "unknown error";
        }
        if (stoppedWaiting) break;  // asked to stop while waiting for memory: not started
        // The file's memory is given back but for what the job keeps for the next one.
        if (reserved) {
          reserved.ShrinkTo(job.KeptBytes());
          kept = std::move(reserved);
        }
        result.milliseconds = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
        NoteOutputs(committed, keptOutputs, index, written, result);
        // The same source named twice replaces nothing of another's.
        if (result.replacedOutputOf && entries[*result.replacedOutputOf] == entry) result.replacedOutputOf.reset();
        if (hooks.afterEntry) hooks.afterEntry(index, entry, result);
      }
    }
    if (kept) {  // no file is left for this worker: what it kept serves none
      job.GiveBackKept();
      kept = MemoryBudget::Reservation();
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      workersLeft.fetch_sub(1);
    }
    ended.notify_all();
  };
  // A thread that cannot start (an address-space or process limit) means fewer workers: the
  // groups go to those that started, or to this thread when none did.
  std::vector<std::thread> workers;
  std::string refusal;
  const size_t fit = WorkersThatFit(jobs.size(), hooks.budget);
  if (fit < jobs.size()) {
    refusal = "the address-space limit leaves room for " + std::to_string(fit) + " beside the run's memory";
  }
  for (BatchJob* job : jobs) {
    if (workers.size() == fit) break;
    try {
      workers.emplace_back(work, std::ref(*job));
    } catch (const std::system_error& error) {
      refusal = error.what();
      break;
    }
  }
  if (workers.size() < jobs.size()) {
    workersLeft.fetch_sub(jobs.size() - workers.size());
    if (hooks.fewerWorkers) hooks.fewerWorkers(std::max<size_t>(workers.size(), 1), jobs.size(), refusal);
    if (workers.empty()) {
      workersLeft.fetch_add(1);
      work(*jobs.front());
    }
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (workersLeft.load() != 0) {
      if (hooks.tick) {
        lock.unlock();
        hooks.tick();
        lock.lock();
      }
      ended.wait_for(lock, hooks.tickInterval, [&] { return workersLeft.load() == 0; });
    }
  }
  for (std::thread& worker : workers) worker.join();
  if (hooks.tick) hooks.tick();
  return results;
}

}  // namespace tessaly
