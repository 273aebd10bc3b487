/*
 * Builds the main window in code and ties its parts together. The constructor makes the search and
 * list pane on the left and the operation pages, preview and tips line on the right, then connects
 * the handlers, installs the tabs and finally runs FormCreate, which loads the settings into the
 * finished controls. User actions arrive through signals or eventFilter and are run through
 * Guarded; preview events and page changes are sent on to the tabs as listeners. Runs report
 * through beginRun, showRunProgress and endRun, and share stopBatch with the stop button. The
 * destructor saves the settings.
 */
#include "app/ui/tbmain.h"
#include "app/ui/window_decoder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <ctime>

#include "app/language.h"
#include "app/operation_registry.h"
#include "app/tips_settings.h"
#include "app/ui/accessible_names.h"
#include "app/ui/elided_label.h"
#include "app/ui/language_ui.h"
#include "app/ui/list_pane.h"
#include "app/ui/output_row.h"
#include "app/ui/preview_pane.h"
#include "app/ui/result_preview.h"
#include "app/ui/search_pane.h"
#include "app/ui/settings_ui.h"
#include "app/ui/status_line.h"
#include "app/ui/status_pane.h"
#include "app/ui/tabs.h"
#include "app/ui/tips_ui.h"
#include "files/search.h"
#include "widgets/guard.h"
#include "widgets/image_view.h"
#include "widgets/list_rows.h"
#include "widgets/path_text.h"
#include "widgets/prompts.h"
#include "widgets/updown.h"
#include "widgets/widget_util.h"
#include "widgets/window_font.h"

namespace tessaly {
namespace {

// Our own logo: the program's name on a band of colour, 216 × 50.
Bitmap DrawLogo() {
  QImage image(216, 50, QImage::Format_RGB888);
  QPainter p(&image);
  QLinearGradient band(0, 0, 216, 50);
  band.setColorAt(0, QColor(0x1c, 0x4e, 0x8a));
  band.setColorAt(1, QColor(0x3b, 0x9c, 0xd6));
  p.fillRect(image.rect(), band);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(26);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(10, 0, 206, 36), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Korvane"));
  f.setPixelSize(11);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRect(12, 32, 200, 16), Qt::AlignVCenter | Qt::AlignLeft,
             QStringLiteral("images batch process"));
  p.end();
  Bitmap logo;
  logo.SetSize(216, 50);
  // QImage's RGB888 rows hold red first while the bitmap's rows take blue first, so the outer
  // bytes of each pixel change places: 1c 4e 8a is stored as 8a 4e 1c. Rows are fetched one by one
  // through the scan line calls, so no assumption is made about padding between them.
  for (int y = 0; y < 50; ++y) {
    const uint8_t* src = image.constScanLine(y);
    uint8_t* dst = logo.ScanLine(y);
    for (int x = 0; x < 216; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return logo;
}

// Opens a web address in the user's browser, http and https only; reports nothing on failure.
void OpenWebAddress(const QString& address) {
  QUrl url(address);
  if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) return;
  QDesktopServices::openUrl(url);
}

}  // namespace

// The order of the steps matters. The panes must exist before connectHandlers, which takes their
// controls, and the pages before InstallTabs, whose tabs build into them. FormCreate comes last
// because LoadSettings looks controls up by object name and skips those it does not find, so a
// control made later would miss its stored value.
TfrmMain::TfrmMain(const StateFolders& folders, Prompts* prompts)
    : QMainWindow(nullptr), folders_(folders), prompts_(prompts) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(U(kApplicationTitle));
  // Prompts passed in stay the caller's and must live as long as the window uses them; only the
  // ones made here are owned.
  if (!prompts_) {
    ownPrompts_ = std::make_unique<QtPrompts>(this);
    prompts_ = ownPrompts_.get();
  }
  setFont(WindowFont());

  pnlPanes = Named(new QWidget(this), "pnlPanes");
  setCentralWidget(pnlPanes);
  auto* panes = new QHBoxLayout(pnlPanes);
  panes->setContentsMargins(0, 0, 0, 0);
  panes->setSpacing(0);
  buildLeftPane();
  buildRightPane();
  panes->addWidget(pnlSearchPane);
  panes->addWidget(pnlWorkPane, 1);

