#include "app/ui/tbmain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QMenu>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <ctime>

#include "app/ui/elided_label.h"
#include "app/ui/status_line.h"
#include "widgets/guard.h"
#include "widgets/image_view.h"
#include "widgets/list_rows.h"
#include "widgets/path_text.h"
#include "widgets/prompts.h"
#include "app/language.h"
#include "app/tips_settings.h"
#include "app/operation_registry.h"
#include "app/ui/language_ui.h"
#include "app/ui/settings_ui.h"
#include "app/ui/tabs.h"
#include "app/ui/tips_ui.h"
#include "widgets/updown.h"
#include "widgets/widget_util.h"
#include "widgets/window_font.h"
#include "files/search.h"

namespace tessaly {
namespace {

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const char* text, const char* hint) {
  auto* b = Named(new QToolButton(parent), name);
  b->setText(U(text));
  b->setToolTip(U(hint));
  b->setAutoRaise(true);
  return b;
}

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

TfrmMain::TfrmMain(const StateFolders& folders, Prompts* prompts)
    : QMainWindow(nullptr), folders_(folders), prompts_(prompts) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(U(kApplicationTitle));
  if (!prompts_) {
    ownPrompts_ = std::make_unique<QtPrompts>(this);
    prompts_ = ownPrompts_.get();
  }
  setFont(WindowFont());

  pnl1 = Named(new QWidget(this), "pnl1");
  setCentralWidget(pnl1);
  auto* panes = new QHBoxLayout(pnl1);
  panes->setContentsMargins(0, 0, 0, 0);
  panes->setSpacing(0);
  buildLeftPane();
  buildRightPane();
  panes->addWidget(pnl5);
  panes->addWidget(pnl7, 1);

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
    move(area.center() - QPoint(860 / 2, (660 + StatusLine::kHeight) / 2));
  }

  connectHandlers();
  InstallTabs(*this);
  connectListeners();
  pgc1->setCurrentIndex(0);
  Guarded(*this, [this] { FormCreate(); });
}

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

QWidget* TfrmMain::page(int index) const { return pgc1->widget(index); }

int TfrmMain::currentPage() const { return pgc1->currentIndex(); }

void TfrmMain::beginRun(int total) {
  btnStop->setEnabled(true);
  stopBatch = false;
  runStatus_.push_back(statusLine_->beginRun(total));
}

void TfrmMain::endRun() {
  if (!runStatus_.empty()) {
    statusLine_->end(runStatus_.back());
    runStatus_.pop_back();
  }
  btnStop->setEnabled(false);
}

void TfrmMain::showChangedCount(int count) {
  lblChangeCount->setText(QString::number(count));
  if (!runStatus_.empty()) statusLine_->runProgress(runStatus_.back(), count);
}

void TfrmMain::btnStopClick() { stopBatch = true; }

SettingsValues TfrmMain::settingsNow() { return ReadSettingsFromWindow(*this); }

void TfrmMain::writeSetting(const std::string& key, const std::string& value) {
  WriteSettingToWindow(*this, key, value);
}

QWidget* TfrmMain::settingControl(const std::string& key) { return SettingControl(*this, key); }

