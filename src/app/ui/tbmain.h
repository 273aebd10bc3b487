#pragma once
// The main window: the file search and file list on the left, the operation tabs, the information
// panel, the preview and the tips line on the right, and the state every operation shares.
#include <QElapsedTimer>
#include <QFont>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/program_folder.h"
#include "app/ui/list_pane.h"
#include "app/ui/output_row.h"
#include "app/ui/preview_pane.h"
#include "app/ui/search_pane.h"
#include "app/ui/status_pane.h"
#include "operations/ui/tab_host.h"
#include "platform/bitmap.h"
#include "platform/color.h"
#include "widgets/prompts.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QMimeData;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QTimer;
class QMenu;
class QToolButton;

namespace tessaly {

class ImageView;
class ListTextExtent;
class ListRowDelegate;
class ListingCache;
class Prompts;
class ResultPreview;
class StatusLine;
class WindowDecoder;
class UpDown;

class TfrmMain : public QMainWindow, public TabHost {
  Q_OBJECT
 public:
  // Builds the window keeping its settings, catalogs, tips and temporary files in `folders` (a
  // plain folder holds them all) and runs FormCreate. `prompts` = nullptr uses the real Qt
  // dialogs; tests pass a scripted fake (not owned).
  explicit TfrmMain(const StateFolders& folders, Prompts* prompts = nullptr);
  // Runs FormDestroy (writes the settings file).
  ~TfrmMain() override;

  // The progress line at the bottom of the window.
  StatusLine& statusLine() { return *statusLine_; }
  // The confined decoding of the window's pictures.
  WindowDecoder& windowDecoder() { return *windowDecoder_; }

  // ---- what the tabs see (TabHost) ----
  Prompts& prompts() override;
  const StateFolders& folders() const override { return folders_; }
  QWidget* dialogParent() override { return this; }
  // The message-catalog text of an English message (the text itself when no catalog has it).
  QString msg(const char* english) const override;
  // The page of pgcOperations with this index, in fixed order (hidden pages 5 and 10 included).
  QWidget* page(int index) const override;
  int currentPage() const override;
  void addListener(TabListener& listener) override { listeners_.push_back(&listener); }
  QListWidget& fileList() override { return *listPane().lstFiles(); }
  // The entry with the list's focus mark; empty when there is none.
  std::string currentEntry() const override;
  QPushButton& searchButton() override { return *searchPane().btnSearch(); }
  // The previewed picture, the bitmap imgPre shows.
  Bitmap& previewPicture() override { return previewPicture_; }
  // Repaints imgPre after previewPicture() changed (keeps the scroll ranges).
  void showPreview() override;
  // Sets the scroll ranges of scrlbxPreview to a picture of w × h and recomputes the offsets.
  void setPreviewScrollRange(int w, int h) override;
  // Reloads the previewed picture from the list's current entry at the display zoom. Nothing
  // changes when there is no current entry. Throws the codec's error for an undecodable file and
  // ConversionError for a zoom text that is not a number (the size fields are written by then).
  void ReloadPreview() override;
  // Empties the preview and its size fields (a new search lists other files).
  void clearPreview();
  // The display zoom of edtDispZoom as a factor 0.01 … 1. Throws ConversionError.
  float displayScale() const override;
  ImageView& previewView() override { return *previewPane().imgPre(); }
  int previewOffsetX() const override { return pictureOffsetX; }
  int previewOffsetY() const override { return pictureOffsetY; }
  QLabel& positionLabel() override { return *previewPane().lblPos(); }
  QLineEdit& outputFolder() override { return *outputRow().edtSaveDir(); }
  OutputOptions outputOptions() const override { return outputOptions_; }
  // The choice of the output options dialog, or of the settings file when it is loaded.
  void setOutputOptions(const OutputOptions& options) { outputOptions_ = options; }
  void beginRun(int total) override;
  void endRun(const QString& summary) override;
  bool stopAsked() const override { return stopBatch; }
  void showRunProgress(int handled, int written) override;
  void addStartJob(int page, std::function<std::unique_ptr<BatchJob>()> makeJob) override;
  // The result preview of the preview pane.
  ResultPreview& resultPreview() { return *resultPreview_; }
  SettingsValues settingsNow() override;
  void writeSetting(const std::string& key, const std::string& value) override;
  QWidget* settingControl(const std::string& key) override;

