#include "operations/ui/batch_run.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include "app/batch_worker.h"
#include "app/ini_file.h"
#include "app/language.h"
#include "app/program_folder.h"
#include "app/recipe.h"
#include "imaging/image_file.h"
#include "imaging/output_names.h"
#include "imaging/photo_data.h"
#include "operations/batch_engine.h"
#include "operations/ui/crop_tab.h"
#include "operations/ui/rotate_tab.h"
#include "operations/ui/run_outcome.h"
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

std::function<QString(const char*)> Translator(TabHost& main) {
  return [&main](const char* english) { return main.msg(english); };
}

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
    clock_.start();
  }
  ~BusyState() {
    QApplication::restoreOverrideCursor();
    main_.endRun(summary_);
    if (startButton_) startButton_->setEnabled(true);
  }
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

  // What the status line keeps once the run has ended: how it ended, with its time.
  void finish(const RunOutcome& outcome) {
    summary_ = RunTexts(Translator(main_)).statusLine(outcome, clock_.nsecsElapsed() / 1e9);
  }

 private:
  TabHost& main_;
  QPushButton* startButton_;
  QElapsedTimer clock_;
  QString summary_;
};

// Tells the user how the run ended: the error box of a run that stopped at a failed file, the
// end box of one that went on past failures, whose sources replaced each other's outputs or
// whose results lost something of their sources.
void ReportOutcome(TabHost& main, const RunOutcome& outcome) {
  const RunTexts texts(Translator(main));
  if (outcome.stoppedAtFailure) {
    main.prompts().errorBox(texts.stoppedAtFailure(outcome));
  } else if (!outcome.failures.empty() || !outcome.replacements.empty() || !outcome.warnings.empty()) {
    main.prompts().runReport(texts.summary(outcome), texts.details(outcome));
  }
}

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
                                                const std::string& outputFolder, const OutputOptions& options) {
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

// The worker process of the automatic runs, whether it confines itself, and what the last run's
// worker said of its confinement.
std::string workerProgram;
bool runSandbox = true;
std::string lastConfinement;

// The job MakeTabJob made last while a run made its workers' jobs: what the worker process is
// handed to make the same one, and the dialogs its tab answers a manual mode's questions with.
std::optional<WorkerJob> capturedJob;
JobDialogs* capturedDialogs = nullptr;

// While the result preview makes a job: no box, no dialog, nothing written back into the
// controls; why a job could not be made is kept for the preview to show.
int previewingJobs = 0;
std::string previewProblem;

// While a tab's preview button makes its job (RunJobPreview).
int tabPreviews = 0;

// What the workers of one run tell the window's thread.
struct WorkerProgress {
  std::atomic<bool> stop{false};    // the stop button, or a failed file
  std::atomic<int> handled{0};      // entries handled so far, failed ones included
  std::atomic<long> lastDone{-1};   // the list row of the entry that ended last
};

// An entry the run skipped, on the standard error, so the terminal or the session's log of a
// window started from there tells why nothing was written for it.
void LogSkipped(const std::string& entry, const std::string& reason) {
  std::fprintf(stderr, "tessaly: %s: skipped: %s\n", EscapedForTerminal(entry).c_str(), reason.c_str());
}

}  // namespace

void SetBatchWorkers(size_t workers) { workersWanted = workers; }

void SetRunWorkerProgram(const std::string& program) { workerProgram = program; }

std::string RunWorkerProgram() {
  return workerProgram.empty() ? JoinPath(ProgramFolder(), "tessaly-batch") : workerProgram;
}

void SetRunSandbox(bool on) { runSandbox = on; }

bool RunSandbox() { return runSandbox; }

std::string LastRunConfinement() { return lastConfinement; }

size_t BatchWorkers() { return workersWanted > 0 ? workersWanted : UsableCores(); }

