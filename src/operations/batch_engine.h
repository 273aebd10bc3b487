#pragma once
// Running one operation's jobs over a list of entries on worker threads: entries whose outputs
// could meet are handled one after another in list order, so any number of workers writes the
// same files as one; the result of every entry comes back in list order.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imaging/memory_budget.h"
#include "imaging/photo_data.h"
#include "operations/batch_job.h"
#include "platform/file_write.h"

namespace tessaly {

// The key that decides which entries of a run must be handled one after another, in list order:
// entries whose outputs could be the same file, or whose output could replace another entry's
// source, share it. Every tab writes its result under the source's file name with at most its
// extension changed, so the file name without its extension is that key; while a run plans its
// names (output_names.h), the planned name without extension and size fields.
std::string OutputGroupKey(const std::string& entry);
// The key under the name policy `policy`: when output names that meet are numbered, " (2)" … is
// taken off as well, since "a.jpg" may become "a (2).jpg", another entry's name.
std::string OutputGroupKeyUnder(NameClash policy, const std::string& entry);
// OutputGroupKeyUnder with the plan of names active now, taken once: for the threads that key a
// million entries, which would otherwise all queue for the plan's lock.
std::function<std::string(const std::string&)> OutputGroupKeysUnder(NameClash policy);

// The entries handled one after another: one group per output name key, in the order of their
// first entries; with one worker a single group in list order, which is the window's order.
std::vector<std::vector<size_t>> GroupEntries(const std::vector<std::string>& entries,
                                              size_t workers,
                                              NameClash policy = NameClash::kReplace);

// What every run sets up before its first file, the runner's and the window's alike: the groups
// of entries its workers take (GroupEntries), the memory budget the files wait for with the
// decoders' limit raised to it (a picture that fits is decoded however large; one that could
// never fit is named), and the deferred flush that puts what the run wrote on disk (call
// flush.Finish() at its end). `workers` 0 = one per usable core; `memoryLimit` 0 = the default
// share of the memory available (DefaultMemoryLimit).
struct RunSetUp {
  RunSetUp(const std::vector<std::string>& entries, const std::string& outputFolder, size_t workers,
           NameClash policy, uint64_t memoryLimit = 0);
  // The workers worth starting: the ones asked for, but no more than there are groups.
  size_t workerCount() const;

  const size_t wanted;
  const uint64_t memoryLimit;
  const std::vector<std::vector<size_t>> groups;
  MemoryBudget budget;
  DecodeLimitScope decodeLimit;
  DeferredFlush flush;
};

// The processor cores this process may run on (a container or taskset may allow fewer than the
// machine has); at least 1.
size_t UsableCores();

enum class EntryStatus {
  kNotStarted,  // the run was stopped before it (or it was skipped by beforeEntry)
  kHandled,
  kFailed,
  kSkipped,  // ended quietly without its output, as the tabs skip a picture that does not load
  kNotAPicture,  // never handed to the job: its name is no picture this program reads
                 // (NotAPictureReason, in `error`); not counted as handled
};

struct EntryResult {
  EntryStatus status = EntryStatus::kNotStarted;
  std::string error{};  // the reason of a failure or of a skip
  std::vector<std::string> warnings{};  // what the result lost (EntryWarnings)
  // The file the entry put in place: the last one its job committed that still exists; "" when
  // it wrote none.
  std::string output{};
  // The output the name policy kept because a file of its name existed ("" when none).
  std::string keptOutput{};
  // The index of an earlier entry of this run whose output this one replaced (SameRunOutputs).
  std::optional<size_t> replacedOutputOf{};
  uint64_t milliseconds = 0;  // the time the entry took
};

// What a caller may add around the entries. Every member is optional.
struct RunHooks {
  // On the worker, before entry `index` starts; false leaves it not started and goes on.
  std::function<bool(size_t index, const std::string& entry)> beforeEntry;
  // On the worker, after entry `index` ended (handled or failed).
  std::function<void(size_t index, const std::string& entry, const EntryResult& result)> afterEntry;
  // Asked before every entry; true ends the run: the entries in hand finish, no other starts.
  std::function<bool()> stopRequested;
  // On the calling thread, once, when only `started` of the `wanted` worker threads could start
  // (`reason` the system's refusal); the run goes on with them.
  std::function<void(size_t started, size_t wanted, const std::string& reason)> fewerWorkers;
  // On the calling thread, about every `tickInterval` while the workers run and once after.
  std::function<void()> tick;
  std::chrono::milliseconds tickInterval{100};
  // The memory of the run (not owned). Before an entry is handled, its working set is estimated
  // from its header (BatchJob::WorkingSet) and reserved, waiting while other entries hold the
  // memory; an entry that could never fit fails with MemoryLimitError. None: no budget.
  MemoryBudget* budget = nullptr;
};

// Handles `entries` with one worker per job of `jobs` (each prepared; not owned): each worker
// takes the next group of `groups` (GroupEntries) and handles its entries in order with its own
// job, writing into `outputFolder`. An entry whose name is no picture this program reads is not
// handed to a job (kNotAPicture). A failing entry is recorded and the run goes on. Returns
// when every worker has ended; the results are in list order. No throw from the entries.
std::vector<EntryResult> RunEntries(const std::vector<BatchJob*>& jobs,
                                    const std::vector<std::string>& entries,
                                    const std::vector<std::vector<size_t>>& groups,
                                    const std::string& outputFolder, const RunHooks& hooks = {});

}  // namespace tessaly
