/*
 * Draws a label's text cut to the current width, worked out afresh from the contents rectangle by
 * painting and the tool tip alike, so a resize needs no update.
 */
#include "app/ui/elided_label.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace tessaly {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // Ignored lets the layout make the label narrower or wider than its hint; Fixed holds the height
  // to it.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setWordWrap(false);
}

QString ElidedLabel::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
  return QSize(0, fontMetrics().height() + 2 * (margin() + frameWidth()));
}

QSize ElidedLabel::minimumSizeHint() const { return sizeHint(); }

void ElidedLabel::paintEvent(QPaintEvent* event) {
  // QFrame's painting, not QLabel's, which would draw the uncut text underneath.
  QFrame::paintEvent(event);
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(),
                        isEnabled(), shownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event) {
  // A cut-off text with no tool tip of its own shows itself whole when the mouse rests on it.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && shownText() != text()) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    return true;
  }
  return QLabel::event(event);
}

}  // namespace tessaly