namespace {

// A manual mode's question answered with the window's dialog through `dialogs`, on the window's
// thread. The pixels shown are the worker's: nothing of the file is read here.
WorkerAnswer AnswerInWindow(JobDialogs& dialogs, const WorkerAsk& ask) {
  WorkerAnswer answer;
  if (ask.kind == WorkerAsk::Kind::kCrop) {
    CropConfirmRequest request = ask.crop;
    request.shown = &ask.picture;
    answer.crop = dialogs.ConfirmCrop(request);
  } else {
    answer.rotation = dialogs.ChooseShownRotation(ask.current, ask.source, ask.picture);
  }
  return answer;
}

// What every worker process of the window is told besides its job: the sandbox and the language.
void SetUpWorkerRun(TabHost& main, WorkerJob& job) {
  job.sandbox = runSandbox;
  const LanguageChoice language = LanguageInUse();
  job.catalogs = language.dataFolder.empty() ? main.folders().data : language.dataFolder;
  job.language = language.code;
}

// The run of `job` (its entries and output folder set, its names planned) on a worker process,
// `options` its output options: the busy state, the progress as the files end, the end box.
// With `asks`, a file in a manual mode asks the window: the worker takes one file at a time and
// `asks` shows each question's dialog.
void RunOnWorkers(TabHost& main, QPushButton* startButton, WorkerJob job, const OutputOptions& options,
                  JobDialogs* asks = nullptr) {
  job.output = options;
  const std::vector<std::string>& entries = job.entries;
  job.workers = asks ? 1 : BatchWorkers();
  job.answers = asks ? kWorkerAnswersFd : -1;
  SetUpWorkerRun(main, job);

  const bool goOn = options.goOnAfterFailure;
  job.stopAtFailure = !goOn;

  RunOutcome outcome;
  outcome.total = int(entries.size());
  std::string setupFailure;  // a job that could not be made or prepared: no entry was handled
  {
    BusyState busy(main, startButton, int(entries.size()));
    ++workerRuns;
    const auto endRun = qScopeGuard([] { --workerRuns; });

    WorkerProgress progress;
    std::atomic<int> written{0};
    QEventLoop loop;
    // The worker process decodes, handles and writes the files, confined to the run's folders;
    // a thread of the window follows it while this one goes on serving the window.
    std::thread engine([&] {
      try {
        std::vector<EntryResult> results(entries.size());
        WorkerProcess worker(RunWorkerProgram(), job);
        WorkerEvents events;
        events.confined = [](const std::string& description, bool) { lastConfinement = description; };
        // A question waits for its dialog on the window's thread; a run being stopped shows none.
        events.asked = [&](const WorkerAsk& ask) {
          WorkerAnswer answer;
          answer.stop = true;
          if (!asks || progress.stop.load()) return answer;
          QMetaObject::invokeMethod(
              &loop,
              [&] {
                if (main.stopAsked()) return;
                try {
                  answer = AnswerInWindow(*asks, ask);
                } catch (const std::exception& error) {
                  // A dialog that could not be shown ends the run at this file.
                  std::fprintf(stderr, "tessaly: %s: %s\n", EscapedForTerminal(ask.source).c_str(), error.what());
                }
              },
              Qt::BlockingQueuedConnection);
          return answer;
        };
        events.ended = [&](size_t index, const EntryResult& result) {
          if (index >= results.size()) return;
          results[index] = result;
          // A name no codec reads is skipped with its reason.
          if (result.status == EntryStatus::kNotAPicture) LogSkipped(entries[index], result.error);
          // By design no other file starts after a failure and the ones in hand finish; with
          // "go on" the run goes on and names every failed file at its end.
          if (result.status == EntryStatus::kFailed && !goOn) progress.stop = true;
          if (result.status == EntryStatus::kNotStarted) return;  // stopped at its question
          if (!result.output.empty()) written.fetch_add(1);
          progress.handled.fetch_add(1);
          progress.lastDone = long(index);
        };
        const WorkerEnd end = worker.Follow(events, [&progress] { return progress.stop.load(); });
        // A file the worker's process ended under is where the run ended.
        for (size_t index : end.unfinished) {
          if (index < results.size()) results[index] = {EntryStatus::kFailed, end.problem};
        }
        RunLedger ledger;
        int handled = 0;
        for (size_t i = 0; i < results.size(); ++i) {
          if (results[i].status == EntryStatus::kFailed) {
            outcome.failures.push_back({entries[i], results[i].error});
          } else if (results[i].status != EntryStatus::kNotStarted) {
            ++handled;
            for (const std::string& warning : results[i].warnings) outcome.warnings.push_back({entries[i], warning});
            ledger.record(entries[i], results[i].output.empty()
                                          ? std::vector<std::string>{}
                                          : std::vector<std::string>{results[i].output});
          }
        }
        outcome.written = ledger.written();
        outcome.skipped = handled - outcome.written;
        // As the run found them: a later source of the run that wrote an earlier one's output.
        outcome.replacements = ReplacementsOfRun(entries, results);
        // A job that could not be made or prepared, or a flush that failed, when no file says why.
        if (outcome.failures.empty()) setupFailure = end.problem;
      } catch (const std::exception& error) {
        setupFailure = error.what();
      }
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
      main.showRunProgress(handled, written.load());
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
    outcome.stoppedByUser = main.stopAsked();
    outcome.stoppedAtFailure = !goOn && !outcome.failures.empty();
    busy.finish(outcome);
  }
  // Files already written stay written; the user is told how the run ended.
  if (!setupFailure.empty()) {
    main.prompts().errorBox(QString::fromStdString(setupFailure));
    return;
  }
  ReportOutcome(main, outcome);
}

}  // namespace

void RunTabBatch(TabHost& main, QPushButton* startButton, const char* name,
                 const std::function<std::unique_ptr<BatchJob>()>& makeJob) {
  if (RefusedDuringWorkerRun(main)) return;
  const Operation* operation = FindOperation(name);
  if (!operation) throw std::logic_error(std::string("no operation ") + name);
  // A confirmation mode asks the window about each file: the worker takes them one at a time and
  // the tab's dialogs answer.
  const bool confirming = operation->autoKey && main.settingsNow().Integer(operation->autoKey) == 0;
  if (!RunChecks(main)) return;
  // The folder and the entries as checked: a run writes where and what it was started with,
  // whatever is edited while it goes on.
  const std::string outputFolder = main.outputFolderPath();
  const std::vector<std::string> entries = ListedEntries(main);
  // The names are planned here for their checks; the worker plans the same from the job.
  const NamePlanScope names(PlanNames(main, entries, outputFolder, main.outputOptions()));
  // The job is made here without the window's dialogs (the tab's are kept to answer a confirmation
  // mode's questions), checked, and handed to the worker process, which makes the same one for
  // each of its threads.
  WorkerJob job;
  JobDialogs* dialogs = nullptr;
  {
    ++makingWorkerJobs;
    capturedJob.reset();
    capturedDialogs = nullptr;
    const auto made = qScopeGuard([] { --makingWorkerJobs; });
    if (!makeJob() || !capturedJob) return;
    job = std::move(*capturedJob);
    capturedJob.reset();
    dialogs = capturedDialogs;
  }
  job.outputFolder = outputFolder;
  job.entries = entries;
  RunOnWorkers(main, startButton, std::move(job), main.outputOptions(), confirming ? dialogs : nullptr);
}

namespace {

// True when `step` is in a confirmation mode (it asks about each file).
bool Confirms(const RecipeStep& step) {
  const Operation* operation = FindOperation(step.operation);
  return operation && operation->autoKey && StepSettings(step).Integer(operation->autoKey) == 0;
}

// The result preview shows no dialog: its steps in a confirmation mode run as automatic.
Recipe WithAutomaticSteps(Recipe recipe) {
  for (RecipeStep& step : recipe.steps) {
    if (!Confirms(step)) continue;
    SettingsValues values = StepSettings(step);
    values.Set(FindOperation(step.operation)->autoKey, "1");
    step = StepFromSettings(step.operation, values);
  }
  return recipe;
}

// The questions of a recipe's steps in a confirmation mode: the crop confirmation and the rotation
// chooser, as the tabs show them, whatever mode the tabs themselves are in.
class RecipeAsks : public JobDialogs {
 public:
  explicit RecipeAsks(TabHost& main) : main_(main) {}
  CropConfirmAnswer ConfirmCrop(const CropConfirmRequest& request) override {
    return ConfirmCropInDialog(main_, request);
  }
  int ChooseShownRotation(int current, const std::string& sourcePath, const Bitmap& thumbnail) override {
    return tessaly::ChooseRotation(main_, current, sourcePath, &thumbnail);
  }

 private:
  TabHost& main_;
};

}  // namespace

std::unique_ptr<BatchJob> MakeRecipePreviewJob(TabHost& main, const Recipe& shown) {
  const Recipe recipe = WithAutomaticSteps(shown);
  const SettingsValues values = main.settingsNow();
  JobContext context(values);
  context.dialogs = nullptr;
  context.output = WithRecipeOutput(OutputSettings::Of(main.outputOptions()), recipe).Options();
  if (previewingJobs > 0) {
    // What the preview compares to see that the recipe changed.
    WorkerJob job;
    job.recipe = RecipeText(recipe);
    for (const SettingRow& row : StoredSettings()) job.values.emplace_back(row.key, values.Text(row.key));
    capturedJob = std::move(job);
  }
  std::unique_ptr<BatchJob> job = MakeRecipeJob(recipe, context);
  job->SetOutputOptions(context.output);
  return job;
}

void RunRecipeBatch(TabHost& main, QPushButton* startButton, Recipe recipe) {
  if (RefusedDuringWorkerRun(main)) return;
  if (!RunChecks(main)) return;
  const OutputOptions options = WithRecipeOutput(OutputSettings::Of(main.outputOptions()), recipe).Options();
  const std::string outputFolder = main.outputFolderPath();
  const std::vector<std::string> entries = ListedEntries(main);
  const NamePlanScope names(PlanNames(main, entries, outputFolder, options));
  const SettingsValues values = main.settingsNow();
  {
    // The steps' checks before anything starts (a refused step throws its message).
    JobContext context(values);
    context.dialogs = nullptr;
    context.output = options;
    MakeRecipeJob(recipe, context);
  }
  WorkerJob job;
  job.recipe = RecipeText(recipe);
  for (const SettingRow& row : StoredSettings()) job.values.emplace_back(row.key, values.Text(row.key));
  job.outputFolder = outputFolder;
  job.entries = entries;
  // Steps in a confirmation mode ask about each file here, as their tabs do.
  RecipeAsks asks(main);
  const bool confirming = std::any_of(recipe.steps.begin(), recipe.steps.end(), Confirms);
  RunOnWorkers(main, startButton, std::move(job), options, confirming ? &asks : nullptr);
}

void RunBatch(TabHost& main, QPushButton* startButton,
              const std::function<std::unique_ptr<tessaly::BatchJob>()>& makeJob) {
  if (RefusedDuringWorkerRun(main)) return;
  if (!RunChecks(main)) return;
  // The folder as checked: a run writes where it was started to write, even if the field is
  // edited while it goes on.
  const std::string outputFolder = main.outputFolderPath();
  const int count = main.fileList().count();
  const NamePlanScope names(PlanNames(main, ListedEntries(main), outputFolder, main.outputOptions()));
  std::unique_ptr<BatchJob> job = makeJob();
  if (!job) return;

  const bool goOn = job->output().goOnAfterFailure;
  RunLedger ledger;
  RecordingJob recorded(*job, ledger);
  RunOutcome outcome;
  outcome.total = count;
  std::string setupFailure;  // a preparation's message, or the error that ended the run
  {
    BusyState busy(main, startButton, count);
    // One file at a time on this thread, with the set-up of every run (RunSetUp).
    RunSetUp run(ListedEntries(main), outputFolder, 1, recorded.output().nameClash);
    try {
      recorded.Prepare();
      int handled = 0;
      int notPictures = 0;  // names no codec reads: skipped with their reason
      for (int i = 0; i < count; ++i) {
        QCoreApplication::processEvents();
        if (main.stopAsked()) break;
        // The list may have been shortened through the message queue: an index that no longer
        // exists ends the run; the entries it had are gone, so nothing is left to report.
        if (i >= main.fileList().count()) break;
        const std::string current = PathBytes(main.fileList().item(i)->text());
        if (const std::string reason = NotAPictureReason(current); !reason.empty()) {
          LogSkipped(current, reason);  // skipped with its reason
          ++notPictures;
          main.showRunProgress(handled + notPictures + int(outcome.failures.size()), ledger.written());
          continue;
        }
        try {
          MemoryBudget::Reservation reserved;
          if (const std::optional<PictureHeader> header = ReadPictureHeader(current, recorded.output())) {
            reserved = run.budget.Reserve(*header, recorded.WorkingSet(*header));
          }
          recorded.HandleFile(current, outputFolder);
          ++handled;
        } catch (const std::exception& error) {
          outcome.failures.push_back({current, error.what()});
          if (!goOn) break;
        }
        main.showRunProgress(handled + notPictures + int(outcome.failures.size()), ledger.written());
      }
      outcome.written = ledger.written();
      outcome.skipped = handled + notPictures - outcome.written;
      run.flush.Finish();  // what the run wrote is on disk before the window is idle again
    } catch (const std::exception& error) {
      setupFailure = error.what();
    }
    job.reset();  // the working pictures go before the window is idle again
    outcome.stoppedByUser = main.stopAsked();
    outcome.stoppedAtFailure = !goOn && !outcome.failures.empty();
    outcome.replacements = ledger.replacements();
    busy.finish(outcome);
  }
  // Files already written stay written; the user is told how the run ended.
  if (!setupFailure.empty()) {
    main.prompts().errorBox(QString::fromStdString(setupFailure));
    return;
  }
  ReportOutcome(main, outcome);
}

PreviewJob MakePreviewJob(const std::function<std::unique_ptr<BatchJob>()>& makeJob) {
  ++previewingJobs;
  capturedJob.reset();
  previewProblem.clear();
  const auto made = qScopeGuard([] { --previewingJobs; });
  PreviewJob preview;
  try {
    preview.job = makeJob();
  } catch (const std::exception& error) {
    previewProblem = error.what();
  }
  if (capturedJob) preview.description = EncodeWorkerJob(*capturedJob);
  preview.worker = std::move(capturedJob);
  capturedJob.reset();
  preview.problem = previewProblem;
  if (!preview.job && preview.problem.empty()) preview.problem = "-";
  return preview;
}

WorkerJob PreviewWorkerJob(TabHost& main, WorkerJob job, const OutputOptions& options,
                           const std::string& entry, const std::string& folder) {
  job.output = options;
  job.outputFolder = folder;
  job.entries = {entry};
  job.workers = 1;
  job.answers = -1;  // a manual mode makes its result as automatic, as the preview's job does
  SetUpWorkerRun(main, job);
  return job;
}

QString FieldCaption(const QWidget* control) {
  if (!control) return {};
  if (!control->accessibleName().isEmpty()) return control->accessibleName();
  // The label whose buddy the field is: its visible text without the colon and the mnemonic.
  if (const QWidget* window = control->window()) {
    for (const QLabel* label : window->findChildren<QLabel*>()) {
      if (label->buddy() != control) continue;
      QString text = label->text().trimmed();
      text.remove(QLatin1Char('&'));
      while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A))) text.chop(1);
      return text.trimmed();
    }
  }
  return {};
}

