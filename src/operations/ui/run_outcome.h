#pragma once
// What a run of a start button did, file by file, and how the window tells it: the counts of
// written, skipped and failed files, the files that failed with their reasons, and the outputs
// that one source of the run replaced for another.
#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "operations/batch_engine.h"
#include "operations/batch_job.h"

namespace tessaly {

struct FailedFile {
  std::string file;
  std::string reason;
};

// A file written with something of its source lost, and what ("only the first frame was kept").
struct FileWarning {
  std::string file;
  std::string warning;
};

// One output that more than one source of the run wrote: the later source replaced the earlier.
struct SameRunReplacement {
  std::string output;
  std::vector<std::string> sources;  // in the order they wrote it
};

struct RunOutcome {
  int total = 0;    // entries the run was started with
  int written = 0;  // entries that wrote their output
  int skipped = 0;  // entries handled without an output (a kept file, a picture that did not load)
  std::vector<FailedFile> failures;  // in list order
  bool stoppedByUser = false;
  bool stoppedAtFailure = false;  // the design: the first failed file ends the run
  std::vector<SameRunReplacement> replacements;
  std::vector<FileWarning> warnings;  // in list order

  int handled() const { return written + skipped + int(failures.size()); }
  int notHandled() const { return total - handled(); }
};

// The outputs of a run's `results` (in list order, for `entries`) that a later entry replaced for
// an earlier one, as the run found them (EntryResult::replacedOutputOf), each with its sources in
// the order they wrote it; in the list order of their first replacement.
std::vector<SameRunReplacement> ReplacementsOfRun(const std::vector<std::string>& entries,
                                                  const std::vector<EntryResult>& results);

// The files each entry of a run wrote, shared by the run's jobs (one per worker).
class RunLedger {
 public:
  // `source` was handled and wrote `outputs` (none for a skipped entry).
  void record(const std::string& source, const std::vector<std::string>& outputs);
  // Entries that wrote at least one file so far.
  int written() const;
  // The outputs written by more than one source, in the order they were first written.
  std::vector<SameRunReplacement> replacements() const;

 private:
  mutable std::mutex mutex_;
  int written_ = 0;
  std::vector<std::string> order_;  // outputs in the order of their first write
  std::unordered_map<std::string, std::vector<std::string>> sources_;
};

// A job that hands every call to `inner` and records in `ledger` what each entry wrote.
class RecordingJob : public BatchJob {
 public:
  RecordingJob(BatchJob& inner, RunLedger& ledger) : inner_(inner), ledger_(ledger) {
    SetOutputOptions(inner.output());
  }
  void Prepare() override { inner_.Prepare(); }
  void HandleFile(const std::string& source, const std::string& outputFolder) override;
  uint64_t WorkingSet(const PictureHeader& header) const override {
    return inner_.WorkingSet(header);
  }

 private:
  BatchJob& inner_;
  RunLedger& ledger_;
};

// The texts of a run's end, translated by `msg`.
class RunTexts {
 public:
  explicit RunTexts(std::function<QString(const char*)> msg) : msg_(std::move(msg)) {}
  // The status line at the end: "Done: 8 written, 1 skipped, 1 failed in 0:03", or "Stopped after
  // 4 of 10" for a run that was stopped or ended at a failed file.
  QString statusLine(const RunOutcome& outcome, double seconds) const;
  // The error box of a run that ended at its first failed file: the file, its reason, that the
  // run stopped and how many files were written and not handled.
  QString stoppedAtFailure(const RunOutcome& outcome) const;
  // The end box's first line: how many files were written, skipped and failed.
  QString summary(const RunOutcome& outcome) const;
  // The end box's list: the failed files with their reasons (the first `kListed`, then how many
  // more), the outputs one source replaced for another, with a hint to the name options, and the
  // files whose results lost something (the first `kListed`).
  QString details(const RunOutcome& outcome) const;

  static constexpr size_t kListed = 1000;

 private:
  std::function<QString(const char*)> msg_;
};

}  // namespace tessaly
