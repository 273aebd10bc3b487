#pragma once
// The result log of tessaly-batch (--report FILE) and the resumption of a run from it (--resume
// FILE). The log holds one JSON object per line, one line per entry as it ends:
//
//   {"source":"in/a.png","output":"out/a.jpg","status":"written","error":"","bytes_in":5120,
//    "bytes_out":2048,"ms":12}
//
// with "warnings":["…"] after the rest when the result lost something it could not hold (a
// damaged colour profile left out, frames left out) or replaced the output of another source of
// the same run.
// status is "written" (output names the file put in place), "skipped" (nothing written, or not
// the whole result, error saying why; with "resumed":true, an earlier run wrote it, and output and
// bytes_out are that file's) or "failed" (error says why). Lines are appended with one write each as the entries end, so a killed run
// leaves every finished entry in the log. Names are kept as bytes: valid UTF-8 as it stands, every
// other byte 0xXY as the escape \udcXY (as Python's "surrogateescape" error handler reads and
// writes them), so each name reads back exactly.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_shard.h"
#include "operations/batch_engine.h"
#include "operations/batch_job.h"

namespace tessaly {

enum class ReportStatus { kWritten, kSkipped, kFailed };

// "written", "skipped" or "failed".
const char* ReportStatusName(ReportStatus status);

struct ReportRecord {
  std::string source;
  std::string output;  // the file written, or "" when nothing was
  ReportStatus status = ReportStatus::kWritten;
  std::string error;
  uint64_t bytesIn = 0;
  uint64_t bytesOut = 0;
  uint64_t milliseconds = 0;
  bool resumed = false;  // skipped because an earlier run wrote it
  std::vector<std::string> warnings;  // what the result lost ("only the first frame was kept")
  bool operator==(const ReportRecord&) const = default;
};

// `bytes` as a JSON string with its quotes: '"', '\\' and control characters escaped, valid UTF-8
// kept, any other byte as \udcXY.
std::string JsonString(std::string_view bytes);

// The line a run of a recipe writes before its files: {"recipe":"<name>","steps":["crop",…]} and '\n'.
// Reading a log passes over it.
constexpr const char* kRecipeLineStart = "{\"recipe\":";
std::string FormatRecipeLine(const std::string& recipe, const std::vector<std::string>& steps);

// The record as one line of the log (a JSON object and '\n').
std::string FormatReportLine(const ReportRecord& record);

// The record of one line of a log (without its line break), or nothing when the line is not a
// JSON object with a source and a known status (a line cut short, or written by something else).
// Keys it does not know are passed over.
std::optional<ReportRecord> ParseReportLine(std::string_view line);

// Appends lines to a log file, creating it when missing. Safe to use from several threads; each
// line is one write() at the end of the file, so processes sharing a log on a local disk never mix
// their lines (on a network file system give every process a log of its own).
class ReportWriter {
 public:
  // Opens `path` for appending ("-": writes to standard output). A log whose last line was cut
  // short gets a line break first, so the next line stands on its own. Throws FileError "Cannot open the report \"<path>\". <reason>".
  explicit ReportWriter(const std::string& path);
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Appends the record's line. Returns false when it could not be written; the first such
  // failure's message is kept in error().
  bool Write(const ReportRecord& record);
  // Appends `line` (ending in '\n', as FormatJobLine gives it) in the same way.
  bool AppendLine(const std::string& line) { return Append(line); }
  // Appends the line that names the run's recipe and its steps (FormatRecipeLine).
  bool WriteRecipe(const std::string& recipe, const std::vector<std::string>& steps);
  // "Cannot write the report \"<path>\". <reason>" after a failed write, otherwise "".
  std::string error() const;

 private:
  bool Append(const std::string& line);
  std::string path_;
  int fd_ = -1;
  mutable std::mutex mutex_;
  std::string error_;
};

// The line a run appends to its log before its entries: the fingerprint of its job (JobFingerprint)
// with the tab and shard count it stands for, readable by people.
std::string FormatJobLine(const std::string& fingerprint, const std::string& tab, uint64_t shards);
// The fingerprint of a job line, or nothing for any other line.
std::optional<std::string> ParseJobLine(std::string_view line);

// The records of a log file, in the order written, and how many of its lines could not be read.
struct ReportContents {
  std::vector<ReportRecord> records;
  size_t unreadableLines = 0;
};
// Reads the log at `path`. Throws FileError "Cannot open file \"<path>\". <reason>" when it cannot
// be opened or read.
ReportContents ReadReportFile(const std::string& path);

// What earlier runs finished, from their logs: the last record of each source counts. Kept small
// (a fixed record a source, its output's folder shared), so a log of millions of lines is read in
// a fraction of the memory its lines take.
class ResumeFilter {
 public:
  ResumeFilter();
  ~ResumeFilter();
  ResumeFilter(ResumeFilter&&) noexcept;
  ResumeFilter& operator=(ResumeFilter&&) noexcept;

