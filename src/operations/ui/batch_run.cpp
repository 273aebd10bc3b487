#include "operations/ui/batch_run.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "imaging/image_file.h"
#include "imaging/output_names.h"
#include "imaging/photo_data.h"
#include "operations/batch_engine.h"
#include "operations/ui/tab_host.h"
#include "widgets/guard.h"
#include "widgets/path_text.h"
#include "widgets/prompts.h"
#include "platform/errors.h"
#include "imaging/memory_budget.h"
#include "platform/file_write.h"
#include "platform/utf8.h"

namespace tessaly {

namespace {

// The busy state of one run: entered on construction, left on destruction whatever ends the run.
// A nested run started from the message queue has its own; the cursor stack makes both restore
// exactly what they set.
class BusyState {
 public:
  BusyState(TabHost& main, QPushButton* startButton, int total)
      : main_(main), startButton_(startButton) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (startButton_) startButton_->setEnabled(false);
    main_.beginRun(total);
  }
  ~BusyState() {
    QApplication::restoreOverrideCursor();
    main_.endRun();
    if (startButton_) startButton_->setEnabled(true);
  }
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

 private:
  TabHost& main_;
  QPushButton* startButton_;
};

// The checks every start button makes before its own; false after the message and the focus.
bool RunChecks(TabHost& main) {
  if (main.outputFolder().text().isEmpty()) {
    main.prompts().message(
        main.msg("Please select the directory for saving the processed picture and try again!"));
    main.outputFolder().setFocus();
    return false;
  }
  if (main.fileList().count() <= 0) {
    main.prompts().message(main.msg("No picture files, please try again after searching!"));
    main.searchButton().setFocus();
    return false;
  }
  return true;
}

// The list's entries, in order.
std::vector<std::string> ListedEntries(TabHost& main) {
  std::vector<std::string> entries;
  entries.reserve(size_t(main.fileList().count()));
  for (int i = 0; i < main.fileList().count(); ++i)
    entries.push_back(PathBytes(main.fileList().item(i)->text()));
  return entries;
}

// The output names of a run over `entries`, planned before anything is written (null: each
// source's own name). A name template that is wrong throws its ConversionError.
std::shared_ptr<const OutputNamePlan> PlanNames(TabHost& main, const std::vector<std::string>& entries,
                                                const std::string& outputFolder) {
  const OutputOptions options = ActiveOutputOptions();
  if (!UsesNamePlan(options)) return nullptr;
  return PlanOutputNames(entries, outputFolder, main.settingsNow().Text("SearchFileFolder"), options);
}

// Runs on the workers going on now (on the window's thread only), and the worker count asked for.
int workerRuns = 0;
// While a run makes its workers' jobs: MakeTabJob gives them no dialogs.
int makingWorkerJobs = 0;
size_t workersWanted = 0;

// A run on the workers already going on refuses another start: two runs writing into one folder
// at the same time would leave whichever file came last.
bool RefusedDuringWorkerRun(TabHost& main) {
  if (workerRuns == 0) return false;
  main.prompts().message(
      main.msg("A run is going on. Wait for its end or stop it, then try again!"));
  return true;
}

// What the workers of one run tell the window's thread.
struct WorkerProgress {
  std::atomic<bool> stop{false};    // the stop button, or a failed file
  std::atomic<int> handled{0};      // entries handled so far
  std::atomic<long> lastDone{-1};   // the list row of the entry that ended last
};

// The state after the run on the workers of `engine`: the first failure in list order, if any.
// An entry the run skipped, on the standard error, so the terminal or the session's log of a
// window started from there tells why nothing was written for it.
void LogSkipped(const std::string& entry, const std::string& reason) {
  std::fprintf(stderr, "tessaly: %s: skipped: %s\n", EscapedForTerminal(entry).c_str(), reason.c_str());
}

struct WorkerOutcome {
  std::string failure;  // "<file>: <message>", or a preparation's message
  int handled = 0;
};

}  // namespace

void SetBatchWorkers(size_t workers) { workersWanted = workers; }

size_t BatchWorkers() { return workersWanted > 0 ? workersWanted : UsableCores(); }

