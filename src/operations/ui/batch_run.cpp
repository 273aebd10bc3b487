#include "operations/ui/batch_run.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <exception>
#include <stdexcept>
#include <string>

#include "operations/ui/tab_host.h"
#include "widgets/guard.h"
#include "widgets/prompts.h"
#include "platform/errors.h"
#include "imaging/memory_budget.h"
#include "platform/file_write.h"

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

}  // namespace

void RunBatch(TabHost& main, QPushButton* startButton,
              const std::function<std::unique_ptr<tessaly::BatchJob>()>& makeJob) {
  if (!RunChecks(main)) return;
  // The folder as checked: a run writes where it was started to write, even if the field is
  // edited while it goes on.
  const std::string outputFolder = main.outputFolder().text().toStdString();
  const int count = main.fileList().count();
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
        current = main.fileList().item(i)->text().toStdString();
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
