#include "app/ui/batch_cli.h"

#include <sched.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "app/batch_list.h"
#include "app/batch_report.h"
#include "app/ini_file.h"
#include "app/settings_table.h"
#include "app/ui/prompts.h"
#include "app/ui/settings_ui.h"
#include "app/ui/tbmain.h"
#include "app/ui/updown.h"
#include "imaging/image_file.h"
#include "operations/batch_job.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/numbers.h"

// The tabs plug in by name; a tab whose files are not in this build is reported as unavailable.
#include "operations/ui/combine_tab.h"
#include "operations/ui/crop_tab.h"
#include "operations/ui/filesize_tab.h"
#include "operations/ui/resize_tab.h"
#include "operations/ui/watermark_tab.h"
#if __has_include("operations/ui/rotate_tab.h")
#include "operations/ui/rotate_tab.h"
#define TESSALY_BATCH_ROTATE 1
#endif
#if __has_include("operations/ui/straighten_tab.h")
#include "operations/ui/straighten_tab.h"
#define TESSALY_BATCH_STRAIGHTEN 1
#endif
#if __has_include("operations/ui/colour_tab.h")
#include "operations/ui/colour_tab.h"
#define TESSALY_BATCH_COLOUR 1
#endif
#if __has_include("operations/ui/outline_tab.h")
#include "operations/ui/outline_tab.h"
#define TESSALY_BATCH_OUTLINE 1
#endif

namespace tessaly {

namespace fs = std::filesystem;

namespace {

using JobMaker = std::function<std::unique_ptr<BatchJob>()>;

// A run that cannot start: the status and what to tell the user.
struct CliStop {
  int status;
  std::string message;
};

// The start button's job maker of tab class T, or nothing when the window has no such tab.
template <class T>
JobMaker MakerOf(TfrmMain& main) {
  T* tab = main.findChild<T*>();
  if (!tab) return {};
  return [tab] { return tab->makeJob(); };
}

struct TabHook {
  const char* name;
  JobMaker (*maker)(TfrmMain&);
  const char* autoKey;  // the setting of the tab's confirmation mode, or nullptr
};

const TabHook kTabHooks[] = {
    {"watermark", &MakerOf<WatermarkTab>, nullptr},
    {"resize", &MakerOf<ResizeTab>, nullptr},
    {"filesize", &MakerOf<FileSizeTab>, nullptr},
    {"crop", &MakerOf<CropTab>, "CutAuto"},
#ifdef TESSALY_BATCH_ROTATE
    {"rotate", &MakerOf<RotateTab>, "RotateAuto"},
#endif
#ifdef TESSALY_BATCH_STRAIGHTEN
    {"straighten", &MakerOf<StraightenTab>, "AdjustAuto"},
#endif
#ifdef TESSALY_BATCH_COLOUR
    {"colour", &MakerOf<ColourTab>, nullptr},
#endif
#ifdef TESSALY_BATCH_OUTLINE
    {"outline", &MakerOf<OutlineTab>, nullptr},
#endif
    {"combine", &MakerOf<CombineTab>, nullptr},
};

const TabHook* FindHook(const std::string& name) {
  for (const TabHook& hook : kTabHooks) {
    if (name == hook.name) return &hook;
  }
  return nullptr;
}

std::string S(const QString& text) { return text.toStdString(); }

// The window's prompts without a screen: every text goes to standard error, questions are
// answered No and choosers cancelled, so nothing ever waits for a user.
class CliPrompts : public Prompts {
 public:
  explicit CliPrompts(std::ostream& err) : err_(err) {}
  void message(const QString& text) override { err_ << "tessaly-batch: " << S(text) << '\n'; }
  bool question(const QString& text) override {
    err_ << "tessaly-batch: " << S(text) << " (answered No)\n";
    return false;
  }
  void errorBox(const QString& text) override { err_ << "tessaly-batch: " << S(text) << '\n'; }
  QString chooseFolder(const QString&) override { return {}; }
  QStringList openFiles(const QString&, const QString&) override { return {}; }
  QString openFile(const QString&, const QString&) override { return {}; }
  bool chooseFont(QFont&, Color&) override { return false; }
  bool chooseColor(Color&) override { return false; }
  int execDialog(QDialog&) override { return QDialog::Rejected; }