void TfrmMain::connectListeners() {
  // Each tab hears the preview pane's events through the guard, in the order the tabs were made.
  auto each = [this](const std::function<void(TabListener&)>& call) {
    for (TabListener* listener : listeners_) Guarded(*this, [&] { call(*listener); });
  };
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

void TfrmMain::buildLeftPane() {
  pnl5 = Named(new QWidget(pnl1), "pnl5");
  pnl5->setFixedWidth(304);
  auto* paneLayout = new QVBoxLayout(pnl5);
  paneLayout->setContentsMargins(4, 4, 2, 4);
  grp1 = Named(new QGroupBox(U("搜索文件"), pnl5), "grp1");
  paneLayout->addWidget(grp1);
  auto* v = new QVBoxLayout(grp1);
  v->setSpacing(4);

  auto* folderRow = new QHBoxLayout;
  lbl3 = MakeLabel(grp1, "lbl3", "文件目录：");
  edtFolder = Named(new QLineEdit(grp1), "edtFolder");
  edtFolder->setToolTip(U("可用分号(;)隔开多个目录"));
  btnOpen = MakeSpeedButton(grp1, "btnOpen", "...", "请选择需要搜索文件的目录");
  folderRow->addWidget(lbl3);
  folderRow->addWidget(edtFolder, 1);
  folderRow->addWidget(btnOpen);
  v->addLayout(folderRow);

  auto* typeRow = new QHBoxLayout;
  lbl1 = MakeLabel(grp1, "lbl1", "文件类型：");
  edtFileType = Named(new QLineEdit(U("*.jpg;*.bmp;*.png"), grp1), "edtFileType");
  edtFileType->setToolTip(U("支持通配符(*,?), 用分号(;)隔开多种文件类型"));
  btnFileType = MakeSpeedButton(grp1, "btnFileType", "...", "添加一种图片格式的文件类型");
  btnFileType->setPopupMode(QToolButton::InstantPopup);
  typeRow->addWidget(lbl1);
  typeRow->addWidget(edtFileType, 1);
  typeRow->addWidget(btnFileType);
  v->addLayout(typeRow);

  grp2 = Named(new QGroupBox(U("搜索条件"), grp1), "grp2");
  auto* g = new QGridLayout(grp2);
  g->setVerticalSpacing(3);
  chkFileSize = Named(new QCheckBox(U("文件大小(字节)"), grp2), "chkFileSize");
  lbl4 = MakeLabel(grp2, "lbl4", "从");
  edtMin = Named(new QLineEdit(QStringLiteral("1000"), grp2), "edtMin");
  edtMin->setEnabled(false);
  lbl5 = MakeLabel(grp2, "lbl5", "到");
  edtMax = Named(new QLineEdit(QStringLiteral("10000"), grp2), "edtMax");
  edtMax->setEnabled(false);
  g->addWidget(chkFileSize, 0, 0, 1, 4);
  g->addWidget(lbl4, 1, 0);
  g->addWidget(edtMin, 1, 1);
  g->addWidget(lbl5, 1, 2);
  g->addWidget(edtMax, 1, 3);
  chkFileDate = Named(new QCheckBox(U("文件日期"), grp2), "chkFileDate");
  cbbDateType = Named(new QComboBox(grp2), "cbbDateType");
  cbbDateType->setEditable(true);
  cbbDateType->setInsertPolicy(QComboBox::NoInsert);
  cbbDateType->addItems({U("修改时间"), U("创建时间"), U("最后访问时间")});
  cbbDateType->setCurrentIndex(0);
  cbbDateType->setEnabled(false);
  g->addWidget(chkFileDate, 2, 0, 1, 2);
  g->addWidget(cbbDateType, 2, 2, 1, 2);
  lbl6 = MakeLabel(grp2, "lbl6", "从");
  dtpMin = Named(new QDateEdit(grp2), "dtpMin");
  lbl7 = MakeLabel(grp2, "lbl7", "到");
  dtpMax = Named(new QDateEdit(grp2), "dtpMax");
  for (QDateEdit* d : {dtpMin, dtpMax}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setEnabled(false);
  }
  g->addWidget(lbl6, 3, 0);
  g->addWidget(dtpMin, 3, 1);
  g->addWidget(lbl7, 3, 2);
  g->addWidget(dtpMax, 3, 3);
  g->setColumnStretch(1, 1);
  g->setColumnStretch(3, 1);
  v->addWidget(grp2);

  chkSub = Named(new QCheckBox(U("搜索时包含子目录"), grp1), "chkSub");
  chkSub->setChecked(true);
  v->addWidget(chkSub);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  btnSelAll = MakeSpeedButton(grp1, "btnSelAll", "全选", "选择搜索结果中的所有文件.");
  btnDeSelAll = MakeSpeedButton(grp1, "btnDeSelAll", "不选", "清除搜索结果的选择.");
  btnInverse = MakeSpeedButton(grp1, "btnInverse", "反选", "反向选择列表中的文件.");
  btnSearch = Named(new QPushButton(U("搜索"), grp1), "btnSearch");
  btnStopSearch = Named(new QPushButton(U("停止"), grp1), "btnStopSearch");
  btnStopSearch->setEnabled(false);
  btnAdd = MakeSpeedButton(grp1, "btnAdd", "+", "添加需要增加水印的文件,文件可以用Ctrl或Shift进行多选.");
  btnDel = MakeSpeedButton(grp1, "btnDel", "-",
                           "删除搜索结果中选中的文件,可以用Ctrl或Shift进行多选,不删除物理文件.");
  for (QWidget* w : std::initializer_list<QWidget*>{btnSelAll, btnDeSelAll, btnInverse, btnSearch,
                                                     btnStopSearch, btnAdd, btnDel})
    buttons->addWidget(w);
  btnSearch->setMinimumWidth(44);
  btnStopSearch->setMinimumWidth(44);
  v->addLayout(buttons);

  lstFiles = Named(new QListWidget(grp1), "lstFiles");
  lstFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lstFiles->setToolTip(U("可按下Ctrl或Shift键再点击鼠标进行多选.双击预览图片."));
  lstFiles->setTextElideMode(Qt::ElideNone);
  listRows_ = new ListRowDelegate(lstFiles);
  lstFiles->setItemDelegate(listRows_);
  // Every row is one line of the list's font, as wide as the scroll extent: the list takes the
  // first row's size for all of them instead of asking each of 100 000 rows.
  lstFiles->setUniformItemSizes(true);
  lstFiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Files and folders dragged from a file manager are dropped on the list (eventFilter).
  lstFiles->setAcceptDrops(true);
  lstFiles->viewport()->setAcceptDrops(true);
  v->addWidget(lstFiles, 1);

  auto* bottom = new QHBoxLayout;
  btnDelSel = Named(new QPushButton(U("删除"), grp1), "btnDelSel");
  btnDelSel->setToolTip(U("删除当前选择的磁盘文件,删除后不能恢复."));
  btnAllDel = Named(new QPushButton(U("全部删除"), grp1), "btnAllDel");
  btnAllDel->setToolTip(U("删除所有搜索出来的磁盘文件,删除后不能恢复."));
  bottom->addStretch(1);
  bottom->addWidget(btnDelSel);
  bottom->addWidget(btnAllDel);
  v->addLayout(bottom);
}

void TfrmMain::buildRightPane() {
  pnl7 = Named(new QWidget(pnl1), "pnl7");
  auto* v = new QVBoxLayout(pnl7);
  v->setContentsMargins(2, 4, 4, 0);
  v->setSpacing(2);

  pgc1 = Named(new QTabWidget(pnl7), "pgc1");
  pgc1->setFixedHeight(145);
  // The pages are laid out for the design width; a wide page must not push the window beyond
  // its design size of 860 × 660.
  pgc1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  for (const PageFrame& row : PageFrames()) {
    pgc1->addTab(Named(new QWidget, row.sheet), U(row.caption));
  }
  // The straighten page and the effects page (the last) are hidden.
  pgc1->setTabVisible(PageOfOperation("straighten"), false);
  pgc1->setTabVisible(pgc1->count() - 1, false);
  // Narrow tabs, so the nine shown captions fit the pane's width in one row without scroll
  // arrows; the slimmer row also leaves the pages a few more pixels of height.
  pgc1->tabBar()->setStyleSheet(QStringLiteral(
      "QTabBar::tab { padding: 3px 3px; border: 1px solid palette(mid); border-bottom: none;"
      " background: palette(button); }"
      "QTabBar::tab:selected { background: palette(window); }"
      "QTabBar::tab:!selected { margin-top: 2px; }"));
  buildAboutPage(page(9));
  buildEffectsPage(page(10));
  v->addWidget(pgc1);

  pnl8 = Named(new QWidget(pnl7), "pnl8");
  auto* v8 = new QVBoxLayout(pnl8);
  v8->setContentsMargins(0, 0, 0, 0);
  v8->setSpacing(2);
  Panel1 = Named(new QWidget(pnl8), "Panel1");
  Panel1->setFixedHeight(96);
  auto* g = new QGridLayout(Panel1);
  g->setContentsMargins(4, 2, 4, 2);
  g->setVerticalSpacing(2);
  lbl29 = MakeLabel(Panel1, "lbl29", "尺寸(像素)：");
  edtSize = Named(new QLineEdit(Panel1), "edtSize");
  edtSize->setReadOnly(true);
  lbl2 = MakeLabel(Panel1, "lbl2", "原始文件大小：");
  edtFileSize = Named(new QLineEdit(Panel1), "edtFileSize");
  edtFileSize->setReadOnly(true);
  btnStop = Named(new QPushButton(U("停止"), Panel1), "btnStop");
  btnStop->setEnabled(false);
  g->addWidget(lbl29, 0, 0);
  g->addWidget(edtSize, 0, 1);
  g->addWidget(lbl2, 0, 2);
  g->addWidget(edtFileSize, 0, 3);
  g->addWidget(btnStop, 0, 4, 1, 2);

  lbl8 = MakeLabel(Panel1, "lbl8", "搜索文件数量：");
  lblSrcCount = MakeLabel(Panel1, "lblSrcCount", "0");
  lblSrcCount->setStyleSheet(QStringLiteral("color: blue;"));
  lbl9 = MakeLabel(Panel1, "lbl9", "更改文件数量：");
  lblChangeCount = MakeLabel(Panel1, "lblChangeCount", "0");
  lblChangeCount->setStyleSheet(QStringLiteral("color: red;"));
  lbl10 = MakeLabel(Panel1, "lbl10", "删除文件数量：");
  lblDeleteCount = MakeLabel(Panel1, "lblDeleteCount", "0");
  lblDeleteCount->setStyleSheet(QStringLiteral("color: red;"));
  auto* counters = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{lbl8, lblSrcCount, lbl9, lblChangeCount, lbl10,
                                                     lblDeleteCount}) {
    counters->addWidget(w);
    if (w == lblSrcCount || w == lblChangeCount || w == lblDeleteCount) counters->addSpacing(16);
  }
  counters->addStretch(1);
  g->addLayout(counters, 1, 0, 1, 6);

  lbl25 = MakeLabel(Panel1, "lbl25", "处理后保存目录：");
  edtSaveDir = Named(new QLineEdit(Panel1), "edtSaveDir");
  btn1 = MakeSpeedButton(Panel1, "btn1", "...", "请选择处理后的图片保存目录.");
  btnOutputOptions = Named(new QPushButton(U("输出选项…"), Panel1), "btnOutputOptions");
  btnOutputOptions->setToolTip(U("方向、照片信息、文件时间、无损旋转、重名文件和 JPEG 质量"));
  lbl30 = MakeLabel(Panel1, "lbl30", "显示比例(%)：");
  edtDispZoom = Named(new QLineEdit(QStringLiteral("50"), Panel1), "edtDispZoom");
  edtDispZoom->setToolTip(U("显示比例范围在1到100之间"));
  edtDispZoom->setFixedWidth(40);
  udDispZoom = Named(new UpDown(edtDispZoom, 1, 100, 50, Panel1), "udDispZoom");
  auto* saveRow = new QHBoxLayout;
  saveRow->addWidget(lbl25);
  saveRow->addWidget(edtSaveDir, 1);
  saveRow->addWidget(btn1);
  saveRow->addWidget(btnOutputOptions);
  saveRow->addSpacing(8);
  saveRow->addWidget(lbl30);
  saveRow->addWidget(edtDispZoom);
  saveRow->addWidget(udDispZoom);
  g->addLayout(saveRow, 2, 0, 1, 6);
  lblPos = MakeLabel(Panel1, "lblPos", "");
  g->addWidget(lblPos, 3, 0, 1, 6);
  g->setColumnStretch(1, 1);
  g->setColumnStretch(3, 1);
  v8->addWidget(Panel1);

  scrlbx1 = Named(new QScrollArea(pnl8), "scrlbx1");
  scrlbx1->setWidgetResizable(true);
  scrlbx1->setFrameShape(QFrame::NoFrame);
  imgPre = Named(new ImageView, "imgPre");
  scrlbx1->setWidget(imgPre);
  scrlbx1->viewport()->installEventFilter(this);
  v8->addWidget(scrlbx1, 1);
  v->addWidget(pnl8, 1);

  Panel2 = Named(new QWidget(pnl7), "Panel2");
  Panel2->setFixedHeight(20);
  auto* h2 = new QHBoxLayout(Panel2);
  h2->setContentsMargins(4, 0, 4, 0);
  // A long tip is cut off with "…" instead of widening the window; its hint holds it whole.
  lblTips = Named(new ElidedLabel(QString(), Panel2), "lblTips");
  lblTips->setCursor(Qt::PointingHandCursor);
  h2->addWidget(lblTips, 1);
  v->addWidget(Panel2);

  Timer1 = Named(new QTimer(this), "Timer1");
  Timer1->setInterval(15000);
  Timer1->start();
}