  // Construction state beyond the controls.
  stopBatch = false;
  currentPattern.clear();
  currentFolder.clear();
  tipsLoaded = false;
  keptTipsRead = false;
  languageList.clear();

  // The status line sits under the design area, so the window is taller by its height and every
  // control keeps its place.
  statusLine_ = new StatusLine(this, [this](const char* english) { return msg(english); });
  setStatusBar(statusLine_);
  resize(860, 660 + StatusLine::kHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    // Moves up and left from the middle of the free screen area by half the window, 430 and 340
    // pixels for 860 × 680. The area leaves out panels and docks where the platform reports them.
    move(area.center() - QPoint(860 / 2, (660 + StatusLine::kHeight) / 2));
  }

  // The process id in the folder name keeps two running copies of the program from sharing one
  // result folder.
  resultPreview_ = new ResultPreview(*this, folders_.cache + "/result-preview-" +
                                                std::to_string(QCoreApplication::applicationPid()));
  windowDecoder_ = new WindowDecoder(*this);
  connectHandlers();
  InstallTabs(*this);
  MakeWindowAccessible(*this);
  connectListeners();
  pgcOperations->setCurrentIndex(0);
  Guarded(*this, [this] { FormCreate(); });
}

// The settings are saved here because SaveSettings reads them out of the controls, and these child
// widgets are deleted only after this body, in the base class destructor. `destroyed_` is set
// before the call, so FormDestroy is not started a second time from here.
TfrmMain::~TfrmMain() {
  if (!destroyed_) {
    destroyed_ = true;
    Guarded(*this, [this] { FormDestroy(); });
  }
}

Prompts& TfrmMain::prompts() { return *prompts_; }

QString TfrmMain::msg(const char* english) const {
  return QString::fromStdString(LookupMessage(english));
}

// QTabWidget gives nullptr for an index outside its pages, so a caller with an unchecked number
// must test the result.
QWidget* TfrmMain::page(int index) const { return pgcOperations->widget(index); }

int TfrmMain::currentPage() const { return pgcOperations->currentIndex(); }

// Clears `stopBatch`, so a stop asked for during an earlier run does not end this one at once. The
// handle goes on a stack because a run can begin while another is still going on; showRunProgress
// and endRun then work on the innermost one.
void TfrmMain::beginRun(int total) {
  statusPane().btnStop()->setEnabled(true);
  stopBatch = false;
  runStatus_.push_back(statusLine_->beginRun(total));
}

// Ends the innermost run, so calls must pair with beginRun in reverse order. Without an open run
// it just disables the stop button. `summary` appears only if no other run or search is left on
// the status line.
void TfrmMain::endRun(const QString& summary) {
  if (!runStatus_.empty()) {
    statusLine_->end(runStatus_.back(), summary);
    runStatus_.pop_back();
  }
  statusPane().btnStop()->setEnabled(false);
}

// The two numbers differ on purpose: `handled` moves the progress bar, `written` goes to the
// counter of changed files. A file that was handled but not written moves just the bar. The
// counter is set at every call, while the status line limits its own redraws.
void TfrmMain::showRunProgress(int handled, int written) {
  statusPane().lblChangeCount()->setText(QString::number(written));
  if (!runStatus_.empty()) statusLine_->runProgress(runStatus_.back(), handled);
}

// Only raises a flag; the running batch has to look at it to end. The flag stays up until the next
// beginRun.
void TfrmMain::btnStopClick() { stopBatch = true; }

void TfrmMain::addStartJob(int page, std::function<std::unique_ptr<BatchJob>()> makeJob) {
  resultPreview_->addStartJob(page, std::move(makeJob));
}

// Reads the controls anew at each call. The result is a snapshot, which later changes in the
// window do not touch.
SettingsValues TfrmMain::settingsNow() { return ReadSettingsFromWindow(*this); }

void TfrmMain::writeSetting(const std::string& key, const std::string& value) {
  WriteSettingToWindow(*this, key, value);
}

QWidget* TfrmMain::settingControl(const std::string& key) { return SettingControl(*this, key); }

