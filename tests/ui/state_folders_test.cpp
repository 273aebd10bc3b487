// The window over separate state folders, as an installed program has them: the settings and the
// language choice in the configuration folder, the catalogs from the data folder, the search
// starting in the pictures folder, nothing written into the program folder; Qt's own texts follow
// the interface language.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/ini_file.h"
#include "app/language.h"
#include "app/program_folder.h"
#include "app/ui/language_ui.h"
#include "app/ui/tbmain.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(WindowStateFolders, EachFileIsKeptInItsOwnFolder) {
  test::TempDir root;
  StateFolders folders;
  for (auto [field, name] : {std::pair{&folders.program, "bin"}, {&folders.config, "config"},
                             {&folders.cache, "cache"}, {&folders.data, "data"},
                             {&folders.pictures, "pictures"}}) {
    *field = root.file(name);
    fs::create_directories(*field);
  }
  const fs::path catalog = fs::path(folders.data) / "locale" / "zh_cn" / "LC_MESSAGES";
  fs::create_directories(catalog);
  test::WriteTextFile((catalog / "default.po").string(),
                      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                      "msgid \"Korvane images batch process\"\nmsgstr \"Korvane 图片批量处理\"\n");
  ASSERT_EQ(std::system(("msgfmt -o '" + (catalog / "default.mo").string() + "' '" +
                         (catalog / "default.po").string() + "'")
                            .c_str()),
            0);
  WriteLanguage(folders.config, "zh_cn");

  test::FakePrompts prompts;
  auto main = std::make_unique<TfrmMain>(folders, &prompts);
  EXPECT_EQ(main->currentLanguage, "zh_cn");
  EXPECT_EQ(main->windowTitle(), "Korvane 图片批量处理");
  EXPECT_EQ(main->searchPane().edtFolder()->text().toStdString(), folders.pictures + "/");
  // Qt's own buttons in Chinese too, from the qtbase catalog installed with Qt.
  {
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("取消"));
  }
  main->searchPane().edtFolder()->setText("/somewhere/");
  // Back to no catalog, so the windows of later tests start in English, Qt's texts too.
  UseQtLanguage("en_us");
  UseLanguage(folders.data, "none");
  main.reset();

  const IniFile saved = IniFile::Load(folders.config + "/tessaly.dat");
  EXPECT_EQ(saved.ReadString("Common", "SearchFileFolder", ""), "/somewhere/");
  for (const std::string* empty : {&folders.program, &folders.pictures}) {
    EXPECT_EQ(fs::directory_iterator(*empty), fs::directory_iterator()) << *empty;
  }
  EXPECT_TRUE(prompts.silent());
}

}  // namespace
}  // namespace tessaly
