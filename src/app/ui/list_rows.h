#pragma once
// Row geometry of the file list. Every row has the height of one line of the list's font and is
// never measured; every row is as wide as the list's horizontal scroll extent, as a list box's
// horizontal extent is. With uniform row sizes the list asks one row only, which keeps it cheap
// with 100 000 entries.
#include <QStyledItemDelegate>

namespace tessaly {

class ListRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit ListRowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

  // The scroll width of the list in pixels; announces the size change of the first row.
  void setExtent(int width, const QModelIndex& firstRow);
  int extent() const { return extent_; }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int extent_ = 0;
};

}  // namespace tessaly
