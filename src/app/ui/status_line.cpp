/*
 * Shows the running activity on a status bar with one progress bar and one label. beginRun and
 * beginSearch push an entry on a stack and return its handle; the progress calls update the entry
 * with that handle, and end removes it. The last entry is the one on show, so an activity
 * underneath goes on counting unseen until those above it have ended. Drawing goes through show,
 * which also notes the time that the redraw limit is measured from.
 */
#include "app/ui/status_line.h"

#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

constexpr qint64 kRedrawIntervalMs = 100;

}  // namespace

QString FormatTimeLeft(double seconds) {
  // Rounds up, so 0.2 seconds left reads 0:01 and 0:00 is kept for nothing left. 3725 seconds give
  // h = 1, m = 2, s = 5, shown as 1:02:05.
  const qint64 whole = seconds > 0 ? qint64(std::ceil(seconds)) : 0;
  const qint64 h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
  if (h > 0)
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

StatusLine::StatusLine(QWidget* parent, std::function<QString(const char*)> translate)
    : QStatusBar(parent), translate_(std::move(translate)) {
  setObjectName(QStringLiteral("stbStatus"));
  setFixedHeight(kHeight);
  setSizeGripEnabled(false);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("pbProgress"));
  bar_->setFixedSize(200, kHeight - 6);
  bar_->setTextVisible(false);
  bar_->hide();
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("lblProgress"));
  addWidget(bar_);
  addWidget(text_, 1);
}

QString StatusLine::runText(int done, int total, double seconds) const {
  const QString files =
      translate_("%1 of %2 files").arg(QString::number(done), QString::number(total));
  // Without a file done or time passed there is no rate, and the divisions below would have a zero
  // divisor.
  if (done <= 0 || seconds <= 0) return files;
  const double rate = done / seconds;
  return translate_("%1, %2 files per second, %3 left")
      .arg(files, QString::number(rate, 'f', 1), FormatTimeLeft((total - done) / rate));
}

QString StatusLine::searchText(qint64 folders, qint64 files) const {
  return translate_("Searching: %1 folders, %2 files found")
      .arg(QString::number(folders), QString::number(files));
}

int StatusLine::beginRun(int total) {
  Activity activity{nextHandle_++, true, total, 0, 0, {}, -kRedrawIntervalMs};
  activity.clock.start();
  activities_.push_back(activity);
  show(activities_.back());
  return activity.handle;
}

int StatusLine::beginSearch() {
  Activity activity{nextHandle_++, false, 0, 0, 0, {}, -kRedrawIntervalMs};
  activity.clock.start();
  activities_.push_back(activity);
  show(activities_.back());
  return activity.handle;
}

StatusLine::Activity* StatusLine::find(int handle) {
  for (Activity& a : activities_)
    if (a.handle == handle) return &a;
  return nullptr;
}

void StatusLine::runProgress(int handle, int done) {
  Activity* a = find(handle);
  if (!a) return;
  a->done = done;
  const qint64 now = a->clock.elapsed();
  // The counts are stored before this test, so a skipped redraw loses nothing. The last file
  // passes the time limit but still does not draw over an activity on top.
  if (a != &activities_.back() || (now - a->shownAtMs < kRedrawIntervalMs && done < a->total)) return;
  show(*a);
}

void StatusLine::searchProgress(int handle, qint64 folders, qint64 files) {
  Activity* a = find(handle);
  if (!a) return;
  a->folders = folders;
  a->done = files;
  if (a != &activities_.back() || a->clock.elapsed() - a->shownAtMs < kRedrawIntervalMs) return;
  show(*a);
}

void StatusLine::end(int handle, const QString& finalText) {
  activities_.erase(std::remove_if(activities_.begin(), activities_.end(),
                                   [handle](const Activity& a) { return a.handle == handle; }),
                    activities_.end());
  // `finalText` is dropped when another activity shows again.
  if (!activities_.empty()) {
    show(activities_.back());
    return;
  }
  bar_->hide();
  text_->setText(finalText);
}

void StatusLine::show(Activity& a) {
  a.shownAtMs = a.clock.elapsed();
  if (a.run) {
    // A range of 0 to 0 would make the bar look busy, as for a search, so an empty run gets 0 to
    // 1.
    bar_->setRange(0, std::max(a.total, 1));
    bar_->setValue(int(std::min<qint64>(a.done, a.total)));
    text_->setText(runText(int(a.done), a.total, a.clock.nsecsElapsed() / 1e9));
  } else {
    bar_->setRange(0, 0);  // a search has no known end: the bar shows that it is busy
    text_->setText(searchText(a.folders, a.done));
  }
  bar_->show();
}

}  // namespace tessaly