std::unique_ptr<BatchJob> MakeTabJob(TabHost& main, const char* name,
                                     const std::function<void(JobContext&)>& fill) {
  const Operation* operation = FindOperation(name);
  if (!operation) throw std::logic_error(std::string("no operation ") + name);
  const SettingsValues values = main.settingsNow();
  JobContext context(values);
  context.output = main.outputOptions();
  context.preview = tabPreviews > 0;
  if (fill) fill(context);
  if (makingWorkerJobs > 0 || previewingJobs > 0) {
    if (makingWorkerJobs > 0) capturedDialogs = context.dialogs;
    context.dialogs = nullptr;
    // What the worker process is handed to make this job again.
    WorkerJob job;
    job.operation = name;
    for (const SettingRow& row : StoredSettings()) job.values.emplace_back(row.key, values.Text(row.key));
    job.canvasColor = context.canvasColor;
    job.watermarkFont = context.watermarkFont;
    capturedJob = std::move(job);
  }
  MadeJob made = MakeJob(*operation, context);
  if (previewingJobs > 0) {
    if (made.problem) previewProblem = made.problem->message;
    return std::move(made.job);
  }
  for (const auto& [key, value] : made.writeBack) main.writeSetting(key, value);
  if (!made.problem) return std::move(made.job);
  // A preview says what is wrong with the text as the conversion says it.
  if (tabPreviews > 0 && made.problem->kind == JobProblem::Kind::kConversion) {
    throw ConversionError(made.problem->message);
  }
  QWidget* control = main.settingControl(made.problem->key);
  if (made.problem->kind == JobProblem::Kind::kConversion) {
    // A field that holds no number is named by its caption, so the user knows which one.
    const QString caption = FieldCaption(control);
    const QString error = QString::fromStdString(made.problem->message);
    main.prompts().errorBox(
        caption.isEmpty() ? error : main.msg("The field \"%1\": %2").arg(caption, error));
  } else {
    main.prompts().message(main.msg(made.problem->message.c_str()));
  }
  if (control) control->setFocus();
  return nullptr;
}

