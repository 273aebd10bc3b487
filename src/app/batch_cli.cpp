#include "app/batch_cli.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>
#include <ostream>
#include <vector>

#include "app/batch_list.h"
#include "app/batch_report.h"
#include "app/batch_stdin.h"
#include "app/ini_file.h"
#include "app/language.h"
#include "app/operation_registry.h"
#include "app/output_settings.h"
#include "app/recipe.h"
#include "app/run_sandbox.h"
#include "app/settings_table.h"
#include "files/search.h"
#include "imaging/image_file.h"
#include "imaging/memory_budget.h"
#include "imaging/output_names.h"
#include "operations/batch_engine.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/numbers.h"
#include "platform/utf8.h"

namespace tessaly {

namespace fs = std::filesystem;

namespace {

// A run that cannot start: the status and what to tell the user.
struct CliStop {
  int status;
  std::string message;
};

// A text the window would show, in the interface language.
std::string Msg(const std::string& english) { return LookupMessage(english); }

// The settings of the run: the settings file read as the window reads it at start (where its
// loading stops included, which a warning names), then every --set, then --out.
SettingsValues RunSettings(const BatchArgs& args, const StateFolders& folders, std::ostream& err,
                           OutputOptions& output, const Recipe* recipe) {
  const std::string source =
      args.settingsFile ? *args.settingsFile : JoinPath(folders.config, kSettingsFileName);
  std::error_code error;
  if (args.settingsFile && !fs::is_regular_file(source, error)) {
    throw CliStop{kBatchUsageError,
                  "the settings file '" + source + "' does not exist or is not a file"};
  }
  IniFile file;
  try {
    file = IniFile::Load(source);
  } catch (const std::exception& e) {
    throw CliStop{kBatchUsageError, "the settings file '" + source + "' cannot be read: " + e.what()};
  }
  const SettingsFileRead read = ReadSettingsFile(file, folders.pictures);
  for (const auto& [row, value] : read.unreadable) {
    err << "tessaly-batch: warning: " << source << ": " << row->key << " is '" << value
        << "', not a whole number; as in the window, it keeps its design value\n";
  }
  SettingsValues values = SettingsValues::FromRead(read, folders.pictures);
  // The output options: their own section, then their --set options and flags.
  OutputSettings outputSettings = OutputSettings::From(file);
  if (recipe) outputSettings = WithRecipeOutput(outputSettings, *recipe);  // checked when read
  for (const auto& [key, value] : args.outputSets) outputSettings.Set(key, value);
  for (const auto& [key, value] : args.outputTexts) outputSettings.SetText(key, value);
  output = outputSettings.Options();
  // Each option is taken as loading the same line takes it, key by key in the order given.
  for (const auto& [key, value] : args.sets) values.Take(*FindSetting(key), value);
  if (args.outDir) values.Set("SaveNewDir", *args.outDir);
  return values;
}

// The operation whose start button runs: --tab, else the page the settings made current.
const Operation& ChooseOperation(const BatchArgs& args, const SettingsValues& values) {
  const int page = values.Integer("ActiveIndex");
  const Operation* operation = args.tab ? FindOperation(*args.tab) : OperationOfPage(page);
  if (!operation) {
    throw CliStop{kBatchUsageError, "the active page (ActiveIndex " + std::to_string(page) +
                                        ") has no start button; name a tab with --tab"};
  }
  return *operation;
}

// The output folder as the run will use it; CliStop when it is empty, missing or no folder.
std::string CheckOutputFolder(const SettingsValues& values) {
  const std::string folder = values.Text("SaveNewDir");
  if (folder.empty()) {
    throw CliStop{kBatchUsageError,
                  Msg("Please select the directory for saving the processed picture and try "
                      "again!") +
                      " (--out DIR or SaveNewDir)"};
  }
  std::error_code error;
  if (fs::is_directory(folder, error)) return folder;
  if (fs::exists(folder, error)) {
    throw CliStop{kBatchUsageError, "the output folder '" + folder + "' is not a folder"};
  }
  throw CliStop{kBatchUsageError, "the output folder '" + folder + "' does not exist"};
}

// The list of the run: the files given and the names of the --files-from lists, else what the
// settings' search finds, in the window's order.
NameList ListEntries(const BatchArgs& args, const SettingsValues& values, std::ostream& err) {
  NameList entries(args.files);
  for (const std::string& list : args.filesFrom) {
    try {
      ReadFileListFrom(list, args.nullSeparated ? '\0' : '\n', entries);
    } catch (const FileError& error) {
      throw CliStop{kBatchUsageError, error.what()};
    }
  }
  if (args.files.empty() && args.filesFrom.empty()) {
    FileListSearch found = SearchFileList(values.Text("SearchFileFolder"),
                                          values.Text("SearchFileType"),
                                          values.Integer("SearchSubFolder") != 0);
    if (found.problem) err << "tessaly-batch: " << Msg(found.problem) << '\n';
    entries = NameList(found.entries);
  }
  if (entries.empty()) {
    throw CliStop{kBatchUsageError, Msg("No picture files, please try again after searching!")};
  }
  return entries;
}

// "-" as the FILE: the one picture on standard input, staged under the name of the output file
// (--out) so that the run writes exactly that file; null when no FILE is "-". The output folder
// becomes the output file's folder. What "-" cannot go with is refused before anything is read.
std::unique_ptr<StdinPicture> StageStandardInput(const BatchArgs& args, SettingsValues& values,
                                                 const OutputOptions& output, bool jpegOnly) {
  if (std::find(args.files.begin(), args.files.end(), "-") == args.files.end()) return nullptr;
  const auto refuse = [](const std::string& why) {
    throw CliStop{kBatchUsageError, "- reads one picture from standard input: " + why};
  };
  if (args.files.size() > 1 || !args.filesFrom.empty()) refuse("give it as the only FILE, without --files-from");
  std::error_code error;
  if (!args.outDir || args.outDir->empty() || fs::is_directory(*args.outDir, error)) {
    refuse("--out FILE names its output file (a file, not a folder)");
  }
  if (args.dryRun || !args.resumeFiles.empty()) refuse("it cannot go with --dry-run or --resume");
  if (output.keepFolderTree || !output.nameTemplate.empty()) {
    refuse("--out names its output file, so no name template or folder tree applies");
  }
  const fs::path out(*args.outDir);
  values.Set("SaveNewDir", out.has_parent_path() ? out.parent_path().string() : ".");
  CheckOutputFolder(values);
  std::unique_ptr<StdinPicture> picture;
  try {
    picture = std::make_unique<StdinPicture>(STDIN_FILENO, *args.outDir);
  } catch (const FileError& problem) {
    throw CliStop{kBatchUsageError, problem.what()};
  }
  const std::string written =
      jpegOnly ? OutputFileNameAs(picture->path(), ".jpg") : OutputFileName(picture->path(), output);
  if (written != out.filename().string()) {
    refuse("this run writes '" + written + "' from the " + LowerExt(picture->path()) +
           " picture it holds, not '" + out.filename().string() + "' (give --format or an --out name "
           "ending " + ExtractFileExt(written) + ")");
  }
  return picture;
}

// The output names of the whole list (a template, the tree), planned before anything is written,
// over the whole list so that every share names its files as one run does.
std::shared_ptr<const OutputNamePlan> PlanNames(const BatchArgs& args, const SettingsValues& values,
                                                const NameList& listed,
                                                const std::string& outputFolder,
                                                const OutputOptions& output) {
  if (!UsesNamePlan(output)) return nullptr;  // the list is not copied for nothing
  const bool searched = args.files.empty() && args.filesFrom.empty();
  try {
    return PlanOutputNames(listed.Strings(), outputFolder, searched ? values.Text("SearchFileFolder") : "",
                           output);
  } catch (const ConversionError& error) {
    throw CliStop{kBatchUsageError, error.what()};
  }
}

// Two sources whose results go to the same output name: with "replace" the later result replaces
// the earlier one, which is said before the run, not found out afterwards (the first
// kForewarnedPairs pairs, then a count). Returns the later entries named: what the run finds
// replaced for them is not said again. `jpegOnly`: the run writes JPEG whatever the output format.
constexpr size_t kForewarnedPairs = 20;
std::set<std::string> WarnOfMeetings(bool jpegOnly, const NameList& listed,
                                     const OutputOptions& output, std::ostream& err) {
  std::set<std::string> named;
  if (output.nameClash != NameClash::kReplace) return named;
  const std::vector<OutputMeeting> meetings =
      FindOutputMeetings(listed, [jpegOnly, &output](const std::string& entry) {
        return WithoutSizeFields(jpegOnly ? OutputFileNameAs(entry, ".jpg") : OutputFileName(entry, output));
      });
  for (const OutputMeeting& meeting : meetings) {
    if (named.size() == kForewarnedPairs) {
      err << "tessaly-batch: warning: ... and " << meetings.size() - named.size()
          << " more pairs of files written under one name\n";
      break;
    }
    named.emplace(listed[meeting.second]);
    err << "tessaly-batch: warning: '" << EscapedForTerminal(listed[meeting.first]) << "' and '"
        << EscapedForTerminal(listed[meeting.second]) << "' are both written as '"
        << EscapedForTerminal(meeting.output)
        << "'; the later one replaces the earlier one (--clash number or --keep-tree keeps both)\n";
  }
  if (named.size() == kForewarnedPairs) {
    for (const OutputMeeting& meeting : meetings) named.emplace(listed[meeting.second]);
  }
  return named;
}

// The recipe of the run: --recipe (a preset's name, else a file), then the --step options' steps;
// `name` gets what the report calls it. Every step is checked before anything runs.
Recipe ChooseRecipe(const BatchArgs& args, const StateFolders& folders, std::string& name) {
  Recipe recipe;
  try {
    if (args.recipe) {
      const std::string presets = RecipePresetFolder(folders);
      const bool preset = args.recipe->find('/') == std::string::npos &&
                          fs::is_regular_file(JoinPath(presets, *args.recipe + ".ini"));
      name = *args.recipe;
      recipe = LoadRecipeFile(preset ? JoinPath(presets, *args.recipe + ".ini") : *args.recipe);
    } else {
      name = "command line";
    }
    if (!args.steps.empty()) {
      Recipe given;
      for (const BatchStepArg& step : args.steps) given.steps.push_back({step.operation, step.sets});
      // Read back as a file is, so a step's values are checked as a recipe file's are.
      given = ParseRecipe(RecipeText(given), "--step");
      recipe.steps.insert(recipe.steps.end(), given.steps.begin(), given.steps.end());
    }
  } catch (const std::exception& error) {
    throw CliStop{kBatchUsageError, error.what()};
  }
  return recipe;
}

// The recipe with the output options given on the command line, written to --save-recipe.
void SaveGivenRecipe(const BatchArgs& args, Recipe recipe) {
  auto set = [&recipe](const std::string& key, const std::string& value) {
    for (auto& [own, ownValue] : recipe.output) {
      if (own == key) {
        ownValue = value;
        return;
      }
    }
    recipe.output.emplace_back(key, value);
  };
  for (const auto& [key, value] : args.outputSets) set(key, std::to_string(value));
  for (const auto& [key, value] : args.outputTexts) set(key, value);
  try {
    SaveRecipeFile(recipe, *args.saveRecipe);
  } catch (const std::exception& error) {
    throw CliStop{kBatchUsageError, error.what()};
  }
}

// Manual confirmation asks the user about every file; without a window it runs as automatic.
// A recipe's steps in a manual mode run as automatic, as tabs do.
void MakeStepsAutomatic(Recipe& recipe, std::ostream& err) {
  for (RecipeStep& step : recipe.steps) {
    const Operation& operation = *FindOperation(step.operation);
    if (!operation.autoKey || StepSettings(step).Integer(operation.autoKey) != 0) continue;
    err << "tessaly-batch: note: the " << step.operation << " step's " << operation.autoKey
        << " = 0 (confirm each file) runs as automatic without the window\n";
    std::erase_if(step.values, [&](const auto& value) { return value.first == operation.autoKey; });
    step.values.emplace_back(operation.autoKey, "1");
  }
}

// The recipe's job for each of `count` workers, prepared.
std::vector<std::unique_ptr<BatchJob>> MakeRecipeJobs(const Recipe& recipe, const JobContext& context,
                                                      size_t count) {
  std::vector<std::unique_ptr<BatchJob>> jobs;
  for (size_t i = 0; i < count; ++i) {
    try {
      jobs.push_back(MakeRecipeJob(recipe, context));
    } catch (const std::exception& error) {
      throw CliStop{kBatchUsageError, std::string("the recipe's ") + error.what()};
    }
  }
  for (auto& job : jobs) {
    try {
      job->Prepare();
    } catch (const std::exception& error) {
      throw CliStop{kBatchSomeFailed, std::string("the recipe: ") + error.what()};
    }
  }
  return jobs;
}

void MakeAutomatic(const Operation& operation, SettingsValues& values, std::ostream& err) {
  if (!operation.autoKey || values.Integer(operation.autoKey) != 0) return;
  err << "tessaly-batch: note: " << operation.autoKey
      << " = 0 (confirm each file) runs as automatic (" << operation.autoKey
      << " = 1) without the window\n";
  values.Take(*FindSetting(operation.autoKey), "1");
}

// Settings with which the operation writes no file at all, whatever the files: refused before any
// work, naming the key (the window runs them, and every entry counts without an output).
void RefuseSettingsThatWriteNothing(const Operation& operation, const SettingsValues& values) {
  const std::string why = WhyNothingIsWritten(operation, values);
  if (why.empty()) return;
  throw CliStop{kBatchUsageError, std::string("the ") + operation.name + " tab: " + why +
                                      ", so no file would be written; nothing was done"};
}

// A recipe with a step that writes nothing whatever the files (as the tab would refuse it):
// refused before any work, naming the step and the key.
void RefuseStepsThatWriteNothing(const Recipe& recipe) {
  for (size_t i = 0; i < recipe.steps.size(); ++i) {
    const Operation* operation = FindOperation(recipe.steps[i].operation);
    const std::string why = operation ? WhyNothingIsWritten(*operation, StepSettings(recipe.steps[i])) : "";
    if (why.empty()) continue;
    throw CliStop{kBatchUsageError, "step " + std::to_string(i + 1) + " (" + operation->name + ") of the recipe: " +
                                        why + ", so no file would be written; nothing was done"};
  }
}

// What stops a run before its first file when the operation makes no job.
CliStop ProblemStop(const Operation& operation, const JobProblem& problem) {
  const std::string tab = std::string("the ") + operation.name + " tab";
  std::string message = problem.kind == JobProblem::Kind::kCheck
                            ? tab + "'s start button stopped at its check: " + problem.key +
                                  ": " + Msg(problem.message)
                            : tab + ": " + problem.key + ": " + problem.message;
  if (!problem.note.empty()) message += " (" + problem.note + ")";
  return {kBatchUsageError, message};
}

// The jobs of the workers, made from the settings through the operation's declaration and
// prepared, all before the first file.
std::vector<std::unique_ptr<BatchJob>> MakeJobs(const Operation& operation,
                                                const JobContext& context, size_t count) {
  std::vector<std::unique_ptr<BatchJob>> jobs;
  for (size_t i = 0; i < count; ++i) {
    MadeJob made;
    try {
      made = MakeJob(operation, context);
    } catch (const std::exception& error) {
      throw CliStop{kBatchUsageError, std::string("the ") + operation.name + " tab: " + error.what()};
    }
    if (made.problem) throw ProblemStop(operation, *made.problem);
    jobs.push_back(std::move(made.job));
  }
  for (auto& job : jobs) {
    try {
      job->Prepare();
    } catch (const std::exception& error) {
      throw CliStop{kBatchSomeFailed, std::string("the ") + operation.name + " tab: " + error.what()};
    }
  }
  return jobs;
}

// The signal that asked the run to stop (lock-free, so a signal handler may set it).
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// What the user sees of a run: each entry that was not written, named with its reason (the first
// kNamedEntries of them, then a count), the report's line of every entry, on a terminal one
// progress line, and a summary at the end. Its hooks are the run engine's per-entry hooks.
class RunReport {
 public:
  // `forewarned`: entries whose replaced output was warned of before the run. `stdinEntry`: the
  // staged copy of a picture read from standard input (or ""), named "-" as the user gave it.
  RunReport(std::ostream& err, bool progress, const std::vector<std::string>& entries,
            ReportWriter* log, const std::set<std::string>& forewarned, const std::string& stdinEntry = "")
      : err_(err), progress_(progress), entries_(entries), log_(log), forewarned_(forewarned),
        stdinEntry_(stdinEntry), start_(Clock::now()) {}