void TfrmMain::connectListeners() {
  // Each tab hears the preview pane's events through the guard, in the order the tabs were made.
  auto each = [this](const std::function<void(TabListener&)>& call) {
    // `listeners_` is read when an event arrives, not when the signals are connected, so a tab
    // added later is called too.
    for (TabListener* listener : listeners_) Guarded(*this, [&] { call(*listener); });
  };
  // `each` is captured by copy because it is a local of this method and gone by the time a signal
  // comes. The inner lambdas may take their arguments by reference, since they run before the slot
  // returns.
  connect(this, &TfrmMain::imageMouseDown, this, [each](Qt::MouseButton b, int x, int y) {
    each([&](TabListener& l) { l.imageMouseDown(b, x, y); });
  });
  connect(this, &TfrmMain::imageMouseMove, this, [each](Qt::MouseButtons b, int x, int y) {
    each([&](TabListener& l) { l.imageMouseMove(b, x, y); });
  });
  connect(this, &TfrmMain::imageMouseUp, this, [each](Qt::MouseButton b, int x, int y) {
    each([&](TabListener& l) { l.imageMouseUp(b, x, y); });
  });
  connect(this, &TfrmMain::pageChanged, this,
          [each](int index) { each([&](TabListener& l) { l.pageChanged(index); }); });
  connect(this, &TfrmMain::scrollBoxResized, this,
          [each] { each([](TabListener& l) { l.scrollBoxResized(); }); });
}

