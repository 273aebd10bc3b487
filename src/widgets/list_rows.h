#pragma once
// Row geometry of the file list. Every row has the height of one line of the list's font and is
// never measured; every row is as wide as the list's horizontal scroll extent, as a list box's
// horizontal extent is. With uniform row sizes the list asks one row only, which keeps it cheap
// with 100 000 entries.
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QStringView>
#include <QStyledItemDelegate>
#include <array>

namespace tessaly {

// The width of an entry's text in the list's font as a list box's text-extent query gives it:
// the sum of its characters' advances, with no kerning or shaping between characters, fractions
// of a pixel included and the total rounded up to whole pixels. Measured this way an entry costs
// a table look-up per character instead of a text layout, so every found entry is measured and
// the widest one is never missed.
class ListTextExtent {
 public:
  explicit ListTextExtent(const QFont& font);

  // The summed advances of `text` in 1/64 pixel (a folder part and a name may be summed apart
  // and added).
  qint64 advances(QStringView text);
  // Whole pixels, rounded up, of summed advances.
  static int Pixels(qint64 sixtyfourths) { return int((sixtyfourths + 63) / 64); }
  // The width of `text` in whole pixels.
  int width(QStringView text) { return Pixels(advances(text)); }

 private:
  qint64 advance(char32_t character);
  QFontMetricsF metrics_;
  std::array<qint64, 128> ascii_{};
  QHash<char32_t, qint64> others_;  // every other character, measured once when first met
};

class ListRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit ListRowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

  // The scroll width of the list in pixels; announces the size change of the first row.
  void setExtent(int width, const QModelIndex& firstRow);
  int extent() const { return extent_; }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  // An entry's bytes that are not UTF-8 are shown as U+FFFD.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  int extent_ = 0;
};

}  // namespace tessaly
