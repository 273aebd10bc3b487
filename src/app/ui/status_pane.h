#pragma once
// The run's status above the preview: the stop button and the three counters (files found,
// changed, deleted). The status line at the bottom of the window is StatusLine.
class QLabel;
class QPushButton;
class QHBoxLayout;
class QWidget;

namespace tessaly {

class StatusPane {
 public:
  // Builds the controls as children of `parent`, the counters laid out in countersLayout().
  explicit StatusPane(QWidget* parent);

  QPushButton* btnStop() const { return btnStop_; }
  QLabel* lblSrcCountCaption() const { return lblSrcCountCaption_; }
  QLabel* lblSrcCount() const { return lblSrcCount_; }
  QLabel* lblChangeCountCaption() const { return lblChangeCountCaption_; }
  QLabel* lblChangeCount() const { return lblChangeCount_; }
  QLabel* lblDeleteCountCaption() const { return lblDeleteCountCaption_; }
  QLabel* lblDeleteCount() const { return lblDeleteCount_; }
  QHBoxLayout* countersLayout() const { return counters_; }

 private:
  QPushButton* btnStop_ = nullptr;
  QLabel* lblSrcCountCaption_ = nullptr;
  QLabel* lblSrcCount_ = nullptr;
  QLabel* lblChangeCountCaption_ = nullptr;
  QLabel* lblChangeCount_ = nullptr;
  QLabel* lblDeleteCountCaption_ = nullptr;
  QLabel* lblDeleteCount_ = nullptr;
  QHBoxLayout* counters_ = nullptr;
};

}  // namespace tessaly
