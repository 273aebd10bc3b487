#pragma once
// A main window over a temporary program folder with scripted prompts, for the window tests.
#include <QApplication>
#include <QListWidget>
#include <memory>
#include <string>

#include "app/ui/tbmain.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly::test {

struct WindowFixture {
  WindowFixture() : main(std::make_unique<TfrmMain>(programDir.path(), &prompts)) {}
  ~WindowFixture() { main.reset(); }

  // Puts `entries` into the file list, the last one current, none selected.
  void SetList(const QStringList& entries) {
    main->lstFiles->clear();
    main->lstFiles->addItems(entries);
    if (!entries.isEmpty()) main->lstFiles->setCurrentRow(int(entries.size()) - 1, QItemSelectionModel::NoUpdate);
  }
  QStringList ListTexts() const {
    QStringList texts;
    for (int i = 0; i < main->lstFiles->count(); ++i) texts << main->lstFiles->item(i)->text();
    return texts;
  }
  QList<int> SelectedRows() const {
    QList<int> rows;
    for (int i = 0; i < main->lstFiles->count(); ++i)
      if (main->lstFiles->item(i)->isSelected()) rows << i;
    return rows;
  }

  TempDir programDir;
  FakePrompts prompts;
  std::unique_ptr<TfrmMain> main;
};

}  // namespace tessaly::test
