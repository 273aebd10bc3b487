/*
 * Steps a number in a line edit from two arrow buttons and from the Up and Down keys, which an
 * event filter on the edit catches. Both ways lead through step to setPosition, which clamps,
 * writes the edit and then signals.
 */
#include "widgets/updown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/numbers.h"

namespace tessaly {

// `min` must not exceed `max`, as std::clamp requires. The edit is not owned here.
UpDown::UpDown(QLineEdit* buddy, int min, int max, int position, QWidget* parent)
    : QWidget(parent), buddy_(buddy), min_(min), max_(max), position_(std::clamp(position, min, max)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  up_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_ = new QToolButton(this);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    b->setFixedSize(16, 11);
    // Clicking an arrow leaves the focus in the edit, so typing and the arrow keys go on working
    // there.
    b->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(b);
  }
  setFixedSize(16, 22);
  // The arrows show no text: a screen reader names them (the language code translates these).
  up_->setAccessibleName(QString::fromUtf8("增大"));
  down_->setAccessibleName(QString::fromUtf8("减小"));
  connect(up_, &QToolButton::clicked, this, [this] { step(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
  buddy_->installEventFilter(this);
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == buddy_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys of the numeric pad carry KeypadModifier; combinations such as Ctrl+Up pass on to
    // the edit.
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
        if (isEnabled()) step(key->key() == Qt::Key_Up ? +1 : -1);
        // The key is consumed even while the control is disabled.
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void UpDown::setPosition(int position) {
  position_ = std::clamp(position, min_, max_);
  buddy_->setText(QString::number(position_));
  // Emitted on every call, even when the value is unchanged.
  emit positionChanged(position_);
}

void UpDown::step(int direction) {
  // The edit may hold a number the user typed; the arrows continue from it.
  int current = position_;
  int typed = 0;
  // The typed number is clamped before the step: with a range of 0 to 100 and "250" in the edit,
  // Down gives 99 and Up gives 100.
  if (TryStrToInt(buddy_->text().toStdString(), typed)) current = std::clamp(typed, min_, max_);
  long next = long(current) + direction;
  setPosition(int(std::clamp<long>(next, min_, max_)));
}

}  // namespace tessaly