// The list pane's controls are made inside the search pane's group box and added to that pane's
// layout, below what it already holds. So the search pane has to be built first, and the two
// panes' buttons can share one row.
void TfrmMain::buildLeftPane() {
  pnlSearchPane = Named(new QWidget(pnlPanes), "pnlSearchPane");
  pnlSearchPane->setFixedWidth(304);
  auto* paneLayout = new QVBoxLayout(pnlSearchPane);
  paneLayout->setContentsMargins(4, 4, 2, 4);
  searchPane_ = std::make_unique<SearchPane>(pnlSearchPane);
  const SearchPane& search = *searchPane_;
  paneLayout->addWidget(search.grpFileSearch());
  QVBoxLayout* v = search.frameLayout();
  listPane_ = std::make_unique<FileListPane>(search.grpFileSearch());
  const FileListPane& list = *listPane_;

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  for (QWidget* w : std::initializer_list<QWidget*>{
           list.btnSelAll(), list.btnDeSelAll(), list.btnInverse(), search.btnSearch(),
           search.btnStopSearch(), list.btnAdd(), list.btnDel()})
    buttons->addWidget(w);
  v->addLayout(buttons);
  // The stretch of 1 gives the file list the height left over by the rows around it.
  v->addWidget(list.lstFiles(), 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(list.btnDelSel());
  bottom->addWidget(list.btnAllDel());
  v->addLayout(bottom);
}

// Stacks the operation pages, the preview pane and the tips line from top to bottom. The preview
// alone has a stretch, so it takes the height that the fixed parts leave. No handler is connected
// yet, so the page changes that adding tabs sets off reach nobody.
void TfrmMain::buildRightPane() {
  pnlWorkPane = Named(new QWidget(pnlPanes), "pnlWorkPane");
  auto* v = new QVBoxLayout(pnlWorkPane);
  v->setContentsMargins(2, 4, 4, 0);
  v->setSpacing(2);

  pgcOperations = Named(new QTabWidget(pnlWorkPane), "pgcOperations");
  pgcOperations->setFixedHeight(145);
  // The pages are laid out for the design width; a wide page must not push the window beyond
  // its design size of 860 × 660.
  pgcOperations->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // The position in PageFrames becomes the tab index, which is what page(), kAboutPage and the
  // registry's page numbers rely on. The tab widget takes ownership of the new pages, which are
  // made without a parent.
  for (const PageFrame& row : PageFrames()) {
    pgcOperations->addTab(Named(new QWidget, row.sheet.c_str()), U(row.caption.c_str()));
  }
  // The straighten page and the effects page are hidden.
  pgcOperations->setTabVisible(PageOfOperation("straighten"), false);
  // Hiding a tab keeps its index, so the numbers of the pages after it do not shift. Removing it
  // would break every lookup by page number behind it.
  pgcOperations->setTabVisible(kEffectsPage, false);
  // Narrow tabs, so the shown captions fit the pane's width in one row without scroll
  // arrows; the slimmer row also leaves the pages a few more pixels of height.
  pgcOperations->tabBar()->setStyleSheet(QStringLiteral(
      "QTabBar::tab { padding: 3px 0px; border: 1px solid palette(mid); border-bottom: none;"
      " background: palette(button); }"
      "QTabBar::tab:selected { background: palette(window); }"
      "QTabBar::tab:!selected { margin-top: 2px; }"));
  buildAboutPage(page(kAboutPage));
  buildEffectsPage(page(kEffectsPage));
  v->addWidget(pgcOperations);

  pnlPreviewPane = Named(new QWidget(pnlWorkPane), "pnlPreviewPane");
  auto* v8 = new QVBoxLayout(pnlPreviewPane);
  v8->setContentsMargins(0, 0, 0, 0);
  v8->setSpacing(2);
  pnlInfo = Named(new QWidget(pnlPreviewPane), "pnlInfo");
  pnlInfo->setFixedHeight(96);
  previewPane_ = std::make_unique<PreviewPane>(pnlInfo, pnlPreviewPane);
  // The pane object and its controls have different owners: the window holds the StatusPane, while
  // the button and labels belong to `pnlInfo` as their parent.
  statusPane_ = std::make_unique<StatusPane>(pnlInfo);
  outputRow_ = std::make_unique<OutputRow>(pnlInfo);
  const PreviewPane& preview = *previewPane_;
  const OutputRow& output = *outputRow_;
  // The grid has six columns. Row 0 uses four for the two captions with their fields and gives the
  // stop button the last two; the rows below span all six, each with a layout of its own, so their
  // controls need not line up with row 0.
  auto* g = new QGridLayout(pnlInfo);
  g->setContentsMargins(4, 2, 4, 2);
  g->setVerticalSpacing(2);
  g->addWidget(preview.lblPictureSize(), 0, 0);
  g->addWidget(preview.edtSize(), 0, 1);
  g->addWidget(preview.lblOriginalFileSize(), 0, 2);
  g->addWidget(preview.edtFileSize(), 0, 3);
  g->addWidget(statusPane_->btnStop(), 0, 4, 1, 2);
  g->addLayout(statusPane_->countersLayout(), 1, 0, 1, 6);

  auto* saveRow = new QHBoxLayout;
  saveRow->addWidget(output.lblSaveDir());
  saveRow->addWidget(output.edtSaveDir(), 1);
  saveRow->addWidget(output.btnSaveDirBrowse());
  saveRow->addWidget(output.btnOutputOptions());
  saveRow->addSpacing(8);
  saveRow->addWidget(preview.lblDispZoom());
  saveRow->addWidget(preview.edtDispZoom());
  saveRow->addWidget(preview.udDispZoom());
  g->addLayout(saveRow, 2, 0, 1, 6);
  auto* resultRow = new QHBoxLayout;
  resultRow->addWidget(preview.lblPos(), 1);
  resultRow->addWidget(preview.chkResult());
  resultRow->addWidget(preview.lblResult());
  g->addLayout(resultRow, 3, 0, 1, 6);
  // The two size fields share the spare width equally; the other columns keep the width of their
  // contents.
  g->setColumnStretch(1, 1);
  g->setColumnStretch(3, 1);
  v8->addWidget(pnlInfo);

  // The filter sits on the viewport because that is the visible area whose resizing eventFilter
  // waits for. eventFilter also asks for the list pane, so buildLeftPane must have run before
  // this.
  preview.scrlbxPreview()->viewport()->installEventFilter(this);
  v8->addWidget(preview.scrlbxPreview(), 1);
  v->addWidget(pnlPreviewPane, 1);

  pnlTips = Named(new QWidget(pnlWorkPane), "pnlTips");
  pnlTips->setFixedHeight(20);
  auto* h2 = new QHBoxLayout(pnlTips);
  h2->setContentsMargins(4, 0, 4, 0);
  // A long tip is cut off with "…" instead of widening the window; its hint holds it whole.
  lblTips = Named(new ElidedLabel(QString(), pnlTips), "lblTips");
  lblTips->setCursor(Qt::PointingHandCursor);
  h2->addWidget(lblTips, 1);
  v->addWidget(pnlTips);

  tmrTips = Named(new QTimer(this), "tmrTips");
  tmrTips->setInterval(15000);
  tmrTips->start();
}

void TfrmMain::buildAboutPage(QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(4, 2, 4, 2);
  grpAbout = Named(new QGroupBox(U("关于"), page), "grpAbout");
  outer->addWidget(grpAbout);
  auto* g = new QGridLayout(grpAbout);
  g->setVerticalSpacing(2);
  imgProgramIcon = Named(new ImageView(grpAbout), "imgProgramIcon");
  // The same size as the bitmap from DrawLogo, so the logo fits without a margin or scaling.
  imgProgramIcon->setFixedSize(216, 50);
  imgProgramIcon->setPicture(DrawLogo());
  imgProgramIcon->setCursor(Qt::PointingHandCursor);
  lblMakerSite = MakeLabel(grpAbout, "lblMakerSite", kMakerSite);
  lblMakerSite->setStyleSheet(QStringLiteral("color: blue;"));
  lblMakerSite->setCursor(Qt::PointingHandCursor);
  lblVersion = MakeLabel(grpAbout, "lblVersion", "Ver.: V2.3.121");
  // Numbers and addresses read the same in every language, so these two are not translated.
  lblTelephone = MakeLabel(grpAbout, "lblTelephone", "Tel.: +86 571 0000 0000");
  lblEmail = MakeLabel(grpAbout, "lblEmail", "E-mail: support@korvane.example");
  lblLanguage = MakeLabel(grpAbout, "lblLanguage", "Language:");
  cbbLang = Named(new QComboBox(grpAbout), "cbbLang");
  cbbLang->setEnabled(false);
  cbbLang->setMinimumWidth(100);
  // The only network use of the window: the tips line's download, switchable with its address.
  chkDownloadTips = Named(new QCheckBox(U("启动时下载提示"), grpAbout), "chkDownloadTips");
  chkDownloadTips->setChecked(kTipsDownloadByDefault);
  edtTipsAddress = Named(new QLineEdit(grpAbout), "edtTipsAddress");
  edtTipsAddress->setToolTip(U("提示页面的地址（http 或 https）"));
  // The logo with the language choice under it; the maker's texts beside it.
  g->setVerticalSpacing(0);
  g->setContentsMargins(6, 2, 6, 2);
  // The logo covers rows 0 to 2 beside the first three texts, and the language choice takes row 3
  // beside the fourth. Row 4 holds the check box for the tips download with its address field.
  g->addWidget(imgProgramIcon, 0, 0, 3, 1, Qt::AlignTop);
  auto* lang = new QHBoxLayout;
  lang->addWidget(lblLanguage);
  lang->addWidget(cbbLang);
  lang->addStretch(1);
  g->addLayout(lang, 3, 0);
  g->addWidget(lblMakerSite, 0, 1);
  g->addWidget(lblVersion, 1, 1);
  g->addWidget(lblTelephone, 2, 1);
  g->addWidget(lblEmail, 3, 1);
  g->addWidget(chkDownloadTips, 4, 0);
  g->addWidget(edtTipsAddress, 4, 1);
  g->setColumnStretch(1, 1);
  g->setHorizontalSpacing(16);
}

// Only the group box and the button are kept in members. The two edits and two radio buttons can
// be reached by object name alone, so renaming one breaks any lookup for it without a compile
// error.
void TfrmMain::buildEffectsPage(QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  grpEffect = Named(new QGroupBox(U("效果参数"), page), "grpEffect");
  outer->addWidget(grpEffect);
  auto* h = new QHBoxLayout(grpEffect);
  h->addWidget(Named(new QLineEdit(grpEffect), "edtEffect1"));
  h->addWidget(Named(new QLineEdit(grpEffect), "edtEffect2"));
  h->addWidget(Named(new QRadioButton(grpEffect), "rbEffect1"));
  h->addWidget(Named(new QRadioButton(grpEffect), "rbEffect2"));
  btnEffect = Named(new QPushButton(U("效果预览"), grpEffect), "btnEffect");
  h->addWidget(btnEffect);
}

void TfrmMain::connectHandlers() {
  // Turns a handler without parameters into a slot that runs through Guarded; arguments of the
  // signal, such as the checked state, are dropped. `this` and `handler` are captured by value
  // because the slot outlives this method.
  auto guard = [this](void (TfrmMain::*handler)()) {
    return [this, handler] { Guarded(*this, [&] { (this->*handler)(); }); };
  };
  connect(searchPane().btnOpen(), &QToolButton::clicked, this, guard(&TfrmMain::btnOpenClick));
  auto* fileTypes = new QMenu(searchPane().btnFileType());
  searchPane().btnFileType()->setMenu(fileTypes);
  // Filled as it opens, so its texts follow the language in use.
  connect(fileTypes, &QMenu::aboutToShow, this,
          [this, fileTypes] { Guarded(*this, [&] { fillFileTypeMenu(*fileTypes); }); });
  connect(searchPane().btnSearch(), &QPushButton::clicked, this, guard(&TfrmMain::btnSearchClick));
  connect(searchPane().btnStopSearch(), &QPushButton::clicked, this,
          guard(&TfrmMain::btnStopSearchClick));
  // `clicked` does not fire when code calls setChecked. Loading the settings therefore emits it
  // itself after changing a box, and this handler runs once for a stored value that differs from
  // the shown one. With `toggled` here it would still run once, but also for other changes made by
  // code.
  connect(searchPane().chkFileSize(), &QCheckBox::clicked, this,
          guard(&TfrmMain::chkFileSizeClick));
  connect(searchPane().chkFileDate(), &QCheckBox::clicked, this,
          guard(&TfrmMain::chkFileDateClick));
  connect(listPane().btnSelAll(), &QToolButton::clicked, this, guard(&TfrmMain::btnSelAllClick));
  connect(listPane().btnDeSelAll(), &QToolButton::clicked, this,
          guard(&TfrmMain::btnDeSelAllClick));
  connect(listPane().btnInverse(), &QToolButton::clicked, this, guard(&TfrmMain::btnInverseClick));
  connect(listPane().btnAdd(), &QToolButton::clicked, this, guard(&TfrmMain::btnAddClick));
  connect(listPane().btnDel(), &QToolButton::clicked, this, guard(&TfrmMain::btnDelClick));
  connect(listPane().btnDelSel(), &QPushButton::clicked, this, guard(&TfrmMain::btnDelSelClick));
  connect(listPane().btnAllDel(), &QPushButton::clicked, this, guard(&TfrmMain::btnAllDelClick));
  connect(listPane().lstFiles(), &QListWidget::itemDoubleClicked, this,
          guard(&TfrmMain::lstFilesDblClick));
  // textChanged also fires when code sets the text, so a zoom written by the program takes the
  // same path as one typed in.
  connect(previewPane().edtDispZoom(), &QLineEdit::textChanged, this,
          guard(&TfrmMain::edtDispZoomChange));
  connect(outputRow().btnSaveDirBrowse(), &QToolButton::clicked, this,
          guard(&TfrmMain::btnSaveDirBrowseClick));
  connect(outputRow().btnOutputOptions(), &QPushButton::clicked, this,
          guard(&TfrmMain::btnOutputOptionsClick));
  connect(statusPane().btnStop(), &QPushButton::clicked, this, guard(&TfrmMain::btnStopClick));
  connect(previewPane().chkResult(), &QCheckBox::toggled, this,
          [this](bool on) { Guarded(*this, [&] { resultPreview_->setShown(on); }); });
  // Loading the settings blocks this signal while it restores the active page, so
  // pgcOperationsChange does not run for that change.
  connect(pgcOperations, &QTabWidget::currentChanged, this,
          [this](int index) { Guarded(*this, [&] { pgcOperationsChange(index); }); });
  connect(imgProgramIcon, &ImageView::clicked, this, guard(&TfrmMain::imgProgramIconClick));
  connect(btnEffect, &QPushButton::clicked, this, guard(&TfrmMain::btnEffectClick));
  // These three are passed on signal to signal without Guarded; the guard comes in
  // connectListeners, around the call to each tab.
  connect(previewPane().imgPre(), &ImageView::mouseDown, this, &TfrmMain::imageMouseDown);
  connect(previewPane().imgPre(), &ImageView::mouseMove, this, &TfrmMain::imageMouseMove);
  connect(previewPane().imgPre(), &ImageView::mouseUp, this, &TfrmMain::imageMouseUp);
  lblMakerSite->installEventFilter(this);
  // The list needs two filters: key presses go to the list widget itself, drag and drop events to
  // its viewport.
  listPane().lstFiles()->installEventFilter(this);
  listPane().lstFiles()->viewport()->installEventFilter(this);
  // Enter in the folder or the file-type field starts the search (nothing while one runs).
  for (QLineEdit* field : {searchPane().edtFolder(), searchPane().edtFileType()})
    connect(field, &QLineEdit::returnPressed, searchPane().btnSearch(), &QPushButton::click);
}

// Returning true ends the event here, and the watched widget does not see it. The resize and the
// click on the site label fall through to the base class instead, so those widgets still do their
// own work after the handler has run.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == previewPane().scrlbxPreview()->viewport() && event->type() == QEvent::Resize) {
    Guarded(*this, [this] { scrlbxPreviewResize(); });
  } else if (watched == lblMakerSite && event->type() == QEvent::MouseButtonRelease) {
    Guarded(*this, [this] { lblMakerSiteClick(); });
  } else if (watched == listPane().lstFiles() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Key_Return is the main key and Key_Enter the one on the number pad. The three keys are kept
    // from the list, while others, such as the arrows, go on to it for moving the selection.
    if (key == Qt::Key_Delete || key == Qt::Key_Return || key == Qt::Key_Enter) {
      Guarded(*this, [this, key] { lstFilesKeyDown(key); });
      return true;
    }
  } else if (watched == listPane().lstFiles()->viewport() &&
             (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
    // QDragEnterEvent is derived from QDragMoveEvent, so this cast holds for both event types let
    // in above.
    auto* drag = static_cast<QDragMoveEvent*>(event);
    if (canDropOnList(*drag->mimeData()))
      drag->acceptProposedAction();
    else
      drag->ignore();
    // The event ends here so that the list's own drag handling cannot replace the answer just
    // given.
    return true;
  } else if (watched == listPane().lstFiles()->viewport() && event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    if (!canDropOnList(*drop->mimeData())) {
      drop->ignore();
      return true;
    }
    // The paths are gathered before returning because the mime data belongs to the drop and may
    // not outlive it; the delayed call below works on its own copy. Addresses that are not local
    // files are left out, so two files and a web link give two paths.
    QStringList paths;
    for (const QUrl& url : drop->mimeData()->urls())
      if (url.isLocalFile()) paths << PathTextOfLocalFile(url);
    drop->acceptProposedAction();
    // The drop ends first, so the file manager is not held while a dropped folder is searched.
    QTimer::singleShot(0, this, [this, paths] { Guarded(*this, [&] { lstFilesDragDrop(paths); }); });
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// The dates and the folder get their defaults before LoadSettings, so a stored value for one of
// these controls wins. StartTips follows the loading because the tips settings are shown in the
// window there.
void TfrmMain::FormCreate() {
  SetUpLanguage(*this);
  const QDate today = QDate::currentDate();
  searchPane().dtpMax()->setDate(today);
  // QDate::addMonths clamps the day to the shorter month (31 March gives the end of February).
  searchPane().dtpMin()->setDate(today.addMonths(-1));
  const std::string& pictures = folders_.pictures;
  // Ends the folder with one slash: "/home/u/Pictures" becomes "/home/u/Pictures/". An empty
  // folder stays empty, as a slash alone would mean the root of the file system; testing for it
  // first also keeps back() from being called on an empty string.
  searchPane().edtFolder()->setText(
      PathText(pictures.empty() || pictures.back() == '/' ? pictures : pictures + "/"));
  LoadSettings(*this);
  tipsList.clear();
  StartTips(*this);
  // Seeds std::rand from the clock, so two starts within the same second get the same sequence.
  std::srand(unsigned(std::time(nullptr)));
}

void TfrmMain::FormDestroy() {
  SaveSettings(*this);
  tipsList.clear();
  languageList.clear();
}

// Passes the index on as the window's own signal, through which connectListeners tells the tabs.
void TfrmMain::pgcOperationsChange(int index) { emit pageChanged(index); }

void TfrmMain::lblMakerSiteClick() { OpenWebAddress(QString::fromUtf8(kMakerSite)); }

// The address is looked up like a message, so a translation can lead to another page.
// OpenWebAddress ignores a result that is neither http nor https.
void TfrmMain::imgProgramIconClick() { OpenWebAddress(msg(kLogoSite)); }

void TfrmMain::btnEffectClick() {
  // The effects page has no function.
}

}  // namespace tessaly
