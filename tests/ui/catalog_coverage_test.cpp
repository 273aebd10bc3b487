// The shipped catalogs: a new user (English) sees no Chinese text in the window, and the Chinese
// catalog turns the messages into Chinese.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <filesystem>

#include "app/language.h"
#include "app/ui/tbmain.h"
#include "dialogs/ui/preview.h"
#include "operations/ui/watermark_tab.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// A program folder holding the catalogs the build compiled.
void CopyBuiltCatalogs(const std::string& programFolder) {
  // The recursive option is what brings along the files in the folders below locale; without it
  // only those directly inside would be copied. The tests call this before they build the window,
  // so the catalogs are in place when it picks its language.
  fs::copy(fs::path(TESSALY_BINARY_DIR) / "locale", fs::path(programFolder) / "locale",
           fs::copy_options::recursive);
}

// True as soon as one character falls in U+4E00 to U+9FFF or among the full-width forms U+FF01 to
// U+FF5E. So a label left with only a full-width colon (U+FF1A) still counts, while a lone
// ideographic full stop (U+3002) does not. The pattern is static, so it is compiled once for all
// calls.
bool HasChinese(const QString& text) {
  static const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}\\x{ff01}-\\x{ff5e}]"));
  return han.match(text).hasMatch();
}

// Every visible text of the window that is still Chinese, named by its control.
QStringList ChineseTexts(TfrmMain& main) {
  QStringList found;
  // An entry reads like "grpFileSearch.title: text", so a failing test names the control to
  // translate.
  auto check = [&](QObject* object, const QString& what, const QString& text) {
    if (HasChinese(text)) found << object->objectName() + "." + what + ": " + text;
  };
  // findChildren returns descendants only, so the window's own title needs this separate check.
  check(&main, "windowTitle", main.windowTitle());
  for (QWidget* widget : main.findChildren<QWidget*>()) {
    check(widget, "toolTip", widget->toolTip());
    if (auto* label = qobject_cast<QLabel*>(widget)) check(widget, "text", label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) check(widget, "text", button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) check(widget, "title", group->title());
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) check(widget, "text", edit->text());
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      // Goes through all items, not just the current one, since the others appear once the list
      // drops down.
      for (int i = 0; i < combo->count(); ++i) check(widget, "item", combo->itemText(i));
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
      for (int i = 0; i < tabs->count(); ++i) check(widget, "tab", tabs->tabText(i));
    }
  }
  return found;
}

TEST(ShippedCatalogs, ANewUserSeesAnEnglishWindow) {
  test::TempDir dir;
  CopyBuiltCatalogs(dir.path());
  test::FakePrompts prompts;
  TfrmMain main(dir.path(), &prompts);
  // The folder holds catalogs but no settings file, which is what makes this a new user.
  ASSERT_EQ(main.currentLanguage, "en_us");
  QStringList chinese = ChineseTexts(main);
  EXPECT_TRUE(chinese.isEmpty()) << chinese.join("\n").toStdString();
  EXPECT_EQ(main.searchPane().grpFileSearch()->title(), "File search");
  UseLanguage(dir.path(), "none");
}

TEST(ShippedCatalogs, TheCropDialogIsEnglishWhenShown) {
  test::TempDir dir;
  CopyBuiltCatalogs(dir.path());
  test::FakePrompts prompts;
  TfrmMain main(dir.path(), &prompts);
  // Declared after its parent so that it is destroyed first and leaves the parent's child list. In
  // the other order the window would try to delete an object on the stack.
  TfrmPre crop(&main);
  crop.show();
  QStringList chinese;
  if (HasChinese(crop.windowTitle())) chinese << crop.windowTitle();
  for (QLabel* label : crop.findChildren<QLabel*>()) {
    if (HasChinese(label->text())) chinese << label->objectName() + ": " + label->text();
  }
  EXPECT_TRUE(chinese.isEmpty()) << chinese.join("\n").toStdString();
  crop.hide();
  EXPECT_EQ(crop.windowTitle(), "Crop preview");
  UseLanguage(dir.path(), "none");
}

TEST(ShippedCatalogs, TheOpenPictureFilterIsEnglish) {
  test::TempDir dir;
  CopyBuiltCatalogs(dir.path());
  test::FakePrompts prompts;
  TfrmMain main(dir.path(), &prompts);
  // The closing ";;" ends the first filter entry, so an extension added after *.avif fails here
  // too.
  EXPECT_TRUE(PictureFileFilter(main).startsWith("All pictures (*.jpg;*.jpeg;*.png;*.bmp;*.webp;*.tif;*.tiff;*.gif;*.heic;*.heif;*.avif);;"))
      << PictureFileFilter(main).toStdString();
  UseLanguage(dir.path(), "none");
}

TEST(ShippedCatalogs, TheChineseCatalogTranslatesMessages) {
  test::TempDir dir;
  CopyBuiltCatalogs(dir.path());
  // Has to be written before the window is built, as the messages and titles are checked straight
  // after construction.
  test::WriteTextFile(dir.file("tessaly.db"), "[Common]\nLanguage=zh_cn\n");
  test::FakePrompts prompts;
  TfrmMain main(dir.path(), &prompts);
  EXPECT_EQ(main.msg("No picture files, please try again after searching!"),
            "没有图片文件，请搜索后再试！");
  EXPECT_EQ(main.searchPane().grpFileSearch()->title(), "搜索文件");
  UseLanguage(dir.path(), "none");
}

TEST(ShippedCatalogs, TheUndrawableTextMessageIsTranslatedWithItsCharacters) {
  test::TempDir dir;
  CopyBuiltCatalogs(dir.path());
  test::WriteTextFile(dir.file("tessaly.db"), "[Common]\nLanguage=zh_cn\n");
  test::FakePrompts prompts;
  TfrmMain main(dir.path(), &prompts);
  auto* tab = main.findChild<WatermarkTab*>();
  ASSERT_NE(tab, nullptr);
  // U+0378 is an unassigned code point, so fonts have no glyph for it. The rest of the text can be
  // drawn, and the message must list that one character alone.
  tab->edtWaterText->setText(QString::fromUtf8("Studio \u0378"));
  tab->btnPre->click();
  EXPECT_EQ(prompts.messages,
            QStringList{QString::fromUtf8("已安装的字体都无法绘制水印文字中的这些字符：U+0378")});
  UseLanguage(dir.path(), "none");
}

}  // namespace
}  // namespace tessaly