 private:
  std::ostream& err_;
};

// The window's program folder during a run: a scratch folder holding a copy of the settings
// file, the user's language choice and a link to the catalogs. The window reads its settings
// from there exactly as it reads tessaly.dat at start, and whatever it writes back when it
// closes lands there and is thrown away: the user's settings file is never touched.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "tessaly-batch-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw FileError("Cannot create a temporary folder");
    path_ = pattern;
    // Its settings file is written once per --set and removed at the end: never worth a flush.
    unflushed_ = std::make_unique<DeferredFlush>(path_, DeferredFlush::Kind::kScratch);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::unique_ptr<DeferredFlush> unflushed_;
};

// Fills the scratch folder from the program folder and the chosen settings file. Returns the
// settings as the window will read them. Throws CliStop for a settings file that cannot be read.
IniFile PrepareScratch(const ScratchFolder& scratch, const std::string& programFolder,
                       const std::optional<std::string>& settingsFile) {
  std::error_code error;
  const fs::path program(programFolder);
  if (fs::is_directory(program / "locale", error)) {
    fs::create_directory_symlink(fs::absolute(program / "locale", error),
                                 fs::path(scratch.path()) / "locale", error);
  }
  if (fs::is_regular_file(program / "tessaly.db", error)) {
    fs::copy_file(program / "tessaly.db", fs::path(scratch.path()) / "tessaly.db", error);
  }

  const std::string source = settingsFile ? *settingsFile : JoinPath(programFolder, kSettingsFileName);
  if (settingsFile && !fs::is_regular_file(source, error)) {
    throw CliStop{kBatchUsageError,
                  "the settings file '" + source + "' does not exist or is not a file"};
  }
  IniFile settings;
  try {
    settings = IniFile::Load(source);
  } catch (const std::exception& e) {
    throw CliStop{kBatchUsageError, "the settings file '" + source + "' cannot be read: " + e.what()};
  }
  if (settings.HasKeys(kSettingsSection) && !settings.HasKey(kSettingsSection, "SearchFileFolder")) {
    // The search folder's default is the program's folder, not the scratch folder.
    settings.WriteString(kSettingsSection, "SearchFileFolder", programFolder);
  }
  try {
    settings.Save(JoinPath(scratch.path(), kSettingsFileName));
  } catch (const std::exception& e) {
    throw CliStop{kBatchUsageError, e.what()};
  }
  return settings;
}

// The window stops reading its settings at a spin control's key whose text is not a whole
// number, so every later key keeps its design value. The runner does the same, and says so.
void WarnWhereLoadingStops(const IniFile& settings, const std::string& source,
                           const std::string& programFolder, std::ostream& err) {
  if (!settings.HasKeys(kSettingsSection)) return;
  for (const SettingRow& row : SettingsTable()) {
    if (row.apply != SettingApply::EditTextThenSpin) continue;
    const std::string value = ReadSetting(settings, row, programFolder);
    int ignored = 0;
    if (!TryStrToInt(value, ignored)) {
      err << "tessaly-batch: warning: " << source << ": " << row.key << " is '" << value
          << "', not a whole number; as in the window, the settings after it keep their design "
             "values\n";
      return;
    }
  }
}

// The output folder as the run will use it; CliStop when it is empty or missing.
std::string CheckOutputFolder(TfrmMain& main) {
  const std::string folder = S(main.edtSaveDir->text());
  if (folder.empty()) {
    throw CliStop{kBatchUsageError,
                  S(main.msg("Please select the directory for saving the processed picture and "
                             "try again!")) +
                      " (--out DIR or SaveNewDir)"};
  }
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw CliStop{kBatchUsageError, "the output folder '" + folder + "' does not exist"};
  }
  return folder;
}