  // pictureOffsetX/Y from the scroll box's size and the previewed picture's size.
  void recomputeOffsets();

  // ---- handlers (public so tests and tabs can run them; signals reach them through the guard) ----
  void FormCreate();
  void FormDestroy();
  void btnOpenClick();
  void btnSearchClick();
  // Adds the patterns of the chosen picture format (or of all of them) to edtFileType.
  void btnFileTypeChoose(const QString& patterns);
  // The choices of btnFileType's menu: all picture formats, then one entry per format.
  void fillFileTypeMenu(QMenu& menu);
  void btnStopSearchClick();
  void chkFileSizeClick();
  void chkFileDateClick();
  void btnSelAllClick();
  void btnDeSelAllClick();
  void btnInverseClick();
  void btnAddClick();
  void btnDelClick();
  void btnDelSelClick();
  void btnAllDelClick();
  void lstFilesDblClick();
  // A key pressed in the list: Delete removes the selected entries (as btnDel), Enter or Return
  // previews the current entry (as a double click).
  void lstFilesKeyDown(int key);
  // Paths dropped on the list: files whose names match the file-type field's patterns are
  // appended, each once and only when not listed yet; folders are searched with the current
  // patterns, filters and sub-folder choice, their new files appended. Nothing while a search runs.
  void lstFilesDragDrop(const QStringList& paths);
  // Whether a drag carrying `data` may be dropped on the list (local files, no search running).
  bool canDropOnList(const QMimeData& data) const;
  void edtDispZoomChange();
  void btnSaveDirBrowseClick();
  // Opens the output options dialog; OK makes its choices the options of every later run.
  void btnOutputOptionsClick();
  void scrlbxPreviewResize();
  void pgcOperationsChange(int index);
  void lblMakerSiteClick();
  void imgProgramIconClick();
  void btnEffectClick();
  // Asks the run in progress to stop at its next file.
  void btnStopClick();

  // ---- the panes ----
  SearchPane& searchPane() { return *searchPane_; }
  const SearchPane& searchPane() const { return *searchPane_; }
  FileListPane& listPane() { return *listPane_; }
  const FileListPane& listPane() const { return *listPane_; }
  PreviewPane& previewPane() { return *previewPane_; }
  const PreviewPane& previewPane() const { return *previewPane_; }
  OutputRow& outputRow() { return *outputRow_; }
  const OutputRow& outputRow() const { return *outputRow_; }
  StatusPane& statusPane() { return *statusPane_; }
  const StatusPane& statusPane() const { return *statusPane_; }

  // ---- the frame ----
  QWidget* pnlPanes = nullptr;
  QWidget* pnlSearchPane = nullptr;
  QWidget* pnlWorkPane = nullptr;
  QTabWidget* pgcOperations = nullptr;
  QWidget* pnlPreviewPane = nullptr;
  QWidget* pnlInfo = nullptr;
  QWidget* pnlTips = nullptr;
  QLabel* lblTips = nullptr;
  QTimer* tmrTips = nullptr;

  // ---- about page tsAbout and hidden effects page tsEffects ----
  QGroupBox* grpAbout = nullptr;
  ImageView* imgProgramIcon = nullptr;
  QLabel* lblMakerSite = nullptr;
  QLabel* lblVersion = nullptr;
  QLabel* lblTelephone = nullptr;  // the maker's telephone number
  QLabel* lblEmail = nullptr;      // the maker's e-mail address
  QLabel* lblLanguage = nullptr;
  QComboBox* cbbLang = nullptr;
  QCheckBox* chkDownloadTips = nullptr;  // download the tips page at start ([Tips] Download)
  QLineEdit* edtTipsAddress = nullptr;   // the tips page's address ([Tips] Address)
  QGroupBox* grpEffect = nullptr;
  QPushButton* btnEffect = nullptr;

