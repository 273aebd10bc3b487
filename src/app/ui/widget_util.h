#pragma once
// Small helpers for building the window's controls: the authored UTF-8 captions, and controls that
// carry their names as Qt object names (settings and language code find them by name).
#include <QLabel>
#include <QString>
#include <QWidget>

namespace tessaly {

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

}  // namespace tessaly