namespace {

// The preview sequence with a reading that may end it (false).
void PreviewSequence(TabHost& main, const std::function<bool()>& firstChecks, const std::function<bool()>& read,
                     const std::function<void()>& apply) {
  if (firstChecks && !firstChecks()) return;
  if (main.previewPicture().empty()) {
    main.prompts().message(main.msg(
        "Picture is empty, you can not preview! Please double-click the list on the left and try "
        "again!"));
    main.fileList().setFocus();
    return;
  }
  if (!read()) return;
  main.ReloadPreview();
  if (apply) apply();
  main.showPreview();
}

}  // namespace

void RunPreview(TabHost& main, const std::function<bool()>& firstChecks,
                const std::function<void()>& readParams, const std::function<void()>& apply) {
  PreviewSequence(main, firstChecks, [&] {
    if (readParams) readParams();
    return true;
  }, apply);
}

void RunJobPreview(TabHost& main, const std::function<bool()>& firstChecks,
                   const std::function<std::unique_ptr<BatchJob>()>& makeJob,
                   const std::function<void(const BatchJob& job)>& apply) {
  std::unique_ptr<BatchJob> job;
  PreviewSequence(main, firstChecks, [&] {
    job = MakeJobForPreview(makeJob);
    return job != nullptr;
  }, [&] { apply(*job); });
}

std::unique_ptr<BatchJob> MakeJobForPreview(const std::function<std::unique_ptr<BatchJob>()>& makeJob) {
  ++tabPreviews;
  const auto made = qScopeGuard([] { --tabPreviews; });
  return makeJob();
}

}  // namespace tessaly
