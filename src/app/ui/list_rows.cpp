#include "app/ui/list_rows.h"

#include <QFontMetrics>

namespace tessaly {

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
