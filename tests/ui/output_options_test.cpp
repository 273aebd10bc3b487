// The "Output options…" button beside the output folder: its dialog changes the options every
// later run follows, the settings file keeps them in their own section, and a new user reads the
// dialog in English.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <filesystem>

#include "app/ini_file.h"
#include "app/language.h"
#include "app/ui/output_options_ui.h"
#include "app/ui/tbmain.h"
#include "imaging/image_file.h"
#include "operations/ui/rotate_tab.h"
#include "support/photo_tags.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(OutputOptionsDialogTest, OkKeepsTheChoicesForRunsAndTheSettingsFile) {
  test::TempDir dir;
  test::WriteTextFile(dir.file("tessaly.dat"), "[Common]\nJpegQuality=40\n");
  {
    // The window is destroyed at the end of this block, so the file is read below as a finished
    // session leaves it. prompts is declared first because the window is given a pointer to it and
    // has to go before it.
    test::FakePrompts prompts;
    TfrmMain main(dir.path(), &prompts);
    ASSERT_TRUE(main.outputRow().btnOutputOptions());
    // The script stands in for the user: it is handed the dialog when shown, and its return value
    // is the dialog's result. Scripts are used in the order they are pushed, one per showing.
    prompts.dialogScripts.push_back([](QDialog& shown) {
      auto& dialog = dynamic_cast<OutputOptionsDialog&>(shown);
      EXPECT_TRUE(dialog.chkUprightOnLoad->isChecked());
      EXPECT_TRUE(dialog.chkKeepPhotoData->isChecked());
      // The 40 under Common does not reach this field: the output quality has its own key,
      // WriteJpegQuality under Output, and starts at 90 while that key is missing.
      EXPECT_EQ(dialog.edtJpegQuality->value(), 90);
      dialog.chkKeepPhotoData->setChecked(false);
      dialog.chkLosslessTurns->setChecked(true);
      // Index 2 is read back below as NameClash::kNumber and stored as NameClash=2; likewise
      // format index 3 gives kWebp and OutputFormat=3. Reordering either list would change what
      // saved files mean.
      dialog.cbbNameClash->setCurrentIndex(2);
      dialog.edtJpegQuality->setValue(70);
      EXPECT_EQ(dialog.cbbOutputFormat->currentIndex(), 0);  // the source's own format
      EXPECT_EQ(dialog.cbbOutputFormat->count(), 5);
      dialog.cbbOutputFormat->setCurrentIndex(3);
      dialog.chkShrinkOnLoad->setChecked(true);
      return int(QDialog::Accepted);
    });
    main.outputRow().btnOutputOptions()->click();
    EXPECT_EQ(prompts.dialogsShown, 1);
    const OutputOptions now = main.outputOptions();
    EXPECT_FALSE(now.keepPhotoData);
    EXPECT_TRUE(now.losslessJpegTurns);
    EXPECT_EQ(now.nameClash, NameClash::kNumber);
    EXPECT_EQ(now.jpegQuality, 70);
    EXPECT_EQ(now.outputFormat, OutputFormat::kWebp);
    EXPECT_TRUE(now.shrinkOnLoad);

    // Cancel changes nothing.
    prompts.dialogScripts.push_back([](QDialog& shown) {
      dynamic_cast<OutputOptionsDialog&>(shown).chkKeepFileDates->setChecked(true);
      return int(QDialog::Rejected);
    });
    main.outputRow().btnOutputOptions()->click();
    EXPECT_FALSE(main.outputOptions().keepFileDates);
  }
  const IniFile saved = IniFile::Load(dir.file("tessaly.dat"));
  EXPECT_EQ(saved.ReadString("Common", "JpegQuality", ""), "40");
  // The fallback of -1 tells a missing key from a stored 0.
  EXPECT_EQ(saved.ReadInteger("Output", "KeepPhotoData", -1), 0);
  EXPECT_EQ(saved.ReadInteger("Output", "NameClash", -1), 2);
  EXPECT_EQ(saved.ReadInteger("Output", "WriteJpegQuality", -1), 70);
  EXPECT_EQ(saved.ReadInteger("Output", "OutputFormat", -1), 3);
  EXPECT_EQ(saved.ReadInteger("Output", "ShrinkOnLoad", -1), 1);

  // A window started later has the same options, and shows them.
  test::FakePrompts prompts;
  TfrmMain again(dir.path(), &prompts);
  EXPECT_TRUE(again.outputOptions().losslessJpegTurns);
  prompts.dialogScripts.push_back([](QDialog& shown) {
    auto& dialog = dynamic_cast<OutputOptionsDialog&>(shown);
    EXPECT_FALSE(dialog.chkKeepPhotoData->isChecked());
    EXPECT_EQ(dialog.cbbNameClash->currentIndex(), 2);
    EXPECT_EQ(dialog.cbbOutputFormat->currentIndex(), 3);
    return int(QDialog::Rejected);
  });
  again.outputRow().btnOutputOptions()->click();
}

