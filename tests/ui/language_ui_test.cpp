// The window's texts through the message catalogs: start-up language, switching and back.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <cstdlib>
#include <filesystem>

#include "app/ini_file.h"
#include "app/language.h"
#include "app/ui/language_ui.h"
#include "app/ui/tbmain.h"
#include "dialogs/ui/rotaview.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Runs real windows and widget trees against message catalogs built on the spot, and checks which
// texts the controls show. MakeCatalog must run before the window is constructed, because the
// window picks its language and fills its language list from the program folder at start-up. The
// chosen language belongs to no window: UseLanguage sets it, and TranslateWidgetTree applies it to
// the widgets it is given. A test that loads a catalog therefore ends by switching to "none", in
// TearDown or in its own last lines, so the next test starts untranslated.
struct Entry {
  const char* msgid;
  const char* msgstr;
};

// Writes a text catalog and has msgfmt compile it to the binary default.mo beside it. The leading
// entry with an empty msgid is the catalog header; its charset tells gettext that the texts are
// UTF-8. Entries are pasted in unescaped, so they must hold no double quote or backslash, and the
// folder path no single quote.
void MakeCatalog(const std::string& programFolder, const std::string& code,
                 std::initializer_list<Entry> entries) {
  fs::path folder = fs::path(programFolder) / "locale" / code / "LC_MESSAGES";
  fs::create_directories(folder);
  std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  for (const Entry& e : entries) {
    po += std::string("\nmsgid \"") + e.msgid + "\"\nmsgstr \"" + e.msgstr + "\"\n";
  }
  test::WriteTextFile((folder / "default.po").string(), po);
  std::string command = "msgfmt -o '" + (folder / "default.mo").string() + "' '" +
                        (folder / "default.po").string() + "'";
  // Needs msgfmt on the PATH. A fatal assertion leaves only this helper, so the calling test still
  // runs on and fails at its own checks as well.
  ASSERT_EQ(std::system(command.c_str()), 0);
}

class LanguageWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window is authored in two languages: control captions in Chinese, title and messages in
    // English. Each catalog holds only the texts foreign to its language, and a text without an
    // entry is shown as it stands.
    MakeCatalog(dir_.path(), "en_us",
                {{"搜索文件", "File search"},
                 {"批量水印", "Watermark"},
                 {"搜索", "Search"},
                 {"修改时间", "Modified"},
                 {"可用分号(;)隔开多个目录", "Separate several folders with semicolons (;)"}});
    MakeCatalog(dir_.path(), "zh_cn",
                {{"Korvane images batch process", "Korvane 图片批量处理"},
                 {"Please choose a folder.", "请选择目录。"}});
  }
  // Runs before the members are destroyed, so the folder still exists here. No catalog is made for
  // "none", which leaves every lookup with its own msgid.
  void TearDown() override { UseLanguage(dir_.path(), "none"); }

  test::TempDir dir_;
  test::FakePrompts prompts_;
};

TEST_F(LanguageWindow, NewUserSeesTheEnglishWindow) {
  // The folder holds no settings yet, so en_us comes from the window's default and not from a
  // stored choice.
  TfrmMain main(dir_.path(), &prompts_);
  EXPECT_EQ(main.currentLanguage, "en_us");
  EXPECT_EQ(main.searchPane().grpFileSearch()->title(), "File search");
  EXPECT_EQ(main.pgcOperations->tabText(0), "Watermark");
  EXPECT_EQ(main.searchPane().btnSearch()->text(), "Search");
  EXPECT_EQ(main.searchPane().cbbDateType()->itemText(0), "Modified");
  EXPECT_EQ(main.searchPane().cbbDateType()->currentIndex(), 0);
  EXPECT_EQ(main.searchPane().edtFolder()->toolTip(),
            "Separate several folders with semicolons (;)");
  EXPECT_EQ(main.windowTitle(), "Korvane images batch process");
  EXPECT_TRUE(main.cbbLang->isEnabled());
  EXPECT_EQ(main.cbbLang->currentText(), "en_us");
  EXPECT_TRUE(prompts_.silent());
}

TEST_F(LanguageWindow, UpperCaseStoredCodeChoosesTheLowerCaseEntry) {
  // The spaces around the stored value are dropped but its case is kept in currentLanguage. The
  // list entry and the catalog folder are both "zh_cn", so finding them has to ignore case.
  test::WriteTextFile(dir_.file("tessaly.db"), "[Common]\nLanguage= ZH_CN \n");
  TfrmMain main(dir_.path(), &prompts_);
  EXPECT_EQ(main.currentLanguage, "ZH_CN");
  EXPECT_EQ(main.cbbLang->currentText(), "zh_cn");
  EXPECT_EQ(main.searchPane().grpFileSearch()->title(), "搜索文件");
  EXPECT_EQ(main.windowTitle(), "Korvane 图片批量处理");
  EXPECT_EQ(main.msg("Please choose a folder."), "请选择目录。");
}