void TfrmMain::buildAboutPage(QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(4, 2, 4, 2);
  grp4 = Named(new QGroupBox(U("关于"), page), "grp4");
  outer->addWidget(grp4);
  auto* g = new QGridLayout(grp4);
  g->setVerticalSpacing(2);
  imgProgramIcon = Named(new ImageView(grp4), "imgProgramIcon");
  imgProgramIcon->setFixedSize(216, 50);
  imgProgramIcon->setPicture(DrawLogo());
  imgProgramIcon->setCursor(Qt::PointingHandCursor);
  lbl11 = MakeLabel(grp4, "lbl11", kMakerSite);
  lbl11->setStyleSheet(QStringLiteral("color: blue;"));
  lbl11->setCursor(Qt::PointingHandCursor);
  lbl14 = MakeLabel(grp4, "lbl14", "Ver.: V2.3.121");
  // Numbers and addresses read the same in every language, so these two are not translated.
  lblTelephone = MakeLabel(grp4, "lblTelephone", "Tel.: +86 571 0000 0000");
  lblEmail = MakeLabel(grp4, "lblEmail", "E-mail: support@korvane.example");
  lbl15 = MakeLabel(grp4, "lbl15", "Language:");
  cbbLang = Named(new QComboBox(grp4), "cbbLang");
  cbbLang->setEnabled(false);
  cbbLang->setMinimumWidth(100);
  // The only network use of the window: the tips line's download, switchable with its address.
  chkDownloadTips = Named(new QCheckBox(U("启动时下载提示"), grp4), "chkDownloadTips");
  chkDownloadTips->setChecked(kTipsDownloadByDefault);
  edtTipsAddress = Named(new QLineEdit(grp4), "edtTipsAddress");
  edtTipsAddress->setToolTip(U("提示页面的地址（http 或 https）"));
  // The logo with the language choice under it; the maker's texts beside it.
  g->setVerticalSpacing(0);
  g->setContentsMargins(6, 2, 6, 2);
  g->addWidget(imgProgramIcon, 0, 0, 3, 1, Qt::AlignTop);
  auto* lang = new QHBoxLayout;
  lang->addWidget(lbl15);
  lang->addWidget(cbbLang);
  lang->addStretch(1);
  g->addLayout(lang, 3, 0);
  g->addWidget(lbl11, 0, 1);
  g->addWidget(lbl14, 1, 1);
  g->addWidget(lblTelephone, 2, 1);
  g->addWidget(lblEmail, 3, 1);
  g->addWidget(chkDownloadTips, 4, 0);
  g->addWidget(edtTipsAddress, 4, 1);
  g->setColumnStretch(1, 1);
  g->setHorizontalSpacing(16);
}