// Entries handled one after another: one group per output name key, in the order of their first
// entries; with one worker a single group in list order, which is the window's order.
std::vector<std::vector<size_t>> GroupEntries(const std::vector<std::string>& entries,
                                              size_t workers) {
  std::vector<std::vector<size_t>> groups;
  if (workers <= 1) {
    groups.emplace_back();
    for (size_t i = 0; i < entries.size(); ++i) groups[0].push_back(i);
    return groups;
  }
  std::map<std::string, size_t> groupOf;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto [it, added] = groupOf.emplace(OutputGroupKey(entries[i]), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  return groups;
}

// The shared state of the workers and the progress line.
class RunReport {
 public:
  RunReport(std::ostream& err, bool progress, size_t total)
      : err_(err), progress_(progress), total_(total), start_(Clock::now()) {}

  void started(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = entry;
  }
  void finished() {
    done_.fetch_add(1);
    wake_.notify_all();
  }
  void failed(const std::string& entry, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++failures_;
    clearLine();
    err_ << "tessaly-batch: " << entry << ": " << reason << '\n';
    err_.flush();
    drawn_ = false;
  }
  // Redraws the progress line until `allDone` holds, every tenth of a second.
  void waitAndShow(const std::function<bool()>& allDone) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!allDone()) {
      draw();
      wake_.wait_for(lock, std::chrono::milliseconds(100));
    }
    draw();
    if (progress_ && drawn_) err_ << '\n';
    err_.flush();
  }
  size_t failures() const { return failures_; }
  size_t handled() const { return done_.load(); }

 private:
  using Clock = std::chrono::steady_clock;

  void clearLine() {
    if (progress_ && drawn_) err_ << "\r\x1b[K";
  }
  void draw() {
    if (!progress_) return;
    const size_t done = done_.load();
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? double(done) / seconds : 0.0);
    std::string name = ExtractFileName(current_);
    if (name.size() > 60) name = "..." + name.substr(name.size() - 57);
    err_ << "\r\x1b[K" << done << '/' << total_ << "  " << rate << " files/s  " << name;
    err_.flush();
    drawn_ = true;
  }

  std::ostream& err_;
  const bool progress_;
  const size_t total_;
  const Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<size_t> done_{0};
  std::string current_;
  size_t failures_ = 0;
  bool drawn_ = false;
};

// The signal that asked the run to stop (lock-free, so a signal handler may set it).
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Handles every entry on `jobs.size()` workers; each worker takes the next group and handles its
// entries in order with its own job. A failing entry is reported and the run goes on.
void HandleEntries(std::vector<std::unique_ptr<BatchJob>>& jobs,
                   const std::vector<std::string>& entries,
                   const std::vector<std::vector<size_t>>& groups,
                   const std::string& outputFolder, RunReport& report, ReportWriter* log) {
  std::atomic<size_t> nextGroup{0};
  std::atomic<size_t> workersLeft{jobs.size()};
  auto work = [&](BatchJob& job) {
    for (size_t g; (g = nextGroup.fetch_add(1)) < groups.size();) {
      for (size_t index : groups[g]) {
        if (stopSignal.load() != 0) break;  // asked to stop: no further file is started
        const std::string& entry = entries[index];
        report.started(entry);
        try {
          if (log) {
            HandleAndLog(*log, entry, [&] { job.HandleFile(entry, outputFolder); });
          } else {
            job.HandleFile(entry, outputFolder);
          }
        } catch (const std::exception& error) {
          report.failed(entry, error.what());
        } catch (...) {
          report.failed(entry, "unknown error");
        }
        report.finished();
      }
    }
    workersLeft.fetch_sub(1);
  };
  std::vector<std::thread> workers;
  for (auto& job : jobs) workers.emplace_back(work, std::ref(*job));
  report.waitAndShow([&] { return workersLeft.load() == 0; });
  for (std::thread& worker : workers) worker.join();
}

std::vector<std::string> ListEntries(TfrmMain& main) {
  std::vector<std::string> entries;
  for (int i = 0; i < main.lstFiles->count(); ++i) entries.push_back(S(main.lstFiles->item(i)->text()));
  return entries;
}

// The tab whose start button runs: --tab, else the page the settings made current.
const TabHook& ChooseTab(TfrmMain& main, const std::optional<std::string>& requested) {
  std::string name = requested ? *requested : BatchTabOfPage(main.pgc1->currentIndex());
  if (name.empty()) {
    throw CliStop{kBatchUsageError, "the active page (ActiveIndex " +
                                        std::to_string(main.pgc1->currentIndex()) +
                                        ") has no start button; name a tab with --tab"};
  }
  const TabHook* hook = FindHook(name);
  if (!hook || !hook->maker(main)) {
    throw CliStop{kBatchUsageError, "the tab '" + name + "' is not available in this build"};
  }
  return *hook;
}

