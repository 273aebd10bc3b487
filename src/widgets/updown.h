#pragma once
// A spin control bound to an edit: two small arrow buttons that write the edit's text; the Up and
// Down keys in the edit step it the same way. Unlike a QSpinBox, the edit keeps whatever the user
// types; the arrows start from the edit's number when it holds one, else from the last position.
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace tessaly {

class UpDown : public QWidget {
  Q_OBJECT
 public:
  // Attaches to `buddy`; the range is min … max, the start position `position` (not written into
  // the edit: the edit keeps its authored text).
  UpDown(QLineEdit* buddy, int min, int max, int position, QWidget* parent = nullptr);

  int min() const { return min_; }
  int max() const { return max_; }
  int position() const { return position_; }
  // Sets the position, clamped to the range, and writes it into the edit.
  void setPosition(int position);
  // One step up (+1) or down (−1) from the edit's number, clamped; writes the edit.
  void step(int direction);

  QToolButton* upButton() const { return up_; }
  QToolButton* downButton() const { return down_; }

 signals:
  void positionChanged(int position);

 protected:
  // The Up and Down keys pressed in the edit.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* buddy_;
  QToolButton* up_;
  QToolButton* down_;
  int min_, max_, position_;
};

}  // namespace tessaly