void TfrmMain::buildEffectsPage(QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  grp3 = Named(new QGroupBox(U("效果参数"), page), "grp3");
  outer->addWidget(grp3);
  auto* h = new QHBoxLayout(grp3);
  h->addWidget(Named(new QLineEdit(grp3), "edtEffect1"));
  h->addWidget(Named(new QLineEdit(grp3), "edtEffect2"));
  h->addWidget(Named(new QRadioButton(grp3), "rbEffect1"));
  h->addWidget(Named(new QRadioButton(grp3), "rbEffect2"));
  btnEffect = Named(new QPushButton(U("效果预览"), grp3), "btnEffect");
  h->addWidget(btnEffect);
}

void TfrmMain::connectHandlers() {
  auto guard = [this](void (TfrmMain::*handler)()) {
    return [this, handler] { Guarded(*this, [&] { (this->*handler)(); }); };
  };
  connect(btnOpen, &QToolButton::clicked, this, guard(&TfrmMain::btnOpenClick));
  auto* fileTypes = new QMenu(btnFileType);
  btnFileType->setMenu(fileTypes);
  // Filled as it opens, so its texts follow the language in use.
  connect(fileTypes, &QMenu::aboutToShow, this,
          [this, fileTypes] { Guarded(*this, [&] { fillFileTypeMenu(*fileTypes); }); });
  connect(btnSearch, &QPushButton::clicked, this, guard(&TfrmMain::btnSearchClick));
  connect(btnStopSearch, &QPushButton::clicked, this, guard(&TfrmMain::btnStopSearchClick));
  connect(chkFileSize, &QCheckBox::clicked, this, guard(&TfrmMain::chkFileSizeClick));
  connect(chkFileDate, &QCheckBox::clicked, this, guard(&TfrmMain::chkFileDateClick));
  connect(btnSelAll, &QToolButton::clicked, this, guard(&TfrmMain::btnSelAllClick));
  connect(btnDeSelAll, &QToolButton::clicked, this, guard(&TfrmMain::btnDeSelAllClick));
  connect(btnInverse, &QToolButton::clicked, this, guard(&TfrmMain::btnInverseClick));
  connect(btnAdd, &QToolButton::clicked, this, guard(&TfrmMain::btnAddClick));
  connect(btnDel, &QToolButton::clicked, this, guard(&TfrmMain::btnDelClick));
  connect(btnDelSel, &QPushButton::clicked, this, guard(&TfrmMain::btnDelSelClick));
  connect(btnAllDel, &QPushButton::clicked, this, guard(&TfrmMain::btnAllDelClick));
  connect(lstFiles, &QListWidget::itemDoubleClicked, this, guard(&TfrmMain::lstFilesDblClick));
  connect(edtDispZoom, &QLineEdit::textChanged, this, guard(&TfrmMain::edtDispZoomChange));
  connect(btn1, &QToolButton::clicked, this, guard(&TfrmMain::btn1Click));
  connect(btnOutputOptions, &QPushButton::clicked, this, guard(&TfrmMain::btnOutputOptionsClick));
  connect(btnStop, &QPushButton::clicked, this, guard(&TfrmMain::btnStopClick));
  connect(pgc1, &QTabWidget::currentChanged, this,
          [this](int index) { Guarded(*this, [&] { pgc1Change(index); }); });
  connect(imgProgramIcon, &ImageView::clicked, this, guard(&TfrmMain::imgProgramIconClick));
  connect(btnEffect, &QPushButton::clicked, this, guard(&TfrmMain::btnEffectClick));
  connect(imgPre, &ImageView::mouseDown, this, &TfrmMain::imageMouseDown);
  connect(imgPre, &ImageView::mouseMove, this, &TfrmMain::imageMouseMove);
  connect(imgPre, &ImageView::mouseUp, this, &TfrmMain::imageMouseUp);
  lbl11->installEventFilter(this);
  lstFiles->installEventFilter(this);
  lstFiles->viewport()->installEventFilter(this);
  // Enter in the folder or the file-type field starts the search (nothing while one runs).
  for (QLineEdit* field : {edtFolder, edtFileType})
    connect(field, &QLineEdit::returnPressed, btnSearch, &QPushButton::click);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scrlbx1->viewport() && event->type() == QEvent::Resize) {
    Guarded(*this, [this] { scrlbx1Resize(); });
  } else if (watched == lbl11 && event->type() == QEvent::MouseButtonRelease) {
    Guarded(*this, [this] { lbl11Click(); });
  } else if (watched == lstFiles && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Delete || key == Qt::Key_Return || key == Qt::Key_Enter) {
      Guarded(*this, [this, key] { lstFilesKeyDown(key); });
      return true;
    }
  } else if (watched == lstFiles->viewport() &&
             (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
    auto* drag = static_cast<QDragMoveEvent*>(event);
    if (canDropOnList(*drag->mimeData()))
      drag->acceptProposedAction();
    else
      drag->ignore();
    return true;
  } else if (watched == lstFiles->viewport() && event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    if (!canDropOnList(*drop->mimeData())) {
      drop->ignore();
      return true;
    }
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

void TfrmMain::FormCreate() {
  SetUpLanguage(*this);
  const QDate today = QDate::currentDate();
  dtpMax->setDate(today);
  // QDate::addMonths clamps the day to the shorter month (31 March gives the end of February).
  dtpMin->setDate(today.addMonths(-1));
  const std::string& pictures = folders_.pictures;
  edtFolder->setText(PathText(pictures.empty() || pictures.back() == '/'
                                                ? pictures
                                                : pictures + "/"));
  LoadSettings(*this);
  tipsList.clear();
  StartTips(*this);
  std::srand(unsigned(std::time(nullptr)));
}

void TfrmMain::FormDestroy() {
  SaveSettings(*this);
  tipsList.clear();
  languageList.clear();
}

void TfrmMain::pgc1Change(int index) { emit pageChanged(index); }

void TfrmMain::lbl11Click() { OpenWebAddress(QString::fromUtf8(kMakerSite)); }

void TfrmMain::imgProgramIconClick() { OpenWebAddress(msg(kLogoSite)); }

void TfrmMain::btnEffectClick() {
  // The effects page has no function.
}

}  // namespace tessaly