void RunTabBatch(TabHost& main, QPushButton* startButton, const char* name,
                 const std::function<std::unique_ptr<BatchJob>()>& makeJob) {
  if (RefusedDuringWorkerRun(main)) return;
  const Operation* operation = FindOperation(name);
  if (!operation) throw std::logic_error(std::string("no operation ") + name);
  // A confirmation mode shows its dialog for each file: those runs stay one file at a time on
  // this thread.
  if (operation->autoKey && main.settingsNow().Integer(operation->autoKey) == 0) {
    RunBatch(main, startButton, makeJob);
    return;
  }
  if (!RunChecks(main)) return;
  // The folder and the entries as checked: a run writes where and what it was started with,
  // whatever is edited while it goes on.
  const std::string outputFolder = main.outputFolderPath();
  const std::vector<std::string> entries = ListedEntries(main);
  std::vector<std::vector<size_t>> groups;
  const NamePlanScope names(PlanNames(main, entries, outputFolder));
  // The workers ask nothing of the window: their jobs are made without its dialogs.
  std::vector<std::unique_ptr<BatchJob>> jobs;
  {
    ++makingWorkerJobs;
    const auto made = qScopeGuard([] { --makingWorkerJobs; });
    jobs.push_back(makeJob());
    if (!jobs.back()) return;
    const size_t wanted = BatchWorkers();
    groups = GroupEntries(entries, wanted, ActiveOutputOptions().nameClash);
    while (jobs.size() < std::min(wanted, groups.size())) {
      jobs.push_back(makeJob());
      if (!jobs.back()) return;  // the same values passed the checks a moment ago
    }
  }

  WorkerOutcome outcome;
  {
    BusyState busy(main, startButton, int(entries.size()));
    ++workerRuns;
    const auto endRun = qScopeGuard([] { --workerRuns; });

    WorkerProgress progress;
    QEventLoop loop;
    // The preparation, the workers and the flush of what they wrote run away from this thread,
    // which goes on serving the window.
    std::thread engine([&] {
      std::vector<BatchJob*> workers;
      try {
        for (auto& job : jobs) {
          job->Prepare();
          workers.push_back(job.get());
        }
        DeferredFlush flush(outputFolder, DeferredFlush::Kind::kRunOutput);
        // The workers share the memory the machine has: files wait for it, one that could never
        // fit ends the run with its reason, a large one that fits is decoded whatever its size.
        const uint64_t memoryLimit = DefaultMemoryLimit();
        MemoryBudget budget(memoryLimit);
        DecodeLimitScope decodeLimit(memoryLimit);
        RunHooks hooks;
        hooks.budget = &budget;
        hooks.fewerWorkers = [](size_t started, size_t wanted, const std::string& reason) {
          std::fprintf(stderr, "tessaly: only %zu of %zu worker threads could start (%s)\n", started,
                       wanted, reason.c_str());
        };
        hooks.stopRequested = [&progress] { return progress.stop.load(); };
        // The workers yield to the window's thread: it wakes for a moment now and then, and
        // must not wait behind a file for its turn on a core.
        hooks.beforeEntry = [](size_t, const std::string&) {
          thread_local bool yielding = false;
          if (!yielding) {
            yielding = true;
            const id_t thread = id_t(::gettid());
            errno = 0;
            const int nice = ::getpriority(PRIO_PROCESS, thread);
            if (errno == 0) ::setpriority(PRIO_PROCESS, thread, std::min(nice + 1, 19));
          }
          return true;
        };
        hooks.afterEntry = [&progress](size_t index, const std::string& entry, const EntryResult& result) {
          // A name no codec reads is skipped with its reason, and not counted as handled.
          if (result.status == EntryStatus::kNotAPicture) return LogSkipped(entry, result.error);
          if (result.status == EntryStatus::kFailed) {
            progress.stop = true;  // no other file starts; the ones in hand finish
            return;
          }
          progress.handled.fetch_add(1);
          progress.lastDone = long(index);
        };
        const std::vector<EntryResult> results = RunEntries(workers, entries, groups, outputFolder, hooks);
        for (size_t i = 0; i < results.size(); ++i) {
          if (results[i].status != EntryStatus::kFailed) continue;
          outcome.failure = entries[i] + ": " + results[i].error;
          break;
        }
        flush.Finish();  // what the run wrote is on disk before the window is idle again
      } catch (const std::exception& error) {
        if (outcome.failure.empty()) outcome.failure = error.what();
      }
      jobs.clear();  // the working pictures go before the window is idle again
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The counter, the list and the status line follow the files as they end; a click on the
    // stop button reaches the workers here.
    int shown = 0;
    const auto follow = [&] {
      if (main.stopAsked()) progress.stop = true;
      const int handled = progress.handled.load();
      if (handled == shown) return;
      shown = handled;
      main.showChangedCount(handled);
      const long row = progress.lastDone.load();
      if (row >= 0 && row < main.fileList().count())
        main.fileList().scrollToItem(main.fileList().item(int(row)));
    };
    QTimer ticks;
    ticks.setInterval(20);
    QObject::connect(&ticks, &QTimer::timeout, &loop, follow);
    ticks.start();
    loop.exec();
    engine.join();
    follow();
  }
  // Files already written stay written; the user is told where and why the run ended.
  if (!outcome.failure.empty()) main.prompts().errorBox(QString::fromStdString(outcome.failure));
}

void RunBatch(TabHost& main, QPushButton* startButton,
              const std::function<std::unique_ptr<tessaly::BatchJob>()>& makeJob) {
  if (RefusedDuringWorkerRun(main)) return;
  if (!RunChecks(main)) return;
  // The folder as checked: a run writes where it was started to write, even if the field is
  // edited while it goes on.
  const std::string outputFolder = main.outputFolderPath();
  const int count = main.fileList().count();
  const NamePlanScope names(PlanNames(main, ListedEntries(main), outputFolder));
  std::unique_ptr<BatchJob> job = makeJob();
  if (!job) return;

  std::string failure;  // "<file>: <message>" of the error that ended the run, if any
  {
    BusyState busy(main, startButton, count);
    std::string current;
    DeferredFlush flush(outputFolder, DeferredFlush::Kind::kRunOutput);
    // One file at a time, within the memory the machine has: a file that could never fit ends
    // the run with its reason; a large one that fits is decoded whatever its size.
    const uint64_t memoryLimit = DefaultMemoryLimit();
    MemoryBudget budget(memoryLimit);
    DecodeLimitScope decodeLimit(memoryLimit);
    try {
      job->Prepare();
      int changed = 0;
      for (int i = 0; i < count; ++i) {
        QCoreApplication::processEvents();
        if (main.stopAsked()) break;
        // The list may have been shortened through the message queue: an index that no longer
        // exists ends the run; the entries it had are gone, so nothing is left to report.
        if (i >= main.fileList().count()) break;
        current = PathBytes(main.fileList().item(i)->text());
        if (const std::string reason = NotAPictureReason(current); !reason.empty()) {
          LogSkipped(current, reason);  // skipped with its reason, not counted as handled
          continue;
        }
        MemoryBudget::Reservation reserved;
        if (const std::optional<PictureHeader> header = ReadPictureHeader(current)) {
          reserved = budget.Reserve(*header, job->WorkingSet(*header));
        }
        job->HandleFile(current, outputFolder);
        ++changed;
        main.showChangedCount(changed);
      }
      current.clear();
      flush.Finish();  // what the run wrote is on disk before the window is idle again
    } catch (const std::exception& error) {
      failure = current.empty() ? std::string(error.what()) : current + ": " + error.what();
    }
    job.reset();  // the working pictures go before the window is idle again
  }
  // Files already written stay written; the user is told where and why the run ended.
  if (!failure.empty()) main.prompts().errorBox(QString::fromStdString(failure));
}

std::unique_ptr<BatchJob> MakeTabJob(TabHost& main, const char* name,
                                     const std::function<void(JobContext&)>& fill) {
  const Operation* operation = FindOperation(name);
  if (!operation) throw std::logic_error(std::string("no operation ") + name);
  const SettingsValues values = main.settingsNow();
  JobContext context(values);
  if (fill) fill(context);
  if (makingWorkerJobs > 0) context.dialogs = nullptr;
  MadeJob made = MakeJob(*operation, context);
  for (const auto& [key, value] : made.writeBack) main.writeSetting(key, value);
  if (!made.problem) return std::move(made.job);
  if (made.problem->kind == JobProblem::Kind::kConversion) throw ConversionError(made.problem->message);
  main.prompts().message(main.msg(made.problem->message.c_str()));
  if (QWidget* control = main.settingControl(made.problem->key)) control->setFocus();
  return nullptr;
}

void RunPreview(TabHost& main, const std::function<bool()>& firstChecks,
                const std::function<void()>& readParams, const std::function<void()>& apply) {
  if (firstChecks && !firstChecks()) return;
  if (main.previewPicture().empty()) {
    main.prompts().message(main.msg(
        "Picture is empty, you can not preview! Please double-click the list on the left and try "
        "again!"));
    main.fileList().setFocus();
    return;
  }
  if (readParams) readParams();
  main.ReloadPreview();
  if (apply) apply();
  main.showPreview();
}

}  // namespace tessaly