TEST_F(LanguageWindow, SwitchingRetranslatesStoresTheCodeAndSwitchesBack) {
  TfrmMain main(dir_.path(), &prompts_);
  main.outputRow().edtSaveDir()->setText("/out");  // a user's text is never translated
  // The positions are looked up because the order of the list is not part of the test; indexOf
  // gives -1 for a missing language.
  int zh = main.languageList.indexOf("zh_cn");
  int en = main.languageList.indexOf("en_us");
  ASSERT_GE(zh, 0);
  ASSERT_GE(en, 0);

  ChangeLanguage(main, zh);
  EXPECT_EQ(main.searchPane().grpFileSearch()->title(), "搜索文件");
  EXPECT_EQ(main.pgcOperations->tabText(0), "批量水印");
  EXPECT_EQ(main.searchPane().cbbDateType()->itemText(0), "修改时间");
  EXPECT_EQ(main.windowTitle(), "Korvane 图片批量处理");
  EXPECT_EQ(main.cbbLang->currentIndex(), zh);
  // A switch must not add the languages to the box a second time.
  EXPECT_EQ(main.cbbLang->count(), main.languageList.size());
  EXPECT_EQ(ReadLanguage(dir_.path()), "zh_cn");

  // The way back needs the authored texts: the title now reads Chinese, which is no msgid in the
  // en_us catalog, so translating the shown text could not restore it.
  ChangeLanguage(main, en);
  EXPECT_EQ(main.searchPane().grpFileSearch()->title(), "File search");
  EXPECT_EQ(main.pgcOperations->tabText(0), "Watermark");
  EXPECT_EQ(main.windowTitle(), "Korvane images batch process");
  EXPECT_EQ(main.outputRow().edtSaveDir()->text(), "/out");
  EXPECT_EQ(ReadLanguage(dir_.path()), "en_us");
}

TEST_F(LanguageWindow, ChoosingInTheListSwitchesLikeTheHandler) {
  TfrmMain main(dir_.path(), &prompts_);
  int zh = main.languageList.indexOf("zh_cn");
  // Emitting activated leaves the box's current index alone, so the change seen below comes from
  // the connected handler.
  emit main.cbbLang->activated(zh);
  EXPECT_EQ(main.searchPane().grpFileSearch()->title(), "搜索文件");
  EXPECT_EQ(main.currentLanguage, "zh_cn");
}

TEST(LanguageWindowWithoutCatalogs, NoLocaleFolderShowsTheAuthoredTexts) {
  test::TempDir dir;
  test::FakePrompts prompts;
  TfrmMain main(dir.path(), &prompts);
  EXPECT_TRUE(main.languageList.isEmpty());
  EXPECT_EQ(main.cbbLang->count(), 0);
  EXPECT_FALSE(main.cbbLang->isEnabled());
  EXPECT_EQ(main.searchPane().grpFileSearch()->title(), "搜索文件");
  EXPECT_EQ(main.msg("Please choose a folder."), "Please choose a folder.");
  EXPECT_TRUE(prompts.silent());
}

TEST(TranslateWidgetTree, RemembersAuthoredTextsButTakesNewOnes) {
  test::TempDir dir;
  MakeCatalog(dir.path(), "en_us", {{"开始", "Start"}, {"停止", "Stop"}});
  UseLanguage(dir.path(), "en_us");
  QWidget root;
  auto* label = new QLabel("开始", &root);
  TranslateWidgetTree(root);
  EXPECT_EQ(label->text(), "Start");
  // The label now differs from the "Start" that translation put there, so this text has to replace
  // "开始" as the remembered one. The last step proves it: without a catalog the label returns to
  // "停止", not to "开始" or "Stop".
  label->setText("停止");  // a handler put another authored text in
  TranslateWidgetTree(root);
  EXPECT_EQ(label->text(), "Stop");
  UseLanguage(dir.path(), "none");
  TranslateWidgetTree(root);
  EXPECT_EQ(label->text(), "停止");
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

// The rotation chooser shows its texts as they stand in every language; the window around it is
// translated.
TEST(LanguageDialogs, RotationChooserIsNeverTranslated) {
  test::TempDir dir;
  // Both texts of the chooser have entries, so finding them unchanged cannot be due to a missing
  // translation.
  MakeCatalog(dir.path(), "en_us", {{"用鼠标双击确定旋转方式", "Double-click to choose"},
                                    {"图片旋转预览", "Rotation preview"}});
  test::FakePrompts prompts;
  TfrmMain main(dir.path(), &prompts);
  TfrmRotaView chooser(&main);
  chooser.show();
  // Lets the events caused by showing the dialog run first, so a translation triggered by them
  // would be noticed.
  QCoreApplication::processEvents();
  EXPECT_EQ(chooser.lblHint->text(), QString::fromUtf8("用鼠标双击确定旋转方式"));
  EXPECT_EQ(chooser.windowTitle(), QString::fromUtf8("图片旋转预览"));
  chooser.hide();
  UseLanguage(dir.path(), "none");
}

}  // namespace
}  // namespace tessaly
