/*
 * Measures entries by summing per-character advances kept in 1/64 pixel, and gives the rows one
 * stored width. The constructor fills the ASCII table; other characters enter the hash through
 * advance() when first met. The delegate's width comes in through setExtent and goes out through
 * sizeHint, while initStyleOption alters only the text to be painted, not the model's.
 */
#include "widgets/list_rows.h"

#include <cmath>

#include "widgets/path_text.h"

namespace tessaly {
namespace {

// Whole units make sums exact, so parts added separately equal the whole: 7.3 pixels is 467.2,
// kept as 467.
qint64 Sixtyfourths(qreal pixels) { return qint64(std::llround(pixels * 64)); }

}  // namespace

ListTextExtent::ListTextExtent(const QFont& font) : metrics_(font) {
  for (int c = 0; c < 128; ++c) ascii_[size_t(c)] = Sixtyfourths(metrics_.horizontalAdvance(QChar(c)));
}

qint64 ListTextExtent::advance(char32_t character) {
  if (character < 128) return ascii_[character];
  if (character >= 0xD800 && character <= 0xDFFF) character = 0xFFFD;  // shown so (a byte of a name)
  const auto known = others_.constFind(character);
  if (known != others_.constEnd()) return *known;
  const qint64 value = Sixtyfourths(metrics_.horizontalAdvance(QString::fromUcs4(&character, 1)));
  others_.insert(character, value);
  return value;
}

qint64 ListTextExtent::advances(QStringView text) {
  qint64 sum = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.unicode() < 128) {
      // A surrogate pair is one character with one advance, so its second half is skipped; a lone
      // half goes on to advance().
      sum += ascii_[c.unicode()];
    } else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      sum += advance(QChar::surrogateToUcs4(c, text[i + 1]));
      ++i;
    } else {
      sum += advance(c.unicode());
    }
  }
  return sum;
}

void ListRowDelegate::setExtent(int width, const QModelIndex& firstRow) {
  if (width == extent_) return;
  extent_ = width;
  // An empty list has no row to announce, but the width is already stored for later rows.
  if (firstRow.isValid()) emit sizeHintChanged(firstRow);
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int height = option.fontMetrics.height() + 2;
  (void)index;
  return QSize(extent_, height);
}

void ListRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->text = ShownPathText(option->text);
}

}  // namespace tessaly