  RunHooks hooks() {
    RunHooks hooks;
    hooks.stopRequested = [] { return stopSignal.load() != 0; };
    hooks.beforeEntry = [this](size_t, const std::string& entry) {
      std::lock_guard<std::mutex> lock(mutex_);
      current_ = entry;
      return true;
    };
    hooks.afterEntry = [this](size_t, const std::string& entry, const EntryResult& result) {
      ended(entry, result);
    };
    hooks.tick = [this] { draw(); };
    return hooks;
  }
  // Ends the progress line and names how many entries were left unnamed.
  void finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    clearLine();
    if (unnamed_ > 0) {
      err_ << "tessaly-batch: ... and " << unnamed_ << " more lines of entries not written or warned of"
           << (log_ ? " (the report names each)" : " (--report names each)") << '\n';
    }
    err_.flush();
  }
  // "tessaly-batch: 1998 written, 1 skipped, 1 failed in 12.3 s".
  void summary(const std::string& note = "") {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.1f", seconds);
    err_ << "tessaly-batch: " << written_.load() << " written, " << skipped_.load() << " skipped, "
         << failed_.load() << " failed in " << time << " s";
    if (replaced_.load() > 0) err_ << "; " << replaced_.load() << " replaced an output of this run";
    err_ << note << '\n';
    err_.flush();
  }
  // "tessaly-batch: note: <text>", between the lines of the workers.
  void note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    clearLine();
    err_ << "tessaly-batch: note: " << text << '\n';
    err_.flush();
  }
  size_t handled() const { return done_.load(); }
  // Entries not written for a reason other than the name policy keeping an existing output.
  size_t notWritten() const { return notWritten_.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kNamedEntries = 20;

  // The entry as the user named it: the staged copy of standard input is "-".
  std::string shown(const std::string& entry) const {
    return !stdinEntry_.empty() && entry == stdinEntry_ ? "-" : entry;
  }
  // A message that names the staged copy names standard input instead.
  std::string shownIn(std::string text) const {
    if (stdinEntry_.empty()) return text;
    for (size_t at; (at = text.find(stdinEntry_)) != std::string::npos;) text.replace(at, stdinEntry_.size(), "standard input");
    return text;
  }

  void ended(const std::string& staged, const EntryResult& result) {
    const std::string entry = shown(staged);
    const std::string replaced = result.replacedOutputOf ? entries_[*result.replacedOutputOf] : "";
    std::optional<ReportRecord> record =
        RecordOfEntry(entry, result, log_ ? SourceFileSize(staged) : 0, replaced);
    if (!record) return;
    record->error = shownIn(record->error);
    for (std::string& warning : record->warnings) warning = shownIn(warning);
    const bool replacedOne = result.replacedOutputOf && !result.output.empty();
    if (replacedOne) record->warnings.back() += " (--keep-tree, --name-template or --clash number)";
    if (log_) log_->Write(*record);
    done_.fetch_add(1);
    switch (record->status) {
      case ReportStatus::kWritten: written_.fetch_add(1); break;
      case ReportStatus::kSkipped: skipped_.fetch_add(1); break;
      case ReportStatus::kFailed: failed_.fetch_add(1); break;
    }
    if (record->status != ReportStatus::kWritten && !KeptByNamePolicy(result)) notWritten_.fetch_add(1);
    if (replacedOne) replaced_.fetch_add(1);
    for (size_t i = 0; i < record->warnings.size(); ++i) {
      // A replaced output warned of before the run is not said again.
      const bool saidBefore = replacedOne && i + 1 == record->warnings.size() && forewarned_.count(entry);
      if (!saidBefore) say("warning: ", entry, record->warnings[i]);
    }
    if (record->status != ReportStatus::kWritten) {
      say("", entry, std::string(ReportStatusName(record->status)) + ": " + record->error);
    }
  }
  // One line naming `entry`: "tessaly-batch: <prefix><entry>: <what>"; past kNamedEntries lines
  // only counted.
  void say(const char* prefix, const std::string& entry, const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (named_++ >= kNamedEntries) {
      ++unnamed_;
      return;
    }
    clearLine();
    err_ << "tessaly-batch: " << prefix << EscapedForTerminal(entry) << ": " << EscapedForTerminal(what)
         << '\n';
    err_.flush();
  }
  void clearLine() {
    if (progress_ && drawn_) err_ << "\r\x1b[K";
    drawn_ = false;
  }
  void draw() {
    if (!progress_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t done = done_.load();
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? double(done) / seconds : 0.0);
    std::string name = EscapedForTerminal(ExtractFileName(shown(current_)));
    if (name.size() > 60) name = "..." + name.substr(name.size() - 57);
    err_ << "\r\x1b[K" << done << '/' << entries_.size() << "  " << rate << " files/s  " << name;
    err_.flush();
    drawn_ = true;
  }

  std::ostream& err_;
  const bool progress_;
  const std::vector<std::string>& entries_;
  ReportWriter* log_;
  const std::set<std::string>& forewarned_;
  const std::string stdinEntry_;
  const Clock::time_point start_;
  std::mutex mutex_;
  std::atomic<size_t> done_{0}, written_{0}, skipped_{0}, failed_{0}, notWritten_{0}, replaced_{0};
  size_t named_ = 0, unnamed_ = 0;
  std::string current_;
  bool drawn_ = false;
};

// The fingerprint of the job: its tab and the values of every setting its job is made from (or
// its recipe's steps), the output options, the canvas colour and the shard count, as 16
// hexadecimal digits.
std::string JobFingerprint(const BatchArgs& args, const Operation* operation, const Recipe* recipe,
                           const SettingsValues& values, const OutputOptions& output) {
  std::string text;
  if (recipe) {
    text = "recipe\n" + RecipeText(*recipe);
  } else {
    text = std::string("tab=") + operation->name + "\n";
    for (const char* key : operation->keys) text += std::string(key) + "=" + values.Text(key) + "\n";
  }
  const OutputSettings outputs = OutputSettings::Of(output);
  for (const OutputSettingRow& row : OutputSettingsTable()) {
    text += std::string("[Output]") + row.key + "=" +
            (row.text ? outputs.Text(row.key) : std::to_string(outputs.Value(row.key))) + "\n";
  }
  if (args.canvasColor) text += "canvas=" + std::to_string(*args.canvasColor) + "\n";
  text += "shards=" + std::to_string(args.shard ? args.shard->count : 1) + "\n";
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(StableKeyHash(text)));
  return hex;
}

