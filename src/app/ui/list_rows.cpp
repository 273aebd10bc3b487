#include "app/ui/list_rows.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <cmath>

namespace tessaly {
namespace {

// Pixels a laid-out text may be wider than the sum of its characters' advances (kerning, and the
// rounding of the laid-out width to whole pixels).
constexpr qint64 kSlack = 3 * 64;

qint64 Sixtyfourths(qreal pixels) { return qint64(std::ceil(pixels * 64)); }

}  // namespace

EntryWidthBound::EntryWidthBound(const QFont& font) {
  const QFontMetricsF metrics(font);
  widest_ = Sixtyfourths(std::max(metrics.maxWidth(), metrics.horizontalAdvance(QChar(0x6587))));
  for (int c = 0; c < 128; ++c) {
    ascii_[c] = Sixtyfourths(metrics.horizontalAdvance(QChar(c)));
    widest_ = std::max(widest_, ascii_[c]);
  }
}

qint64 EntryWidthBound::advances(QStringView text) const {
  qint64 sum = 0;
  for (QChar c : text) sum += c.unicode() < 128 ? ascii_[c.unicode()] : widest_;
  return sum;
}

bool EntryWidthBound::mayBeWider(qint64 firstPart, QStringView rest, int width) const {
  const qint64 limit = qint64(width) * 64 - kSlack - firstPart;
  // Most texts are too short to matter even at the widest advance.
  if (rest.size() * widest_ <= limit) return false;
  qint64 sum = 0;
  for (QChar c : rest) {
    sum += c.unicode() < 128 ? ascii_[c.unicode()] : widest_;
    if (sum > limit) return true;
  }
  return sum > limit;
}

void ListRowDelegate::setExtent(int width, const QModelIndex& firstRow) {
  if (width == extent_) return;
  extent_ = width;
  if (firstRow.isValid()) emit sizeHintChanged(firstRow);
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int height = option.fontMetrics.height() + 2;
  (void)index;
  return QSize(extent_, height);
}

}  // namespace tessaly