// Manual confirmation asks the user about every file; without a window it runs as automatic.
void MakeAutomatic(TfrmMain& main, const TabHook& tab, std::ostream& err) {
  if (!tab.autoKey) return;
  const SettingRow* row = FindSetting(tab.autoKey);
  auto* automatic = main.findChild<QAbstractButton*>(QString::fromLatin1(row->control));
  if (!automatic || automatic->isChecked()) return;
  err << "tessaly-batch: note: " << tab.autoKey << " = 0 (confirm each file) runs as automatic ("
      << tab.autoKey << " = 1) without the window\n";
  ApplySettingToWindow(main, tab.autoKey, "1");
}

// The jobs of the workers, made on this thread through the tab's own checks and prepared.
std::vector<std::unique_ptr<BatchJob>> MakeJobs(const TabHook& tab, const JobMaker& maker,
                                                size_t count) {
  std::vector<std::unique_ptr<BatchJob>> jobs;
  for (size_t i = 0; i < count; ++i) {
    std::unique_ptr<BatchJob> job;
    try {
      job = maker();
    } catch (const std::exception& error) {
      throw CliStop{kBatchUsageError, std::string("the ") + tab.name + " tab: " + error.what()};
    }
    // A failed check has shown its message already.
    if (!job) {
      throw CliStop{kBatchUsageError,
                    std::string("the ") + tab.name + " tab's start button stopped at its check"};
    }
    jobs.push_back(std::move(job));
  }
  for (auto& job : jobs) {
    try {
      job->Prepare();
    } catch (const std::exception& error) {
      throw CliStop{kBatchSomeFailed, std::string("the ") + tab.name + " tab: " + error.what()};
    }
  }
  return jobs;
}

// The processor cores this process may run on (a container or taskset may allow fewer than the
// machine has).
size_t UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return size_t(CPU_COUNT(&set));
  return std::max<unsigned>(1, std::thread::hardware_concurrency());
}

// FILE... and the names of every --files-from list, in order.
std::vector<std::string> GivenFiles(const BatchArgs& args) {
  std::vector<std::string> files = args.files;
  for (const std::string& list : args.filesFrom) {
    try {
      ReadFileListFrom(list, args.nullSeparated ? '\0' : '\n', files);
    } catch (const FileError& error) {
      throw CliStop{kBatchUsageError, error.what()};
    }
  }
  return files;
}

// This process's part of the list (--shard, --resume), with the resumed entries' records already
// in the log.
RunShare ChooseShare(const BatchArgs& args, const std::vector<std::string>& entries,
                     const std::string& outputFolder, std::unique_ptr<ReportWriter>& log,
                     std::ostream& err) {
  std::vector<std::string> notes;
  ResumeFilter resume;
  try {
    resume = ResumeFilter::FromLogs(args.resumeFiles, notes);
    if (args.reportFile) log = std::make_unique<ReportWriter>(*args.reportFile);
  } catch (const FileError& error) {
    throw CliStop{kBatchUsageError, error.what()};
  }
  RunShare share = ShareOfRun(entries, args.shard.value_or(ShardSpec{}), resume, outputFolder,
                              OutputGroupKey);
  for (const ReportRecord& record : share.resumed) {
    if (log) log->Write(record);
  }
  if (!args.quiet) {
    for (const std::string& note : notes) err << "tessaly-batch: note: " << note << '\n';
    if (args.shard) {
      err << "tessaly-batch: share " << args.shard->index << '/' << args.shard->count << ": "
          << share.shareSize << " of " << entries.size() << " files\n";
    }
    if (!share.resumed.empty()) {
      err << "tessaly-batch: " << share.resumed.size() << " of " << share.shareSize
          << " files were written by an earlier run and are skipped\n";
    }
  }
  return share;
}

