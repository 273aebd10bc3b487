#pragma once
// Row geometry of the file list. Every row has the height of one line of the list's font and is
// never measured; every row is as wide as the list's horizontal scroll extent, as a list box's
// horizontal extent is. With uniform row sizes the list asks one row only, which keeps it cheap
// with 100 000 entries.
#include <QFont>
#include <QStringView>
#include <QStyledItemDelegate>
#include <array>

namespace tessaly {

// An upper bound of a text's width in the list's font, found without laying the text out.
// Measuring an entry is a full text layout (some microseconds); the bound tells which entries
// cannot be wider than the widest so far and need no measuring. It is the sum of the characters'
// own advances, fractions of a pixel included (ASCII characters from a table, every other
// character at the font's widest advance), plus a few pixels for kerning and rounding.
class EntryWidthBound {
 public:
  explicit EntryWidthBound(const QFont& font);

  // The summed advances of `text` in 1/64 pixel, never below the true sum.
  qint64 advances(QStringView text) const;

  // True when a text made of a first part whose advances() are `firstPart`, followed by `rest`,
  // may be wider than `width` pixels.
  bool mayBeWider(qint64 firstPart, QStringView rest, int width) const;

 private:
  std::array<qint64, 128> ascii_{};
  qint64 widest_ = 0;
};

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
