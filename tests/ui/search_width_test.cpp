// The measure of entry widths that lets the search size the file list without laying texts out.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QListWidget>
#include <QRandomGenerator>

#include "widgets/list_rows.h"
#include "ui/window_fixture.h"

namespace tessaly {
namespace {

// Random entry texts from the characters of file paths, with and without Chinese names.
QString RandomText(QRandomGenerator& random, const QString& characters) {
  QString text;
  const int length = 1 + int(random.bounded(70));
  for (int i = 0; i < length; ++i) text += characters[int(random.bounded(int(characters.size())))];
  return text;
}

// An entry's width is the sum of its characters' advances, however the text is split into a
// folder part and a name, and it stays within a few pixels of the laid-out text.
TEST(ListTextExtentTest, SumsTheCharactersAdvancesWhereverTheTextIsSplit) {
  test::WindowFixture w;
  const QFont font = w.main->listPane().lstFiles()->font();
  const QFontMetrics metrics(font);
  const QFontMetricsF exact(font);
  ListTextExtent extent(font);
  const QString ascii = QStringLiteral(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.,;' ()[]/WWWWmmmmiiii");
  const QString mixed = ascii + QStringLiteral("图片文件夹照片") + QString::fromUcs4(U"😀", 1);
  QRandomGenerator random(2024);
  for (int i = 0; i < 3000; ++i) {
    const QString text = RandomText(random, i % 3 == 0 ? mixed : ascii);
    qreal sum = 0;
    for (qsizetype k = 0; k < text.size(); ++k) {
      const bool pair = text[k].isHighSurrogate() && k + 1 < text.size();
      sum += exact.horizontalAdvance(text.mid(k, pair ? 2 : 1));
      k += pair;
    }
    const int width = extent.width(text);
    ASSERT_NEAR(width, sum, 1.0) << text.toStdString();
    const qsizetype cut = qsizetype(random.bounded(int(text.size()) + 1));
    EXPECT_EQ(ListTextExtent::Pixels(extent.advances(QStringView(text).left(cut)) +
                                     extent.advances(QStringView(text).mid(cut))),
              width);
    EXPECT_NEAR(width, metrics.horizontalAdvance(text), 6) << text.toStdString();
  }
}

}  // namespace
}  // namespace tessaly
