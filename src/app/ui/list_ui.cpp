// The file list's own operations: selection, adding through the open dialog, removing entries,
// and deleting files from the disk.
#include <QItemSelectionModel>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>
#include <QSignalBlocker>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "widgets/path_text.h"
#include "widgets/prompts.h"
#include "app/ui/tbmain.h"
#include "files/search.h"
#include "platform/numbers.h"

namespace tessaly {

namespace {

// Rows of the list as sorted, disjoint runs [first, last].
using RowRuns = std::vector<std::pair<int, int>>;

RowRuns SelectedRuns(const QItemSelectionModel& model) {
  RowRuns runs;
  for (const QItemSelectionRange& range : model.selection())
    if (range.isValid()) runs.emplace_back(range.top(), range.bottom());
  std::sort(runs.begin(), runs.end());
  RowRuns merged;
  for (const auto& run : runs) {
    if (!merged.empty() && run.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, run.second);
    else
      merged.push_back(run);
  }
  return merged;
}

// The rows 0 … count − 1 that `runs` leaves out.
RowRuns Complement(const RowRuns& runs, int count) {
  RowRuns gaps;
  int next = 0;
  for (const auto& run : runs) {
    if (run.first > next) gaps.emplace_back(next, run.first - 1);
    next = run.second + 1;
  }
  if (next < count) gaps.emplace_back(next, count - 1);
  return gaps;
}

QItemSelection ToSelection(const QAbstractItemModel& model, const RowRuns& runs) {
  QItemSelection selection;
  selection.reserve(qsizetype(runs.size()));
  for (const auto& run : runs)
    selection.append(QItemSelectionRange(model.index(run.first, 0), model.index(run.second, 0)));
  return selection;
}

// The rows a change announces: each run as it is, or for many runs the one run from the first
// row to the last. The list repaints what a change announces, and it takes about a microsecond per
// run to find it on the screen: 50 000 runs would take a tenth of a second for the few rows shown.
QItemSelection Announced(const QAbstractItemModel& model, const RowRuns& runs) {
  constexpr size_t kMostRunsAnnounced = 256;
  if (runs.size() <= kMostRunsAnnounced) return ToSelection(model, runs);
  return ToSelection(model, RowRuns{{runs.front().first, runs.back().second}});
}

// Makes `next` the list's whole selection in one change, announced once with the rows it
// `selected` and `deselected`. The selection model compares the old and the new selection run by
// run, which takes minutes for two selections of tens of thousands of runs (an inverted Ctrl-click
// selection); from an empty selection or to one it compares nothing, so the change is made
// through the empty selection with the model quiet, and announced here.
void ReplaceSelection(QListWidget& list, const RowRuns& next, const RowRuns& selected,
                      const RowRuns& deselected) {
  QItemSelectionModel& model = *list.selectionModel();
  const QAbstractItemModel& rows = *list.model();
  {
    const QSignalBlocker quiet(&model);
    model.clearSelection();
    if (!next.empty()) model.select(ToSelection(rows, next), QItemSelectionModel::Select);
  }
  if (!selected.empty() || !deselected.empty())
    emit model.selectionChanged(Announced(rows, selected), Announced(rows, deselected));
}

}  // namespace

void TfrmMain::btnSelAllClick() {
  flushFoundEntries();  // a search running underneath has its entries in the list first
  const RowRuns before = SelectedRuns(*listPane().lstFiles()->selectionModel());
  const int count = listPane().lstFiles()->count();
  ReplaceSelection(*listPane().lstFiles(), count > 0 ? RowRuns{{0, count - 1}} : RowRuns{},
                   Complement(before, count), {});
}

void TfrmMain::btnDeSelAllClick() {
  flushFoundEntries();  // a search running underneath has its entries in the list first
  const RowRuns before = SelectedRuns(*listPane().lstFiles()->selectionModel());
  ReplaceSelection(*listPane().lstFiles(), {}, {}, before);
}

void TfrmMain::btnInverseClick() {
  flushFoundEntries();  // a search running underneath has its entries in the list first
  const RowRuns before = SelectedRuns(*listPane().lstFiles()->selectionModel());
  const RowRuns after = Complement(before, listPane().lstFiles()->count());
  ReplaceSelection(*listPane().lstFiles(), after, after, before);
}

void TfrmMain::btnAddClick() {
  flushFoundEntries();  // a search running underneath has its entries in the list first
  const auto translate = [this](const char* text) { return msg(text); };
  const QString filter = AllPicturesFilter(translate) + QStringLiteral(";;") +
                         msg("JPEG Image File (*.jpg)") + QStringLiteral(";;") +
                         msg("PNG Image File (*.png)") + QStringLiteral(";;") + msg("Bitmaps (*.bmp)") +
                         QStringLiteral(";;") + MoreFormatFilters(translate);
  // Added entries are not measured: the list's extent changes only with a search.
  QStringList entries;
  for (const QString& file : prompts().openFiles(msg("请选择需要增加水印的文件 - 添加文件"), filter))
    for (const std::string& path : PathsShownAs(file)) entries << PathText(path);
  listPane().lstFiles()->addItems(entries);
}

void TfrmMain::btnDelClick() {
  flushFoundEntries();  // a search running underneath has its entries in the list first
  if (listPane().lstFiles()->selectedItems().isEmpty()) return;
  for (int i = listPane().lstFiles()->count() - 1; i >= 0; --i) {
    if (listPane().lstFiles()->item(i)->isSelected()) delete listPane().lstFiles()->takeItem(i);
  }
  statusPane().lblSrcCount()->setText(QString::number(listPane().lstFiles()->count()));
}

void TfrmMain::lstFilesKeyDown(int key) {
  if (key == Qt::Key_Delete) {
    btnDelClick();
  } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
             listPane().lstFiles()->currentItem()) {
    lstFilesDblClick();
  }
}