// --dry-run: each entry of the share with the output it would be written to and what it would
// give, as far as its name and its being there tell; no picture is read and nothing is written.
// Returns the status the run would have for the entries that would not be written.
// `jpegOnly`: the run writes JPEG whatever the output format (the file-size tab).
int DryRun(const BatchArgs& args, bool jpegOnly, const std::vector<std::string>& entries,
           const std::string& outputFolder, const OutputOptions& options, std::ostream& err) {
  const NameClash policy = options.nameClash;
  const std::string share =
      args.shard ? " (share " + std::to_string(args.shard->index) + "/" + std::to_string(args.shard->count) + ")" : "";
  size_t skipped = 0, failing = 0;
  for (const std::string& entry : entries) {
    std::string said;
    if (const std::string reason = NotAPictureReason(entry); !reason.empty()) {
      ++skipped;
      said = "skipped: " + reason;
    } else {
      // Opened as the run opens it: a missing file, a folder or a pipe fails there.
      std::string cannotOpen;
      try {
        ::close(OpenRegularFile(entry).fd);
      } catch (const FileError& error) {
        cannotOpen = error.what();
      }
      const std::string output = WithSizeFieldsShown(
          outputFolder + "/" + (jpegOnly ? OutputFileNameAs(entry, ".jpg") : OutputFileName(entry, options)));
      std::error_code error;
      const bool exists = fs::exists(output, error);
      said = "-> " + EscapedForTerminal(output) + ": " +
             (!cannotOpen.empty()            ? "would fail: " + EscapedForTerminal(cannotOpen)
              : !exists                      ? std::string("would be written")
              : policy == NameClash::kSkip   ? "would be kept (--clash skip): the output exists"
              : policy == NameClash::kNumber ? "would be written under a numbered name: the output exists"
                                             : "would replace the output there");
      if (!cannotOpen.empty()) ++failing;
    }
    err << "tessaly-batch: dry run" << share << ": " << EscapedForTerminal(entry) << ' ' << said << '\n';
  }
  err << "tessaly-batch: dry run: " << entries.size() << " entries, " << skipped << " skipped by their names, "
      << failing << " that cannot be opened; nothing was written\n";
  return skipped + failing > 0 ? kBatchSomeFailed : kBatchAllHandled;
}

