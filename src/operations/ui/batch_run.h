#pragma once
// The two sequences every operation tab shares: what a start button does around its operation
// (checks, busy state, the per-file loop, stopping, counting, clean-up, the error report) and what
// a preview button does before its operation. No tab writes its own loop.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/batch_worker.h"
#include "app/operation_registry.h"
#include "app/recipe.h"
#include "operations/batch_job.h"

class QPushButton;
class QString;
class QWidget;

namespace tessaly {

class TabHost;

// A start button's sequence in this process, for a job the worker process cannot make (one that
// is no declared operation's; every start button now goes through RunTabBatch or RunRecipeBatch,
// whose files are decoded only in the confined worker): output-folder check, list check, then
// `makeJob` (the tab's own checks and parameter reads; returns nullptr after showing its message
// and focusing its control when a check fails; throws ConversionError for non-numbers), busy
// state, job->Prepare(), then per entry: processEvents once, stop poll, job->HandleFile(entry,
// edtSaveDir text), count into lblChangeCount. An exception ends the loop; clean-up always runs;
// then the error is reported naming the file. Refused while a run on the workers goes on.
void RunBatch(TabHost& main, QPushButton* startButton,
              const std::function<std::unique_ptr<tessaly::BatchJob>()>& makeJob);

// A start button's run of operation `name`, its job made by `makeJob` through MakeTabJob (once,
// without dialogs, for its checks and what the worker is handed). In an automatic mode the
// entries go to a worker process (RunWorkerProgram) that confines itself to the run's folders
// and handles them on BatchWorkers() threads, entries whose outputs could meet one after another
// in list order, while this thread serves the window: lblChangeCount, the status line and the
// list follow the files as they end; btnStop lets the files in hand finish and starts no other; a
// failed file starts no other either, and the error box names the first failed file in list
// order (a worker that ends under a file names that file). The list and the output folder are
// taken as they are at the start. In a confirmation mode (the operation's mode setting at 0) the
// worker takes one file at a time and asks the window about each: the dialog the tab gives
// `makeJob`'s context (JobDialogs) shows the picture the worker decoded and its answer goes back;
// a stop asked before a question leaves that file not started.
// While a run on the workers goes on, every start button is refused with a message.
void RunTabBatch(TabHost& main, QPushButton* startButton, const char* name,
                 const std::function<std::unique_ptr<tessaly::BatchJob>()>& makeJob);

// The job the result preview makes for the recipe page: the recipe as its start button runs it
// (confirmation modes as automatic, its own output options over the window's). Throws a refused
// step's message.
std::unique_ptr<BatchJob> MakeRecipePreviewJob(TabHost& main, const Recipe& recipe);

// The recipe page's start button: `recipe` run on the listed entries by a worker process as
// RunTabBatch runs a tab, its [Output] keys over the window's output options. Steps in a
// confirmation mode ask about each file with their tabs' dialogs, as a tab's confirmation mode
// does. A step whose check fails throws its ConversionError before anything starts.
void RunRecipeBatch(TabHost& main, QPushButton* startButton, Recipe recipe);

// The automatic runs are handled by a worker process (tessaly-batch --worker, beside the
// program unless SetRunWorkerProgram named another), confined to the run's folders unless
// SetRunSandbox(false) (tessaly --no-sandbox). LastRunConfinement is what the last run's worker
// said of its confinement ("confined: Landlock …"), empty before any.
void SetRunWorkerProgram(const std::string& program);
std::string RunWorkerProgram();
void SetRunSandbox(bool on);
bool RunSandbox();
std::string LastRunConfinement();

// The worker count of the automatic runs: every usable core unless SetBatchWorkers chose one.
size_t BatchWorkers();
// 0 = every usable core.
void SetBatchWorkers(size_t workers);

// A start button's job through the declaration of operation `name`: the window's controls read
// into settings values, `fill` adding what the tab holds besides them (canvas colour, watermark
// font, its dialogs), the job made, the values it writes back put into their controls. A failed
// check shows its message and focuses its control (nullptr then); a value that is not a number
// throws its ConversionError. Throws what the operation's checks throw.
std::unique_ptr<BatchJob> MakeTabJob(TabHost& main, const char* name,
                                     const std::function<void(JobContext&)>& fill = {});

// The job a start button would run now, for the result preview: `makeJob` is the tab's own, called
// without dialogs and without any box or change to the controls. `description` says everything
// the job is made from (the settings, what the tab adds), so a change of any of them shows;
// `problem` is why no job could be made (the check's message).
struct PreviewJob {
  std::unique_ptr<BatchJob> job;
  std::string description;
  std::string problem;
  std::optional<WorkerJob> worker;  // what a worker process is handed to make the same job
};
PreviewJob MakePreviewJob(const std::function<std::unique_ptr<BatchJob>()>& makeJob);

// The worker job the result preview runs: `job` (PreviewJob::worker) writing `entry` into
// `folder` under `options`, on one thread, in the language and with the sandbox of the window's
// runs.
WorkerJob PreviewWorkerJob(TabHost& main, WorkerJob job, const OutputOptions& options,
                           const std::string& entry, const std::string& folder);

// The caption a message names `control` by: its accessible name, else the visible text of the
// label it is the buddy of (without the colon); empty when it has neither.
QString FieldCaption(const QWidget* control);

// The preview button's sequence: firstChecks (may be empty; false = stop), the empty-picture check,
// readParams (throws on non-numbers), ReloadPreview, apply (works on main.previewPicture()), showPreview.
void RunPreview(TabHost& main, const std::function<bool()>& firstChecks,
                const std::function<void()>& readParams, const std::function<void()>& apply);
// The same with the job the start button makes (`makeJob`, MakeTabJob) in readParams' place,
// made for a preview (MakeJobForPreview): the preview takes its values from the declared
// parameters exactly as the run does, and a value the job refuses ends it. `apply` gets the job.
void RunJobPreview(TabHost& main, const std::function<bool()>& firstChecks,
                   const std::function<std::unique_ptr<BatchJob>()>& makeJob,
                   const std::function<void(const BatchJob& job)>& apply);
// `makeJob` (a tab's start-button job, MakeTabJob) made for a preview of the shown picture:
// JobContext::preview is set, and a value that is no number throws its ConversionError (the guard
// shows its bare text) instead of the start button's box naming the field. Null after a failed
// check's message.
std::unique_ptr<BatchJob> MakeJobForPreview(const std::function<std::unique_ptr<BatchJob>()>& makeJob);
// The values of `job`, a job of the operation type `Job` (as MakeTabJob made it).
template <class Job>
decltype(auto) ParamsOf(const BatchJob& job) {
  return dynamic_cast<const Job&>(job).params();
}

}  // namespace tessaly