int Run(const BatchArgs& args, const std::string& programFolder, std::ostream& err,
        bool terminal) {
  const std::vector<std::string> givenFiles = GivenFiles(args);
  ScratchFolder scratch;
  const IniFile settings = PrepareScratch(scratch, programFolder, args.settingsFile);
  WarnWhereLoadingStops(settings,
                        args.settingsFile ? *args.settingsFile
                                          : JoinPath(programFolder, kSettingsFileName),
                        programFolder, err);
  CliPrompts prompts(err);
  TfrmMain main(scratch.path(), &prompts);
  main.Timer1->stop();  // no tips download
  if (!settings.HasKeys(kSettingsSection)) {
    // Without settings the search folder is the program's folder, as the window starts.
    main.edtFolder->setText(QString::fromStdString(
        programFolder.empty() || programFolder.back() == '/' ? programFolder : programFolder + "/"));
  }
  for (const auto& [key, value] : args.sets) ApplySettingToWindow(main, key, value);
  if (args.canvasColor) main.canvasColor = *args.canvasColor;
  if (args.outDir) main.edtSaveDir->setText(QString::fromStdString(*args.outDir));

  const TabHook& tab = ChooseTab(main, args.tab);
  const std::string outputFolder = CheckOutputFolder(main);
  if (!args.files.empty() || !args.filesFrom.empty()) {
    main.lstFiles->clear();
    for (const std::string& file : givenFiles) main.lstFiles->addItem(QString::fromStdString(file));
  } else {
    main.btnSearchClick();
  }
  const std::vector<std::string> listed = ListEntries(main);
  if (listed.empty()) {
    throw CliStop{kBatchUsageError, S(main.msg("No picture files, please try again after searching!"))};
  }
  MakeAutomatic(main, tab, err);

  std::unique_ptr<ReportWriter> log;
  const std::vector<std::string> entries = ChooseShare(args, listed, outputFolder, log, err).handle;
  if (entries.empty()) return kBatchAllHandled;  // this share is empty, or all of it was done

  const size_t wanted = args.jobs > 0 ? size_t(args.jobs) : UsableCores();
  const std::vector<std::vector<size_t>> groups = GroupEntries(entries, wanted);
  std::vector<std::unique_ptr<BatchJob>> jobs =
      MakeJobs(tab, tab.maker(main), std::min(wanted, groups.size()));

  RunReport report(err, terminal && !args.quiet, entries.size());
  DeferredFlush flush(outputFolder, DeferredFlush::Kind::kRunOutput);
  HandleEntries(jobs, entries, groups, outputFolder, report, log.get());
  try {
    flush.Finish();  // the run is not done before its results are on disk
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
    return kBatchSomeFailed;
  }
  return report.failures() == 0 ? kBatchAllHandled : kBatchSomeFailed;
}

}  // namespace

void ApplySettingToWindow(TfrmMain& main, const std::string& key, const std::string& value) {
  const SettingRow* target = FindSetting(key);
  if (!target) throw ConversionError("Unknown setting \"" + key + "\"");
  const std::string path = JoinPath(main.programFolder(), kSettingsFileName);
  // Every key as the controls hold it now: loading these again changes nothing but `key`.
  SaveSettings(main);
  IniFile file = IniFile::Load(path);
  if (!file.HasKeys(kSettingsSection)) throw FileError("Cannot write " + path);

  // Loading stops at a spin control's text that is no whole number. Such a text is loaded as the
  // spin control's position instead and put back into its edit afterwards, which is what loading
  // does to that key before it stops, without ending the loading there.
  std::vector<std::pair<QLineEdit*, QString>> keptTexts;
  bool written = false;
  for (const SettingRow& row : SettingsTable()) {
    if (row.apply != SettingApply::EditTextThenSpin) continue;
    auto* edit = main.findChild<QLineEdit*>(QString::fromLatin1(row.control));
    if (!edit) continue;
    const bool isTarget = &row == target;
    const std::string text = isTarget ? value : S(edit->text());
    int number = 0;
    if (TryStrToInt(text, number)) {
      if (isTarget) file.WriteString(kSettingsSection, row.key, value);
    } else {
      auto* spin = main.findChild<UpDown*>(QString::fromLatin1(row.partner));
      file.WriteString(kSettingsSection, row.key, std::to_string(spin ? spin->position() : 0));
      keptTexts.emplace_back(edit, QString::fromStdString(text));
    }
    written = written || isTarget;
  }
  if (!written) file.WriteString(kSettingsSection, target->key, value);
  file.Save(path);
  LoadSettings(main);
  for (auto& [edit, text] : keptTexts) edit->setText(text);
}

void RequestBatchStop(int signal) noexcept { stopSignal.store(signal); }

int BatchStopSignal() noexcept { return stopSignal.load(); }

int RunBatchCli(const BatchArgs& args, const std::string& programFolder, std::ostream& err,
                bool terminal) {
  try {
    return Run(args, programFolder, err, terminal);
  } catch (const CliStop& stop) {
    if (!stop.message.empty()) err << "tessaly-batch: " << stop.message << '\n';
    return stop.status;
  } catch (const std::exception& error) {
    err << "tessaly-batch: " << error.what() << '\n';
    return kBatchUsageError;
  }
}

}  // namespace tessaly