  // ---- the window's own state (each tab keeps its own), in declaration order ----
  bool stopBatch = false;
  bool stopSearch = false;
  bool tipsLoaded = false;
  bool keptTipsRead = false;  // the tips file of an earlier download read (download off)
  std::string currentPattern;
  std::string currentFolder;
  std::string tipLink;
  int32_t listExtent = 0;
  int32_t pictureOffsetX = 0;
  int32_t pictureOffsetY = 0;
  QStringList tipsList;
  QStringList languageList;
  std::string currentLanguage;

  // The maker's web addresses (the logo's goes through the catalog first).
  static constexpr const char* kMakerSite = tessaly::kMakerSite;
  static constexpr const char* kLogoSite = "http://www.korvane.example/";

 signals:
  void imageMouseDown(Qt::MouseButton button, int x, int y);
  void imageMouseMove(Qt::MouseButtons buttons, int x, int y);
  void imageMouseUp(Qt::MouseButton button, int x, int y);
  void pageChanged(int index);
  void scrollBoxResized();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildLeftPane();
  void buildRightPane();
  void buildAboutPage(QWidget* page);
  void buildEffectsPage(QWidget* page);
  void connectHandlers();
  // Passes the preview pane's and the page control's events on to the tabs that listen.
  void connectListeners();
  void deleteFromDisk(bool selectedOnly);
  // Queues a found entry for the list and widens the list's extent when the entry is wider;
  // `prefixAdvances` are the width bound's advances of the entry's text before `nameStart`.
  void addFoundEntry(const QString& entry, qsizetype nameStart, qint64 prefixAdvances);
  // The file-type field's text, trimmed; when it is empty, after its message and focus.
  std::string searchPatternsText();
  // Runs one folder-and-pattern search (SearchFolder of the core) into lstFiles.
  void searchCurrentFolder();
  // Searches every folder with every pattern (pattern order, then folder order), appending to
  // lstFiles, with the progress in the status line.
  void searchFolders(const std::vector<std::string>& folders, const std::vector<std::string>& patterns);
  // The search of folders dropped on the list: the busy state of a search, appending what is not
  // in `listed` yet (and adding it there).
  void searchDroppedFolders(const std::vector<std::string>& folders, QSet<QString>& listed);
  // The list's horizontal scroll extent in pixels (kept through removals).
  void setListHorizontalExtent(int width);
  // Moves the entries found since the last flush into lstFiles.
  void flushFoundEntries();

  StateFolders folders_;
  Prompts* prompts_;
  std::unique_ptr<Prompts> ownPrompts_;
  std::unique_ptr<SearchPane> searchPane_;
  std::unique_ptr<FileListPane> listPane_;
  std::unique_ptr<PreviewPane> previewPane_;
  std::unique_ptr<OutputRow> outputRow_;
  std::unique_ptr<StatusPane> statusPane_;
  ResultPreview* resultPreview_ = nullptr;  // a child of the window
  // A child made after the result preview, so that it goes after it (its thread decodes too).
  WindowDecoder* windowDecoder_ = nullptr;
  Bitmap previewPicture_;
  OutputOptions outputOptions_;  // the window's choice; each job carries a copy
  bool destroyed_ = false;
  StatusLine* statusLine_ = nullptr;
  std::unique_ptr<ListTextExtent> textExtent_;
  // Found entries wait here for at most a tenth of a second: every insertion makes the list lay
  // out all its rows again, so inserting them one by one would make a large search quadratic.
  QStringList pendingEntries_;
  qint64 lastFlushMs_ = 0;
  QElapsedTimer flushClock_;
  qint64 lastPumpNs_ = 0;
  std::unique_ptr<ListingCache> listingCache_;
  std::vector<TabListener*> listeners_;
  std::vector<int> runStatus_;  // the status line's handles of the runs going on, innermost last
  QSet<QString>* skipEntries_ = nullptr;  // while a dropped folder is searched: entries listed
  int searchStatus_ = 0;                  // the search's handle in the status line
  qint64 foldersSeen_ = 0;
  static constexpr qint64 kFlushIntervalMs = 100;
  static constexpr qint64 kPumpIntervalNs = 1000000;
  static constexpr int kEntriesPerClockRead = 16;
};

}  // namespace tessaly
