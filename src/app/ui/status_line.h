#pragma once
// The slim line at the bottom of the main window: a progress bar and one line of text for the run
// or the search going on. A run shows the files done of the total, the files per second and the
// time left; a search shows the folders and the files found so far. Idle, the line is empty.
// A run or a search started while another one is going on (through the message queue) takes the
// line over, and the one underneath shows again when it ends.
#include <QElapsedTimer>
#include <QStatusBar>
#include <QString>
#include <functional>
#include <vector>

class QLabel;
class QProgressBar;

namespace tessaly {

class StatusLine : public QStatusBar {
  Q_OBJECT
 public:
  // `translate` looks a message up in the catalog (the main window's msg).
  StatusLine(QWidget* parent, std::function<QString(const char*)> translate);

  // The line's fixed height in pixels; the window is this much taller than its design size.
  static constexpr int kHeight = 20;

  // A run over `total` files begins; returns its handle for the calls below.
  int beginRun(int total);
  // `done` files of the run have been handled. The line is redrawn at most ten times a second,
  // and always for the last file.
  void runProgress(int handle, int done);
  // A search begins; returns its handle.
  int beginSearch();
  // The search has looked into `folders` folders and found `files` files so far.
  void searchProgress(int handle, qint64 folders, qint64 files);
  // The run or search `handle` has ended; what was underneath shows again. With nothing
  // underneath, `finalText` stays on the line (without the bar) until the next run or search.
  void end(int handle, const QString& finalText = {});

  // The text for a run: "12 of 200 files, 8.3 files per second, 0:23 left" (translated);
  // before the first file only "0 of 200 files". `seconds` is the time since the run began.
  QString runText(int done, int total, double seconds) const;
  // The text for a search: "Searching: 3 folders, 120 files found" (translated).
  QString searchText(qint64 folders, qint64 files) const;

  QProgressBar* bar() const { return bar_; }
  QLabel* label() const { return text_; }

 private:
  struct Activity {
    int handle;
    bool run;
    int total;
    qint64 done;
    qint64 folders;
    QElapsedTimer clock;
    qint64 shownAtMs;
  };
  Activity* find(int handle);
  void show(Activity& activity);

  std::function<QString(const char*)> translate_;
  QProgressBar* bar_;
  QLabel* text_;
  std::vector<Activity> activities_;
  int nextHandle_ = 1;
};

// A time left in seconds as "m:ss", or "h:mm:ss" from an hour on; negative counts as 0.
QString FormatTimeLeft(double seconds);

}  // namespace tessaly
