#pragma once
// The result preview: with its toggle on, the preview pane shows the current entry as the current
// tab's start button would write it, made by the same job (the tab's own, through the operation
// registry) into a folder of its own off the window's thread, with the written file's pixel size
// and byte size. A change of the settings, the tab, the output options or the entry is noticed
// within a quarter of a second and makes a new result; a result that is no longer wanted when it
// arrives is dropped. Flipping between the picture and its result keeps the zoom and the place.
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "operations/batch_job.h"
#include "operations/ui/batch_run.h"
#include "platform/bitmap.h"

class QTimer;

namespace tessaly {

class TfrmMain;

class ResultPreview : public QObject {
  Q_OBJECT
 public:
  // `workFolder` holds the written results for as long as they are shown (made when needed).
  ResultPreview(TfrmMain& main, std::string workFolder);
  ~ResultPreview() override;

  // `makeJob` makes the job of page `page`'s start button.
  void addStartJob(int page, std::function<std::unique_ptr<BatchJob>()> makeJob);

  // The toggle: on shows the result (made now if needed), off the picture again.
  void setShown(bool shown);
  bool shown() const { return shown_; }
  // Looks at once whether anything the result depends on changed (the timer does it 4 × a second).
  void checkNow();
  // The pane's picture was loaded again (a new entry, another zoom): the result is put back.
  void pictureReloaded();

  // The last result: the written file decoded, its size in bytes, and its pixel size; empty while
  // none has arrived. `ready()` is true when the result shown belongs to what is set now.
  const Bitmap& resultPicture() const { return result_; }
  uint64_t resultBytes() const { return resultBytes_; }
  bool ready() const { return ready_; }
  // The text beside the toggle: "Result: 400 × 300 pixels, 52.1 KB", or why there is none.
  QString infoText() const { return info_; }

 signals:
  void resultShown();

 private:
  struct Outcome;
  void start(PreviewJob made, const std::string& entry);
  void finished(unsigned generation, const std::shared_ptr<Outcome>& outcome);
  void showResult();
  void showPicture();
  void setInfo(const QString& text);
  std::string key() const;

  TfrmMain& main_;
  std::string workFolder_;
  std::map<int, std::function<std::unique_ptr<BatchJob>()>> makers_;
  QTimer* timer_;
  bool shown_ = false;
  bool ready_ = false;
  bool showingResult_ = false;
  std::string lastKey_;      // what the last result was asked for
  unsigned generation_ = 0;  // of the last request; older results are dropped
  bool busy_ = false;        // a result is being made
  bool pending_ = false;     // another was asked for meanwhile
  std::thread worker_;
  std::atomic<bool> closing_{false};  // the window closes: a result being made is not wanted
  Bitmap result_;
  uint64_t resultBytes_ = 0;
  QString info_;
};

}  // namespace tessaly
