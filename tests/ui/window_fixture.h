#pragma once
// A main window over a temporary program folder with scripted prompts, for the window tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <memory>
#include <filesystem>
#include <string>

#include "app/ui/tbmain.h"
#include "imaging/image_file.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly::test {

struct WindowFixture {
  WindowFixture() : main(std::make_unique<TfrmMain>(programDir.path(), &prompts)) {}
  ~WindowFixture() { main.reset(); }

  // Puts `entries` into the file list, the last one current, none selected.
  void SetList(const QStringList& entries) {
    main->listPane().lstFiles()->clear();
    main->listPane().lstFiles()->addItems(entries);
    if (!entries.isEmpty())
      main->listPane().lstFiles()->setCurrentRow(int(entries.size()) - 1,
                                                 QItemSelectionModel::NoUpdate);
  }
  QStringList ListTexts() const {
    QStringList texts;
    for (int i = 0; i < main->listPane().lstFiles()->count(); ++i)
      texts << main->listPane().lstFiles()->item(i)->text();
    return texts;
  }
  QList<int> SelectedRows() const {
    QList<int> rows;
    for (int i = 0; i < main->listPane().lstFiles()->count(); ++i)
      if (main->listPane().lstFiles()->item(i)->isSelected()) rows << i;
    return rows;
  }

  TempDir programDir;
  FakePrompts prompts;
  std::unique_ptr<TfrmMain> main;
};

// A tab's tests: the window over a temporary program folder, pictures written into a data folder
// and listed, results in data/out; the display zoom at 100 so previews are the files' own size.
class TabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(data.file("out"));
    main.outputRow().edtSaveDir()->setText(QString::fromStdString(data.file("out")));
    main.previewPane().edtDispZoom()->setText("100");
  }
  // Writes `picture` as data/`name` in the format its extension names, lists it and makes it the
  // current entry; returns its path.
  std::string AddPicture(const std::string& name, const Bitmap& picture) {
    const std::string path = data.file(name);
    SaveBitmapByExt(picture, LowerExt(name), path);
    main.listPane().lstFiles()->addItem(QString::fromStdString(path));
    main.listPane().lstFiles()->setCurrentRow(main.listPane().lstFiles()->count() - 1);
    return path;
  }

  TempDir program;
  TempDir data;
  FakePrompts prompts;
  TfrmMain main{program.path(), &prompts};
};

}  // namespace tessaly::test