// The logs of --resume, read on a thread of their own while the list is read and planned: on a
// long job the outputs they name are looked at as they are read, which is most of the time a
// resume takes with the file system's cache cold.
struct ResumeReading {
  std::vector<std::string> notes;
  std::optional<ResumeFilter::Looks> looks;  // none: the share's outputs are looked at later
  std::future<ResumeFilter> filter;
};

std::unique_ptr<ResumeReading> StartReadingLogs(const BatchArgs& args, const std::string& outputFolder,
                                                const OutputOptions& output) {
  auto reading = std::make_unique<ResumeReading>();
  // The outputs of this share are looked at as the logs are read (not under a name plan with
  // shards: the share's entries are looked at then, when the share is known).
  reading->looks = LooksOfShare(outputFolder, args.shard.value_or(ShardSpec{}), UsesNamePlan(output),
                                output.nameClash);
  const auto read = [&args, state = reading.get()] {
    return ResumeFilter::FromLogs(args.resumeFiles, state->notes, state->looks ? &*state->looks : nullptr);
  };
  if (!args.resumeFiles.empty()) {
    try {
      reading->filter = std::async(std::launch::async, read);
      return reading;
    } catch (const std::system_error&) {
    }
  }
  reading->filter = std::async(std::launch::deferred, read);  // no log, or no thread: read when asked
  return reading;
}

