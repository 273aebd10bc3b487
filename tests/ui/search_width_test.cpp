// The bound that lets the search skip measuring entries that cannot widen the file list.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QListWidget>
#include <QRandomGenerator>

#include "app/ui/list_rows.h"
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

TEST(EntryWidthBoundTest, NeverBelowTheMeasuredWidthAndCloseAboveIt) {
  test::WindowFixture w;
  const QFont font = w.main->lstFiles->font();
  const QFontMetrics metrics(font);
  const EntryWidthBound bound(font);
  const QString ascii = QStringLiteral(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.,;' ()[]/WWWWmmmmiiii");
  const QString mixed = ascii + QStringLiteral("图片文件夹照片");
  QRandomGenerator random(2024);
  for (int i = 0; i < 3000; ++i) {
    const bool chinese = i % 3 == 0;
    const QString text = RandomText(random, chinese ? mixed : ascii);
    const int width = metrics.horizontalAdvance(text);
    // Whatever part of the text is summed first (the folder part of an entry), the text may be
    // wider than anything narrower than it is.
    const qsizetype cut = qsizetype(random.bounded(int(text.size()) + 1));
    const qint64 first = bound.advances(QStringView(text).left(cut));
    const QStringView rest = QStringView(text).mid(cut);
    ASSERT_TRUE(bound.mayBeWider(first, rest, width - 1)) << text.toStdString() << " " << width;
    // An ASCII text is not measured again once the widest entry is some pixels wider than it.
    if (!chinese) {
      EXPECT_FALSE(bound.mayBeWider(first, rest, width + 8)) << text.toStdString() << " " << width;
    }
  }
}

}  // namespace
}  // namespace tessaly
