#pragma once
// Small helpers for building the window's controls: the authored UTF-8 captions, and controls that
// carry their names as Qt object names (settings and language code find them by name).
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <initializer_list>

#include "platform/numbers.h"

namespace tessaly {

// Puts a dialog that is being shown in the centre of its owner's frame (nothing without an
// owner). Both confirmation dialogs call it from their show event.
inline void CentreOnOwner(QWidget& dialog) {
  if (QWidget* owner = dialog.parentWidget()) {
    // A window is moved by its frame's corner; the frame is as large as the platform knows it.
    const QRect frame = dialog.frameGeometry();
    dialog.move(owner->frameGeometry().center() - (frame.center() - frame.topLeft()));
  }
}

// An authored UTF-8 text as a QString.
inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Gives `widget` the object name `name` and returns it.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A label named `name` with the authored caption `caption`, child of `parent`.
inline QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption) {
  return Named(new QLabel(U(caption), parent), name);
}

// A flat tool button named `name` with the authored caption `text` and hint `hint`.
inline QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const char* text,
                                    const char* hint) {
  auto* b = Named(new QToolButton(parent), name);
  b->setText(U(text));
  b->setToolTip(U(hint));
  b->setAutoRaise(true);
  return b;
}

// The authored name a screen reader gives `widget`, which shows no caption of its own (a field
// beside a radio button, a "..." button); the language code translates it like any caption.
template <class W>
W* Spoken(W* widget, const char* name) {
  widget->setAccessibleName(U(name));
  return widget;
}

// The text of `edit` read as a whole number when it is used. Throws ConversionError for a text
// that is not one.
inline int IntFromEdit(const QLineEdit* edit) { return StrToInt(edit->text().toStdString()); }

// A row of `widgets` side by side, 4 pixels apart, with the free space after the last one.
inline QHBoxLayout* ControlRow(std::initializer_list<QWidget*> widgets) {
  auto* line = new QHBoxLayout;
  line->setSpacing(4);
  for (QWidget* w : widgets) line->addWidget(w);
  line->addStretch();
  return line;
}

// Disables a button for as long as it lives and enables it again however the handler that made
// it ends (a preview button during its preview).
class DisabledWhileAlive {
 public:
  explicit DisabledWhileAlive(QPushButton* button) : button_(button) { button_->setEnabled(false); }
  ~DisabledWhileAlive() { button_->setEnabled(true); }
  DisabledWhileAlive(const DisabledWhileAlive&) = delete;
  DisabledWhileAlive& operator=(const DisabledWhileAlive&) = delete;

 private:
  QPushButton* button_;
};

// Makes `button` the default button of `page`, as a dialog's default button: Enter or Return
// pressed in a control of the page that leaves the key unused (an edit, a drop-down list, a radio
// button) presses it. A push button that has the focus keeps the key. Owned by `page`.
class DefaultButtonKeys : public QObject {
 public:
  DefaultButtonKeys(QWidget* page, QPushButton* button) : QObject(page), button_(button) {
    button_->setDefault(true);
    page->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    if (qobject_cast<QPushButton*>(QApplication::focusWidget())) return false;
    button_->click();  // does nothing while the button is disabled (its run is going on)
    return true;
  }

 private:
  QPushButton* button_;
};

}  // namespace tessaly