// This process's part of the list (--shard, --resume); the log (--report) is opened and holds the
// resumed entries' records already.
RunShare ChooseShare(const BatchArgs& args, const NameList& entries,
                     const std::string& outputFolder, NameClash policy, const std::string& job,
                     const std::string& tab, ResumeReading& reading,
                     std::unique_ptr<ReportWriter>& log, std::ostream& err) {
  std::vector<std::string>& notes = reading.notes;
  ResumeFilter resume;
  try {
    resume = reading.filter.get();
  } catch (const FileError& error) {
    throw CliStop{kBatchUsageError, error.what()};
  }
  const ShardSpec shard = args.shard.value_or(ShardSpec{});
  // Outputs made by another job are not this job's: resuming from its log would keep them.
  for (const auto& [path, fingerprint] : resume.jobs()) {
    if (fingerprint.empty() || fingerprint == job) continue;
    if (args.resumeAny) {
      notes.push_back("the report '" + path + "' was written by another job; resumed from it as --resume-any asks");
      continue;
    }
    throw CliStop{kBatchUsageError,
                  "the report '" + path + "' was written by another job (another tab, other settings, "
                  "output options or shard count), so its outputs are not this job's; nothing was "
                  "done (--resume-any resumes from it anyway)"};
  }
  try {
    if (args.reportFile && !args.dryRun) {
      log = std::make_unique<ReportWriter>(*args.reportFile);
      log->AppendLine(FormatJobLine(job, tab, args.shard ? args.shard->count : 1));
    }
  } catch (const FileError& error) {
    throw CliStop{kBatchUsageError, error.what()};
  }
  // A log that is one of the logs resumed from holds their records already; a new one gets them,
  // so that it tells the whole job.
  bool logHoldsThem = false;
  for (const std::string& resumed : args.resumeFiles) {
    std::error_code error;
    logHoldsThem = logHoldsThem || (args.reportFile && fs::equivalent(resumed, *args.reportFile, error));
  }
  RunShare share =
      ShareOfRun(entries, shard, resume, outputFolder,
                 OutputGroupKeysUnder(policy),
                 log && !logHoldsThem);
  for (const ReportRecord& record : share.resumed) log->Write(record);
  if (!args.quiet) {
    for (const std::string& note : notes) err << "tessaly-batch: note: " << note << '\n';
    if (args.shard) {
      err << "tessaly-batch: share " << args.shard->index << '/' << args.shard->count << ": "
          << share.shareSize << " of " << entries.size() << " files\n";
    }
    if (share.resumedCount > 0) {
      err << "tessaly-batch: " << share.resumedCount << " of " << share.shareSize
          << " files were written by an earlier run and are skipped\n";
    }
  }
  return share;
}