bool TfrmMain::canDropOnList(const QMimeData& data) const {
  if (!searchPane().btnSearch()->isEnabled() || !data.hasUrls())
    return false;  // not while a search goes on
  for (const QUrl& url : data.urls())
    if (url.isLocalFile()) return true;
  return false;
}

void TfrmMain::lstFilesDragDrop(const QStringList& paths) {
  flushFoundEntries();
  if (!searchPane().btnSearch()->isEnabled()) return;  // a search is filling the list
  // A file is listed when its name matches one of the file-type field's patterns (their last part,
  // should a pattern carry a folder), once, and not when the list holds it already.
  std::vector<std::string> patterns;
  for (const std::string& pattern :
       SplitPatterns(Trim(searchPane().edtFileType()->text().toStdString()))) {
    const size_t slash = pattern.find_last_of('/');
    const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (!name.empty()) patterns.push_back(name);
  }
  QSet<QString> listed;
  listed.reserve(listPane().lstFiles()->count());
  for (int i = 0; i < listPane().lstFiles()->count(); ++i)
    listed.insert(listPane().lstFiles()->item(i)->text());
  QStringList files;
  std::vector<std::string> folders;
  for (const QString& path : paths) {
    // The paths keep a name's bytes (PathText): the file is looked at through those bytes.
    const QString entry = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    const std::string bytes = PathBytes(entry);
    struct stat st {};
    if (::stat(bytes.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(bytes);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    const std::string name = bytes.substr(bytes.find_last_of('/') + 1);
    const bool wanted = std::any_of(patterns.begin(), patterns.end(),
                                    [&](const std::string& p) { return WildcardMatch(p, name); });
    if (!wanted || listed.contains(entry)) continue;
    listed.insert(entry);
    files << entry;
  }
  // Added entries are not measured, as with the add button.
  listPane().lstFiles()->addItems(files);
  if (!folders.empty()) searchDroppedFolders(folders, listed);
  // "Files found" counts the list, dropped entries as well.
  statusPane().lblSrcCount()->setText(QString::number(listPane().lstFiles()->count()));
}

void TfrmMain::btnDelSelClick() { deleteFromDisk(true); }

void TfrmMain::btnAllDelClick() { deleteFromDisk(false); }

void TfrmMain::deleteFromDisk(bool selectedOnly) {
  flushFoundEntries();  // a search running underneath has its entries in the list first
  if (listPane().lstFiles()->count() == 0) {
    prompts().message(msg("No picture files, please try again after searching!"));
    searchPane().btnSearch()->setFocus();
    return;
  }
  // Enter must not delete files for good: No is the default answer.
  if (!prompts().question(msg("This action will remove the file from the disk irrecoverably, are you sure?"),
                          Prompts::DefaultButton::No))
    return;
  // From the last entry to the first, so the positions not yet visited stay valid.
  int deleted = 0;
  for (int i = listPane().lstFiles()->count() - 1; i >= 0; --i) {
    QListWidgetItem* item = listPane().lstFiles()->item(i);
    if (selectedOnly && !item->isSelected()) continue;
    // A file that cannot be deleted keeps its entry, without a message. A read-only file (no
    // write permission for anyone) is one that cannot be deleted, also for the administrator.
    const std::string path = PathBytes(item->text());
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) continue;
    if (::unlink(path.c_str()) != 0) continue;
    delete listPane().lstFiles()->takeItem(i);
    ++deleted;
    statusPane().lblDeleteCount()->setText(QString::number(deleted));
  }
}

}  // namespace tessaly
