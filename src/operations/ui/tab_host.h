#pragma once
// What an operation tab sees of the main window: its page and the page control, the file list,
// the preview pane, the output folder, the prompts, the run in progress and the settings of the
// controls. A tab knows nothing else of the window; the main window implements this interface.
#include <QLineEdit>
#include <QString>
#include <Qt>
#include <functional>
#include <memory>
#include <string>

#include "app/program_folder.h"
#include "app/settings_table.h"
#include "operations/batch_job.h"
#include "platform/bitmap.h"
#include "widgets/path_text.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace tessaly {

class ImageView;
class Prompts;

// What happens on the preview pane and the page control, for the tabs that take part. Every call
// runs through the guard.
class TabListener {
 public:
  virtual ~TabListener() = default;
  virtual void imageMouseDown(Qt::MouseButton, int /*x*/, int /*y*/) {}
  virtual void imageMouseMove(Qt::MouseButtons, int /*x*/, int /*y*/) {}
  virtual void imageMouseUp(Qt::MouseButton, int /*x*/, int /*y*/) {}
  virtual void pageChanged(int /*index*/) {}
  virtual void scrollBoxResized() {}
  // The previewed picture was loaded again (nothing drawn on it any more).
  virtual void previewReloaded() {}
};

class TabHost {
 public:
  // ---- the frame ----
  virtual Prompts& prompts() = 0;
  // The message-catalog text of an English message (the text itself when no catalog has it).
  virtual QString msg(const char* english) const = 0;
  // Where the settings, catalogs, tips and temporary files are kept.
  virtual const StateFolders& folders() const = 0;
  // The window the tabs' dialogs belong to.
  virtual QWidget* dialogParent() = 0;
  // The page of the page control with this index (hidden pages included).
  virtual QWidget* page(int index) const = 0;
  virtual int currentPage() const = 0;
  // `listener` (not owned; it lives as long as the window) hears the preview pane's events.
  virtual void addListener(TabListener& listener) = 0;

  // ---- the file list ----
  virtual QListWidget& fileList() = 0;
  // The path of the entry with the list's focus mark, as its exact bytes; empty when there is none.
  // Every entry's text is its path in the lossless form of PathText.
  virtual std::string currentEntry() const = 0;
  virtual QPushButton& searchButton() = 0;

  // ---- the preview pane ----
  virtual Bitmap& previewPicture() = 0;
  virtual void showPreview() = 0;
  virtual void setPreviewScrollRange(int w, int h) = 0;
  // Throws the codec's error or ConversionError (a display zoom that is no number).
  virtual void ReloadPreview() = 0;
  // The display zoom as a factor 0.01 … 1. Throws ConversionError.
  virtual float displayScale() const = 0;
  virtual ImageView& previewView() = 0;
  // Where the previewed picture's top-left pixel sits in the preview control.
  virtual int previewOffsetX() const = 0;
  virtual int previewOffsetY() const = 0;
  // The label beside the zoom field that shows the pointer's position.
  virtual QLabel& positionLabel() = 0;

  // ---- the output folder and options ----
  virtual QLineEdit& outputFolder() = 0;
  // The output options the window's dialog (or its settings file) chose: what a job made now
  // carries and what the tabs' own previews load and write with.
  virtual OutputOptions outputOptions() const = 0;
  // The output folder field's path as its exact bytes.
  std::string outputFolderPath() { return PathBytes(outputFolder().text()); }

  // ---- a run ----
  // A run over `total` entries begins: the stop button is enabled, an earlier stop forgotten and
  // the run's progress shown. A run started during another one (through the message queue) has
  // its own begin and end.
  virtual void beginRun(int total) = 0;
  // The innermost run ended: its progress is no longer shown and the stop button is disabled;
  // `summary` stays in the status line ("Done: …", "Stopped after …") until the next run or search.
  virtual void endRun(const QString& summary) = 0;
  // True once the stop button was clicked during the run.
  virtual bool stopAsked() const = 0;
  // Shows how many entries the innermost run has handled (the status line) and how many of them
  // wrote their output ("Files changed").
  virtual void showRunProgress(int handled, int written) = 0;

  // `makeJob` (living as long as the window) makes the job the start button of page `page` runs;
  // the result preview makes its jobs with it.
  virtual void addStartJob(int page, std::function<std::unique_ptr<BatchJob>()> makeJob) = 0;

  // ---- the settings of the controls ----
  // Every settings key as the controls hold it now.
  virtual SettingsValues settingsNow() = 0;
  // Writes `value` into the edit of `key`.
  virtual void writeSetting(const std::string& key, const std::string& value) = 0;
  // The control of `key`, or nullptr.
  virtual QWidget* settingControl(const std::string& key) = 0;

 protected:
  ~TabHost() = default;
};

}  // namespace tessaly