// Confines the run (when it may and was not asked not to) and says how, once.
void ConfineOnce(const BatchArgs& args, const SandboxPlan& plan, std::ostream& err) {
  if (!args.sandbox) {
    if (!args.quiet) err << "tessaly-batch: not confined (--no-sandbox)\n";
    return;
  }
  const SandboxOutcome outcome = ConfineRun(plan);
  // What is not confined is always said; a complete confinement only without --quiet.
  if (!outcome.complete() || !args.quiet) err << "tessaly-batch: " << DescribeSandbox(outcome) << '\n';
}

int Run(const BatchArgs& args, const StateFolders& folders, std::ostream& err, bool terminal,
        bool mayConfine) {
  UseLanguage(folders.data, ReadLanguage(folders.config));
  std::optional<Recipe> recipe;
  std::string recipeName;
  if (args.runsRecipe()) recipe = ChooseRecipe(args, folders, recipeName);
  if (args.saveRecipe) {
    SaveGivenRecipe(args, *recipe);
    return kBatchAllHandled;
  }
  OutputOptions output;
  SettingsValues values = RunSettings(args, folders, err, output, recipe ? &*recipe : nullptr);
  const Operation* operation = recipe ? nullptr : &ChooseOperation(args, values);
  // The file-size tab, and a recipe that ends with it, write JPEG whatever the output format.
  const std::string lastOperation =
      recipe ? (recipe->steps.empty() ? "" : recipe->steps.back().operation) : operation->name;
  const std::unique_ptr<StdinPicture> stdinPicture =
      StageStandardInput(args, values, output, lastOperation == "filesize");
  const std::string outputFolder = CheckOutputFolder(values);
  const std::unique_ptr<ResumeReading> resumeReading = StartReadingLogs(args, outputFolder, output);
  const NameList listed = stdinPicture ? NameList{stdinPicture->path()} : ListEntries(args, values, err);
  if (recipe) {
    MakeStepsAutomatic(*recipe, err);
    RefuseStepsThatWriteNothing(*recipe);
  } else {
    MakeAutomatic(*operation, values, err);
    RefuseSettingsThatWriteNothing(*operation, values);
  }
  const NamePlanScope names(PlanNames(args, values, listed, outputFolder, output));
  const std::set<std::string> forewarned =
      WarnOfMeetings(lastOperation == "filesize", listed, output, err);
  std::unique_ptr<ReportWriter> log;
  const std::string job = JobFingerprint(args, operation, recipe ? &*recipe : nullptr, values, output);
  const std::vector<std::string> entries =
      ChooseShare(args, listed, outputFolder, output.nameClash, job,
                  recipe ? "recipe " + recipeName : std::string(operation->name), *resumeReading, log,
                  err).handle;
  if (args.dryRun) {
    return DryRun(args, lastOperation == "filesize", entries, outputFolder, output, err);
  }
  if (entries.empty()) return kBatchAllHandled;  // this share is empty, or all of it was done

  RunSetUp run(entries, outputFolder, size_t(std::max(args.jobs, 0)), output.nameClash,
               args.memoryLimit.value_or(0));
  JobContext context(values);
  context.output = output;
  if (args.canvasColor) context.canvasColor = *args.canvasColor;
  const size_t count = run.workerCount();
  std::vector<std::unique_ptr<BatchJob>> jobs =
      recipe ? MakeRecipeJobs(*recipe, context, count) : MakeJobs(*operation, context, count);
  if (log && recipe) {
    std::vector<std::string> steps;
    for (const RecipeStep& step : recipe->steps) steps.push_back(step.operation);
    log->WriteRecipe(recipeName, steps);
  }
  std::vector<BatchJob*> workers;
  for (auto& job : jobs) workers.push_back(job.get());

  RunReport report(err, terminal && !args.quiet, entries, log.get(), forewarned,
                   stdinPicture ? stdinPicture->path() : "");
  RunHooks hooks = report.hooks();
  hooks.budget = &run.budget;
  hooks.fewerWorkers = [&report](size_t started, size_t wanted, const std::string& reason) {
    report.note("only " + std::to_string(started) + " of " + std::to_string(wanted) +
                " worker threads could start (" + reason + "); the run goes on with " +
                std::to_string(started));
  };
  // Everything the run was given is read and its jobs are prepared: from here on a file can
  // reach only what the run needs, before the workers start (they inherit it).
  if (mayConfine) {
    SandboxPlan plan = PlanOfRun(entries, outputFolder, values, folders.data);
    if (recipe) AddRecipeReadPlaces(plan, *recipe, outputFolder, folders.data);
    ConfineOnce(args, plan, err);
  }
  const std::vector<EntryResult> results = RunEntries(workers, entries, run.groups, outputFolder, hooks);
  report.finish();
  try {
    run.flush.Finish();  // the run is not done before its results are on disk
  } catch (const std::exception& error) {
    err << "tessaly-batch: " << error.what() << '\n';
    return kBatchSomeFailed;
  }
  if (log && !log->error().empty()) {
    err << "tessaly-batch: " << log->error() << '\n';
    return kBatchSomeFailed;
  }
  // A stop that came after the last file was started changed nothing: the run is complete.
  if (report.handled() == entries.size()) stopSignal.store(0);
  if (stopSignal.load() != 0) {
    err << "tessaly-batch: interrupted; " << report.handled() << " of " << entries.size()
        << " files were handled, the rest left as they were\n";
    if (!args.quiet) report.summary();
    return kBatchSomeFailed;
  }
  if (!args.quiet) report.summary();
  return report.notWritten() > 0 ? kBatchSomeFailed : kBatchAllHandled;
}

}  // namespace

void RequestBatchStop(int signal) noexcept { stopSignal.store(signal); }

int BatchStopSignal() noexcept { return stopSignal.load(); }

bool ProgressLineWanted(bool stderrIsTerminal, const char* term) {
  return stderrIsTerminal && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

int RunBatchCli(const BatchArgs& args, const StateFolders& folders, std::ostream& err,
                bool terminal, bool mayConfine) {
  try {
    return Run(args, folders, err, terminal, mayConfine);
  } catch (const CliStop& stop) {
    if (!stop.message.empty()) err << "tessaly-batch: " << stop.message << '\n';
    return stop.status;
  } catch (const std::exception& error) {
    err << "tessaly-batch: " << error.what() << '\n';
    return kBatchUsageError;
  }
}

}  // namespace tessaly