TEST(OutputOptionsDialogTest, TheNameTemplateAndTheTreeNameTheWindowsOutputs) {
  test::TempDir dir;
  test::TempDir data;
  test::FakePrompts prompts;
  TfrmMain main(dir.path(), &prompts);
  // A template that leads out of the output folder is named, and the dialog comes back with the
  // choices as made.
  prompts.dialogScripts.push_back([](QDialog& shown) {
    auto& dialog = dynamic_cast<OutputOptionsDialog&>(shown);
    EXPECT_TRUE(dialog.edtNameTemplate->text().isEmpty());
    EXPECT_FALSE(dialog.chkKeepFolderTree->isChecked());
    dialog.edtNameTemplate->setText("../{name}");
    dialog.chkKeepFolderTree->setChecked(true);
    return int(QDialog::Accepted);
  });
  // The single click below uses up both scripts, since the refused template brings on this second
  // showing.
  prompts.dialogScripts.push_back([](QDialog& shown) {
    auto& dialog = dynamic_cast<OutputOptionsDialog&>(shown);
    EXPECT_EQ(dialog.edtNameTemplate->text(), "../{name}");
    EXPECT_TRUE(dialog.chkKeepFolderTree->isChecked());
    dialog.edtNameTemplate->setText("{name}_{width}");
    return int(QDialog::Accepted);
  });
  main.outputRow().btnOutputOptions()->click();
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].contains("leads out of the output folder")) << prompts.errors[0].toStdString();
  EXPECT_EQ(main.outputOptions().nameTemplate, "{name}_{width}");
  EXPECT_TRUE(main.outputOptions().keepFolderTree);

  // Equal names in two folders under the search folder each keep their folder.
  fs::create_directories(data.file("in/a"));
  fs::create_directories(data.file("in/b"));
  fs::create_directory(data.file("out"));
  // The widths differ, 3 and 5, but both heights are 2. The turn below makes the pictures 2 × 3
  // and 2 × 5, so {width} is 2 for both: it is the finished picture's width. Both outputs are then
  // named p_2.bmp and would clash in one folder.
  SaveBitmapByExt(test::MakePattern(3, 2), ".bmp", data.file("in/a/p.bmp"));
  SaveBitmapByExt(test::MakePattern(5, 2), ".bmp", data.file("in/b/p.bmp"));
  // The kept tree is relative to this search folder: in/a/p.bmp keeps a/ and ends up as
  // out/a/p_2.bmp.
  main.searchPane().edtFolder()->setText(QString::fromStdString(data.file("in")));
  main.outputRow().edtSaveDir()->setText(QString::fromStdString(data.file("out")));
  main.listPane().lstFiles()->addItem(QString::fromStdString(data.file("in/a/p.bmp")));
  main.listPane().lstFiles()->addItem(QString::fromStdString(data.file("in/b/p.bmp")));
  auto* tab = main.findChild<RotateTab*>("RotateTab");
  ASSERT_TRUE(tab);
  tab->cbbRota->setCurrentIndex(1);  // a quarter turn clockwise
  // The template error from the dialog is still recorded and would fail the check after the run.
  prompts.errors.clear();
  tab->btnRotaGo->click();
  EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
  EXPECT_TRUE(fs::is_regular_file(data.file("out/a/p_2.bmp")));
  EXPECT_TRUE(fs::is_regular_file(data.file("out/b/p_2.bmp")));
}

TEST(OutputOptionsDialogTest, AWindowOfDefaultsLeavesTheSettingsFileWithoutTheSection) {
  test::TempDir dir;
  {
    // Opening and closing a window with nothing changed must not write the section, so the file is
    // read after this block has destroyed the window.
    test::FakePrompts prompts;
    TfrmMain main(dir.path(), &prompts);
  }
  EXPECT_FALSE(IniFile::Load(dir.file("tessaly.dat")).HasKeys("Output"));
}

TEST(OutputOptionsDialogTest, ANewUserReadsTheDialogInEnglish) {
  test::TempDir dir;
  // The program folder is a fresh temporary one, so the built catalogs are copied in for the
  // window to find. It holds no settings file, which is what makes this a new user.
  fs::copy(fs::path(TESSALY_BINARY_DIR) / "locale", fs::path(dir.path()) / "locale",
           fs::copy_options::recursive);
  test::FakePrompts prompts;
  TfrmMain main(dir.path(), &prompts);
  ASSERT_EQ(main.currentLanguage, "en_us");
  EXPECT_EQ(main.outputRow().btnOutputOptions()->text(), QString::fromUtf8("Output options…"));
  // Covers the CJK ideographs and the full-width forms, so a leftover full-width colon counts as
  // Chinese too. The ellipsis in the button's text is in neither range.
  static const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}\\x{ff01}-\\x{ff5e}]"));
  QStringList chinese;
  prompts.dialogScripts.push_back([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Output options");
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
      QStringList texts;
      if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
      // QAbstractButton takes in check boxes as well as push buttons, and a combo box is searched
      // through its whole list, not just the shown item.
      if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
      if (auto* combo = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
      }
      for (const QString& t : texts) {
        if (han.match(t).hasMatch()) chinese << w->objectName() + ": " + t;
      }
    }
    return int(QDialog::Rejected);
  });
  main.outputRow().btnOutputOptions()->click();
  EXPECT_TRUE(chinese.isEmpty()) << chinese.join("\n").toStdString();
  // The language is global to the process, so it is put back for the tests that run later.
  UseLanguage(dir.path(), "none");
}

}  // namespace
}  // namespace tessaly