  // Adds the records of one log; a later record of a source replaces an earlier one.
  void Add(const std::vector<ReportRecord>& records);
  // The record of an earlier run that wrote `source`'s output into `outputFolder`: its last record
  // says written (or carries such a record forward). Otherwise nothing. Whether the output is
  // still as written is for the caller to check (see OutputAsWritten). Whether a folder is
  // `outputFolder` is asked of the file system once per folder.
  std::optional<ReportRecord> Written(const std::string& source, const std::string& outputFolder) const;
  bool empty() const;

  // What an earlier run left of `source`'s output in `outputFolder`: no written record, or a
  // written one whose output is (not) still a regular file of the size written. Answered from the
  // look made while the logs were read, else with one metadata call now.
  enum class Left : uint8_t { kNothing, kAsWritten, kChanged };
  Left OutputLeft(const std::string& source, const std::string& outputFolder) const;

  // The outputs FromLogs looks at while it reads: those written into `outputFolder` for the
  // sources `wanted` gives true for (this process's share of the list).
  struct Looks {
    std::string outputFolder;
    std::function<bool(const std::string& source)> wanted;
  };
  // The filter of the logs at `paths`, each read line by line. A log that does not exist yet
  // adds nothing (the first run of a job that resumes from its own log); it and lines that cannot
  // be read are described in `notes`. Throws FileError for a log that exists but cannot be read.
  // With `looks`, the outputs it names are looked at on several threads as the lines are read
  // (one metadata call for each written record), so that the looks overlap with the reading.
  static ResumeFilter FromLogs(const std::vector<std::string>& paths, std::vector<std::string>& notes,
                               const Looks* looks = nullptr);
  // The fingerprint of the last job line of each log read by FromLogs ("" for a log without
  // one), by path.
  const std::vector<std::pair<std::string, std::string>>& jobs() const;

 private:
  struct Store;
  struct Entry;
  const Entry* Find(const std::string& source) const;
  void AddOne(const ReportRecord& record);
  bool InOutputFolder(uint32_t folder, const std::string& outputFolder) const;
  void Seal();
  std::unique_ptr<Store> store_;
};

// Whether the record's output is still a regular file of the size written.
bool OutputAsWritten(const ReportRecord& record);

// What one process of a split or resumed run does with the list `entries`: the entries of its
// share (`shard`, see EntriesOfShard) that it handles, in list order, and those it skips because
// `resume` shows them done, with their records carried forward ("skipped", resumed). Entries that
// must be handled one after another (the same `groupKeyOf`) are skipped as the longest run of the
// group's first entries that an earlier run finished and whose outputs are as the last of them to
// write each file left it (an earlier entry's output replaced by a later one's counts as done);
// every later entry of the group is handled again, in order, so that the group's outputs end as
// one run in list order leaves them.
// One metadata call for each entry an earlier run wrote (its output's size). With `keepRecords`
// false only resumedCount is given (a long job's carried records are not held in memory when
// nothing writes them). A carried record keeps the source, output and bytes_out of the record it
// carries; its bytes_in is 0.
// The looks FromLogs makes for this process's share of a run into `outputFolder`: the output of
// every written record for an unsplit run, else of the sources of this shard (`shard`, their
// group keys under `policy`). Nothing under a name plan (`planned`) with several shards: a
// source's shard then depends on the whole list, unknown while the logs are read, so the share's
// entries are looked at once each when the share is made (ShareOfRun) instead of every output.
std::optional<ResumeFilter::Looks> LooksOfShare(const std::string& outputFolder, const ShardSpec& shard,
                                                bool planned, NameClash policy);

struct RunShare {
  std::vector<std::string> handle;
  std::vector<ReportRecord> resumed;
  size_t resumedCount = 0;
  size_t shareSize = 0;  // entries in the share, resumed ones included
};
RunShare ShareOfRun(const NameList& entries, const ShardSpec& shard,
                    const ResumeFilter& resume, const std::string& outputFolder,
                    const std::function<std::string(const std::string&)>& groupKeyOf,
                    bool keepRecords = true);

// The named result of one entry of a run, as its report line gives it and the standard error names
// it: written (the file it put in place, its size); skipped with a reason (its name is no picture
// this program reads, it ended without its whole result, nothing came out of the operation for it,
// or the name policy kept an existing output); or failed with its reason. `bytesIn` is the
// source's size. The result's warnings are the record's, and a replaced output of the earlier
// entry `replacedSource` of the run is one more.
// Nothing for an entry that was not started.
std::optional<ReportRecord> RecordOfEntry(const std::string& source, const EntryResult& result,
                                          uint64_t bytesIn, const std::string& replacedSource = "");
// True for an entry that wrote nothing only because the name policy "skip" kept an existing
// output of its name: the one skip that does not make a run's exit status 1.
bool KeptByNamePolicy(const EntryResult& result);

// The size of the regular file at `path` (one metadata call), or 0.
uint64_t SourceFileSize(const std::string& path);

}  // namespace tessaly
