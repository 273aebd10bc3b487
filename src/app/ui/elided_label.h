#pragma once
// A one-line label whose text never widens its layout: a text longer than the label's width is
// drawn cut off with "…", and the whole text is shown in the tool tip unless one has been set.
#include <QLabel>
#include <QString>

namespace tessaly {

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

  // The text as drawn at the label's current width: text() itself when it fits, else its
  // beginning followed by "…".
  QString shownText() const;

  // As tall as one line of text, and as narrow as the layout wants: the text's length never
  // enters the size the label asks for.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
};

}  // namespace tessaly
