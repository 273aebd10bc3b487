// The file list's own operations: selection, adding through the open dialog, removing entries,
// and deleting files from the disk.
#include <QListWidget>
#include <QPushButton>
#include <QLabel>
#include <sys/stat.h>
#include <unistd.h>

#include "app/ui/prompts.h"
#include "app/ui/tbmain.h"

namespace tessaly {

void TfrmMain::btnSelAllClick() {
  flushFoundEntries();  // a search running underneath has its entries in the list first
  for (int i = 0; i < lstFiles->count(); ++i) lstFiles->item(i)->setSelected(true);
}

void TfrmMain::btnDeSelAllClick() {
  flushFoundEntries();  // a search running underneath has its entries in the list first
  for (int i = 0; i < lstFiles->count(); ++i) lstFiles->item(i)->setSelected(false);
}

void TfrmMain::btnInverseClick() {
  flushFoundEntries();  // a search running underneath has its entries in the list first
  for (int i = 0; i < lstFiles->count(); ++i) {
    QListWidgetItem* item = lstFiles->item(i);
    item->setSelected(!item->isSelected());
  }
}

void TfrmMain::btnAddClick() {
  flushFoundEntries();  // a search running underneath has its entries in the list first
  const QString filter = msg("所有图片 (*.jpg;*.png;*.bmp)") + QStringLiteral(";;") +
                         msg("JPEG Image File (*.jpg)") + QStringLiteral(";;") +
                         msg("PNG Image File (*.png)") + QStringLiteral(";;") + msg("Bitmaps (*.bmp)");
  const QStringList files = prompts().openFiles(msg("请选择需要增加水印的文件 - 添加文件"), filter);
  // Added entries are not measured: the list's extent changes only with a search.
  lstFiles->addItems(files);
}

void TfrmMain::btnDelClick() {
  flushFoundEntries();  // a search running underneath has its entries in the list first
  if (lstFiles->selectedItems().isEmpty()) return;
  for (int i = lstFiles->count() - 1; i >= 0; --i) {
    if (lstFiles->item(i)->isSelected()) delete lstFiles->takeItem(i);
  }
  lblSrcCount->setText(QString::number(lstFiles->count()));
}

void TfrmMain::btnDelSelClick() { deleteFromDisk(true); }

void TfrmMain::btnAllDelClick() { deleteFromDisk(false); }

void TfrmMain::deleteFromDisk(bool selectedOnly) {
  flushFoundEntries();  // a search running underneath has its entries in the list first
  if (lstFiles->count() == 0) {
    prompts().message(msg("No picture files, please try again after searching!"));
    btnSearch->setFocus();
    return;
  }
  // Enter must not delete files for good: No is the default answer.
  if (!prompts().question(msg("This action will remove the file from the disk irrecoverably, are you sure?"),
                          Prompts::DefaultButton::No))
    return;
  // From the last entry to the first, so the positions not yet visited stay valid.
  int deleted = 0;
  for (int i = lstFiles->count() - 1; i >= 0; --i) {
    QListWidgetItem* item = lstFiles->item(i);
    if (selectedOnly && !item->isSelected()) continue;
    // A file that cannot be deleted keeps its entry, without a message. A read-only file (no
    // write permission for anyone) is one that cannot be deleted, also for the administrator.
    const std::string path = item->text().toStdString();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) continue;
    if (::unlink(path.c_str()) != 0) continue;
    delete lstFiles->takeItem(i);
    ++deleted;
    lblDeleteCount->setText(QString::number(deleted));
  }
}

}  // namespace tessaly
