// The file search of the left pane: folders and patterns from the fields, the filters, the busy
// state, stopping, the counters and the list's horizontal extent.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <sys/stat.h>

#include <limits>

#include "app/ui/status_line.h"
#include "widgets/guard.h"
#include "widgets/list_rows.h"
#include "widgets/path_text.h"
#include "widgets/prompts.h"
#include "app/ui/tbmain.h"
#include "files/search.h"
#include "imaging/image_file.h"
#include "platform/numbers.h"

namespace tessaly {
namespace {

int64_t DayOf(const QDate& date) { return DayNumber(date.year(), date.month(), date.day()); }

// The time stamp chosen in cbbDateType; typed text that is none of its items means last write.
DateKind ChosenDateKind(const QComboBox* box) {
  const int index = box->findText(box->currentText(), Qt::MatchExactly);
  if (index == 1) return DateKind::creation;
  if (index == 2) return DateKind::lastAccess;
  return DateKind::lastWrite;
}

// Restores the idle state of the search however it ends.
class SearchBusyState {
 public:
  explicit SearchBusyState(TfrmMain& main) : main_(main) {
    main_.searchPane().btnSearch()->setEnabled(false);
    main_.searchPane().btnStopSearch()->setEnabled(true);
    main_.stopSearch = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~SearchBusyState() {
    QApplication::restoreOverrideCursor();
    main_.searchPane().btnSearch()->setEnabled(true);
    main_.searchPane().btnStopSearch()->setEnabled(false);
  }

 private:
  TfrmMain& main_;
};

}  // namespace

void TfrmMain::btnOpenClick() {
  // The browser opens in the first folder of the field that exists.
  QString start;
  if (const auto folders =
          SplitFolderList(Trim(PathBytes(searchPane().edtFolder()->text())), ";")) {
    for (const std::string& folder : *folders) {
      struct stat st {};
      if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        start = PathText(folder);
        break;
      }
    }
  }
  const QString folder =
      prompts().chooseFolder(msg("Please select the search directory"), BrowseStartFolder(start));
  if (!folder.isEmpty()) searchPane().edtFolder()->setText(folder);
}

void TfrmMain::btnStopSearchClick() { stopSearch = true; }

void TfrmMain::chkFileSizeClick() {
  const bool on = searchPane().chkFileSize()->isChecked();
  searchPane().edtMin()->setEnabled(on);
  searchPane().edtMax()->setEnabled(on);
}

void TfrmMain::chkFileDateClick() {
  const bool on = searchPane().chkFileDate()->isChecked();
  searchPane().dtpMin()->setEnabled(on);
  searchPane().dtpMax()->setEnabled(on);
  searchPane().cbbDateType()->setEnabled(on);
}

std::string TfrmMain::searchPatternsText() {
  const std::string types = Trim(searchPane().edtFileType()->text().toStdString());
  if (types.empty()) {
    prompts().message(msg("File type can not be empty, please set up and try again!"));
    searchPane().edtFileType()->setFocus();
  }
  return types;
}

void TfrmMain::btnSearchClick() {
  const std::string types = searchPatternsText();
  if (types.empty()) return;
  SearchBusyState busy(*this);
  textExtent_ = std::make_unique<ListTextExtent>(listPane().lstFiles()->font());
  listExtent = listPane().lstFiles()->width();
  setListHorizontalExtent(400);
  const auto folders = SplitFolderList(Trim(PathBytes(searchPane().edtFolder()->text())), ";");
  listPane().lstFiles()->clear();
  clearPreview();  // the old list's picture is gone with it
  if (!folders || folders->empty()) {
    // Nothing to search in: said like the empty pattern field, then back to idle.
    prompts().message(msg("Search directory can not be empty, please set up and try again!"));
    searchPane().edtFolder()->setFocus();
  } else {
    searchFolders(*folders, SplitPatterns(types));
  }
  statusPane().lblSrcCount()->setText(QString::number(listPane().lstFiles()->count()));
  statusPane().lblChangeCount()->setText(QStringLiteral("0"));
  statusPane().lblDeleteCount()->setText(QStringLiteral("0"));
}

void TfrmMain::searchFolders(const std::vector<std::string>& folders,
                             const std::vector<std::string>& patterns) {
  const int status = statusLine_->beginSearch();
  const auto endStatus = qScopeGuard([this, status] { statusLine_->end(status); });
  foldersSeen_ = 0;
  flushClock_.start();
  lastFlushMs_ = 0;
  lastPumpNs_ = -kPumpIntervalNs;
  pendingEntries_.clear();
  // With several patterns every folder is read once and matched against each of them.
  listingCache_.reset();
  if (patterns.size() > 1) listingCache_ = std::make_unique<ListingCache>();
  searchStatus_ = status;
  try {
    for (const std::string& pattern : patterns) {
      currentPattern = pattern;
      for (const std::string& folder : folders) {
        if (stopSearch) break;
        currentFolder = folder;
        searchCurrentFolder();
      }
    }
  } catch (...) {
    listingCache_.reset();
    flushFoundEntries();  // what was found before the error stays listed
    throw;
  }
  listingCache_.reset();
  flushFoundEntries();
}

void TfrmMain::searchDroppedFolders(const std::vector<std::string>& folders, QSet<QString>& listed) {
  const std::string types = searchPatternsText();
  if (types.empty()) return;
  SearchBusyState busy(*this);
  if (!textExtent_) textExtent_ = std::make_unique<ListTextExtent>(listPane().lstFiles()->font());
  skipEntries_ = &listed;
  const auto forget = qScopeGuard([this] { skipEntries_ = nullptr; });
  searchFolders(folders, SplitPatterns(types));
  statusPane().lblSrcCount()->setText(QString::number(listPane().lstFiles()->count()));
}

void TfrmMain::searchCurrentFolder() {
  // The filter fields are read whether or not their filters are on, so a bad number always shows.
  SearchFilters filters;
  filters.dateKind = ChosenDateKind(searchPane().cbbDateType());
  filters.minSize = SizeLimitFromText(searchPane().edtMin()->text().toStdString());
  filters.maxSize = SizeLimitFromText(searchPane().edtMax()->text().toStdString());
  filters.minDay = DayOf(searchPane().dtpMin()->date());
  filters.maxDay = DayOf(searchPane().dtpMax()->date());
  filters.bySize = searchPane().chkFileSize()->isChecked();
  filters.byDate = searchPane().chkFileDate()->isChecked();
  if (currentPattern.empty()) return;

  // The stop flag is looked at for every entry. The message queue runs at the search's first
  // entry and then whenever a millisecond has passed, so a click reaches the search as soon as with
  // a run per entry. While entries come fast (a quarter of that millisecond or less since the
  // clock was last read) the clock is read only at every 16th entry; on a slow file system it is
  // read at every entry, so the queue never waits for more than a few milliseconds.
  int entriesToClockRead = 0;
  qint64 lastClockReadNs = std::numeric_limits<qint64>::min() / 2;
  const auto onEntry = [this, &entriesToClockRead, &lastClockReadNs] {
    if (stopSearch) return false;
    if (entriesToClockRead-- > 0) return true;
    const qint64 now = flushClock_.nsecsElapsed();
    entriesToClockRead = now - lastClockReadNs < kPumpIntervalNs / 4 ? kEntriesPerClockRead - 1 : 0;
    lastClockReadNs = now;
    if (now - lastPumpNs_ >= kPumpIntervalNs) {
      lastPumpNs_ = now;
      if (now / 1000000 - lastFlushMs_ >= kFlushIntervalMs) flushFoundEntries();
      statusLine_->searchProgress(searchStatus_, foldersSeen_,
                                  listPane().lstFiles()->count() + pendingEntries_.size());
      QCoreApplication::processEvents();
    }
    return true;
  };
  // The entries of one SearchFolder call all start with the same folder part: where the name
  // begins and the folder part's advances for its width are found at its first entry.
  qsizetype nameStart = -1;
  qint64 prefixAdvances = 0;
  const auto add = [&](const std::string& found) {
    const QString entry = PathText(found);
    if (nameStart < 0) {
      nameStart = entry.size();
      while (nameStart > 0 && entry[nameStart - 1] != u'/') --nameStart;
      prefixAdvances = textExtent_->advances(QStringView(entry).left(nameStart));
    }
    addFoundEntry(entry, nameStart, prefixAdvances);
  };
  // Depth first: a folder's own files, then each sub-folder's tree in listing order.
  const bool descend = searchPane().chkSub()->isChecked();
  std::function<void(const std::string&)> searchTree = [&](const std::string& subFolder) {
    nameStart = -1;
    SearchFolder(currentFolder, subFolder, currentPattern, filters, onEntry, add, listingCache_.get());
    ++foldersSeen_;
    // Entries still waiting for the list count as listed: they reach it with the next batch, so a
    // folder boundary costs no extra insertion, layout and repaint of the list.
    const qsizetype found = listPane().lstFiles()->count() + pendingEntries_.size();
    statusPane().lblSrcCount()->setText(QString::number(found));
    statusLine_->searchProgress(searchStatus_, foldersSeen_, found);
    if (!descend) return;
    for (const std::string& child : ListSubFolders(currentFolder, subFolder, listingCache_.get())) {
      if (stopSearch) return;
      searchTree(child);
    }
  };
  searchTree(std::string());
}

void TfrmMain::addFoundEntry(const QString& entry, qsizetype nameStart, qint64 prefixAdvances) {
  if (skipEntries_) {
    // A dropped folder adds each file once, and none the list already holds.
    if (skipEntries_->contains(entry)) return;
    skipEntries_->insert(entry);
  }
  pendingEntries_.append(entry);
  // Every entry is measured: the folder part's advances once per folder, the name's here.
  const int width =
      ListTextExtent::Pixels(prefixAdvances + textExtent_->advances(QStringView(entry).mid(nameStart)));
  if (width > listExtent) {
    listExtent = width;
    setListHorizontalExtent(width);
  }
}

void TfrmMain::flushFoundEntries() {
  if (flushClock_.isValid()) lastFlushMs_ = flushClock_.elapsed();
  if (pendingEntries_.isEmpty()) return;
  listPane().lstFiles()->addItems(pendingEntries_);
  pendingEntries_.clear();
}

void TfrmMain::setListHorizontalExtent(int width) {
  listPane().rows()->setExtent(width, listPane().lstFiles()->model()->index(0, 0));
}

void TfrmMain::btnFileTypeChoose(const QString& patterns) {
  searchPane().edtFileType()->setText(QString::fromStdString(
      AddPatterns(searchPane().edtFileType()->text().toStdString(), patterns.toStdString())));
}

void TfrmMain::fillFileTypeMenu(QMenu& menu) {
  menu.clear();
  auto add = [&](const QString& text, const std::string& patterns) {
    const QString list = QString::fromStdString(patterns);
    menu.addAction(text + QStringLiteral(" (") + list + QStringLiteral(")"), this,
                   [this, list] { Guarded(*this, [&] { btnFileTypeChoose(list); }); });
  };
  add(msg("所有图片"), PicturePatterns());
  menu.addSeparator();
  static const struct {
    const char* name;
    const char* extension;
  } kFormats[] = {{"JPEG", ".jpg"}, {"PNG", ".png"},   {"BMP", ".bmp"},       {"WebP", ".webp"},
                  {"TIFF", ".tif"}, {"GIF", ".gif"},   {"HEIC / AVIF", ".heic"}};
  for (const auto& format : kFormats) add(QString::fromUtf8(format.name), PicturePatterns(format.extension));
}

}  // namespace tessaly
