// The main window's frame, its state, the guard and the file list operations.
#include <gtest/gtest.h>

#include "operations/ui/resize_tab.h"

#include "operations/ui/crop_tab.h"
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "app/ui/status_line.h"
#include "widgets/guard.h"
#include "widgets/prompts.h"
#include "widgets/updown.h"
#include "platform/errors.h"
#include "ui/window_fixture.h"

namespace tessaly {
namespace {

using test::WindowFixture;

// Builds a complete main window for each test through WindowFixture and drives it as a user would,
// by clicking its buttons and reading its controls. The handlers finish inside click(), so results
// can be checked on the next line. Their questions and dialogs go to the fixture's scripted
// prompts: answers must be queued before the click that needs them, and the records grow through
// the whole test, so positions in them count from its start. Delete tests work on real files in a
// temporary folder, and two tests use Qt's own dialogs to check the real prompt code.
QString U(const char* s) { return QString::fromUtf8(s); }

// Controls are found by object name anywhere below the window, so moving one to another pane does
// not break this test, but renaming it does.
TEST(MainWindowFrameTest, ControlsCarryTheirNamesCaptionsAndHints) {
  WindowFixture w;
  TfrmMain& m = *w.main;
  EXPECT_EQ(m.objectName(), "frmMain");
  EXPECT_EQ(m.windowTitle(), "Korvane images batch process");
  // The status line adds its height under the design area of 860 × 660.
  EXPECT_EQ(m.size(), QSize(860, 660 + StatusLine::kHeight));
  EXPECT_EQ(m.pnlSearchPane->width(), 304);

  struct Caption {
    const char* name;
    const char* text;
  };
  const Caption captions[] = {
      {"lblFolder", "文件目录："},       {"lblFileType", "文件类型："},       {"chkFileSize", "文件大小(字节)"},
      {"lblSizeFrom", "从"},               {"lblSizeTo", "到"},               {"chkFileDate", "文件日期"},
      {"lblDateFrom", "从"},               {"lblDateTo", "到"},               {"chkSub", "搜索时包含子目录"},
      {"btnSearch", "搜索"},        {"btnStopSearch", "停止"},    {"btnDelSel", "删除"},
      {"btnAllDel", "全部删除"},    {"lblPictureSize", "尺寸(像素)："},    {"lblOriginalFileSize", "原始文件大小："},
      {"btnStop", "停止"},          {"lblSrcCountCaption", "搜索文件数量："},   {"lblChangeCountCaption", "更改文件数量："},
      {"lblDeleteCountCaption", "删除文件数量："},  {"lblSaveDir", "处理后保存目录："}, {"lblDispZoom", "显示比例(%)："},
      {"lblSrcCount", "0"},         {"lblChangeCount", "0"},      {"lblDeleteCount", "0"},
      {"lblVersion", "Ver.: V2.3.121"},  {"lblLanguage", "Language:"},       {"btnEffect", "效果预览"},
      {"edtFileType", "*.jpg;*.bmp;*.png"}, {"edtMin", "1000"},   {"edtMax", "10000"},
      {"edtDispZoom", "50"},
  };
  // One table serves labels, buttons and edits. Check boxes are read through QAbstractButton too.
  // A control of another kind would leave the text empty and fail, since no row expects an empty
  // text.
  for (const Caption& c : captions) {
    QWidget* widget = m.findChild<QWidget*>(c.name);
    // Stops at a missing control, because the lines below would use a null pointer.
    ASSERT_TRUE(widget) << c.name;
    QString text;
    if (auto* l = qobject_cast<QLabel*>(widget)) text = l->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(widget)) text = b->text();
    else if (auto* e = qobject_cast<QLineEdit*>(widget)) text = e->text();
    EXPECT_EQ(text, U(c.text)) << c.name;
  }
  const Caption groups[] = {{"grpFileSearch", "搜索文件"}, {"grpSearchFilters", "搜索条件"}, {"grpAbout", "关于"}, {"grpEffect", "效果参数"}};
  // Group boxes carry a title instead of a text, so they need their own loop.
  for (const Caption& g : groups) {
    auto* box = m.findChild<QGroupBox*>(g.name);
    ASSERT_TRUE(box) << g.name;
    EXPECT_EQ(box->title(), U(g.text));
  }
  const Caption hints[] = {
      {"edtFolder", "可用分号(;)隔开多个目录"},
      {"btnOpen", "请选择需要搜索文件的目录"},
      {"edtFileType", "支持通配符(*,?), 用分号(;)隔开多种文件类型"},
      {"lstFiles", "可按下Ctrl或Shift键再点击鼠标进行多选.双击预览图片."},
      {"btnSelAll", "选择搜索结果中的所有文件."},
      {"btnDeSelAll", "清除搜索结果的选择."},
      {"btnInverse", "反向选择列表中的文件."},
      {"btnAdd", "添加需要增加水印的文件,文件可以用Ctrl或Shift进行多选."},
      {"btnDel", "删除搜索结果中选中的文件,可以用Ctrl或Shift进行多选,不删除物理文件."},
      {"btnDelSel", "删除当前选择的磁盘文件,删除后不能恢复."},
      {"btnAllDel", "删除所有搜索出来的磁盘文件,删除后不能恢复."},
      {"btnSaveDirBrowse", "请选择处理后的图片保存目录."},
      {"edtDispZoom", "显示比例范围在1到100之间"},
  };
  for (const Caption& h : hints) {
    QWidget* widget = m.findChild<QWidget*>(h.name);
    ASSERT_TRUE(widget) << h.name;
    EXPECT_EQ(widget->toolTip(), U(h.text)) << h.name;
  }
  // These have no fixed caption to compare, so only their presence is checked. The search is for
  // QObject because tmrTips is a timer and not a widget.
  for (const char* name : {"pnlPanes", "pnlSearchPane", "pnlWorkPane", "pnlPreviewPane", "pnlInfo", "pnlTips", "scrlbxPreview", "imgPre",
                           "lblTips", "lblPos", "edtSize", "edtFileSize", "edtSaveDir", "udDispZoom",
                           "dtpMin", "dtpMax", "cbbDateType", "cbbLang", "lblMakerSite", "imgProgramIcon",
                           "btnOpen", "tmrTips"})
    EXPECT_TRUE(m.findChild<QObject*>(name)) << name;
}

// The range and date fields start disabled because their filter boxes start unchecked, and both
// stop buttons because nothing is running yet.
TEST(MainWindowFrameTest, DesignStatesOfTheSearchControls) {
  WindowFixture w;
  TfrmMain& m = *w.main;
  EXPECT_FALSE(m.searchPane().edtMin()->isEnabled());
  EXPECT_FALSE(m.searchPane().edtMax()->isEnabled());
  EXPECT_FALSE(m.searchPane().cbbDateType()->isEnabled());
  EXPECT_FALSE(m.searchPane().dtpMin()->isEnabled());
  EXPECT_FALSE(m.searchPane().dtpMax()->isEnabled());
  EXPECT_FALSE(m.searchPane().btnStopSearch()->isEnabled());
  EXPECT_FALSE(m.statusPane().btnStop()->isEnabled());
  EXPECT_TRUE(m.searchPane().chkSub()->isChecked());
  EXPECT_FALSE(m.searchPane().chkFileSize()->isChecked());
  EXPECT_EQ(m.searchPane().cbbDateType()->count(), 3);
  EXPECT_EQ(m.searchPane().cbbDateType()->currentIndex(), 0);
  EXPECT_EQ(m.searchPane().cbbDateType()->itemText(2), U("最后访问时间"));
  // Extended selection is what makes the Ctrl and Shift multi-selection promised in the list's
  // hint work.
  EXPECT_EQ(m.listPane().lstFiles()->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(m.tmrTips->interval(), 15000);
  // Start-up: the dates span one month up to today, the folder is the program's.
  EXPECT_EQ(m.searchPane().dtpMax()->date(), QDate::currentDate());
  // addMonths stays within the target month: on 31 March the start date is the last day of
  // February.
  EXPECT_EQ(m.searchPane().dtpMin()->date(), QDate::currentDate().addMonths(-1));
  // The folder is shown with a closing slash, which the fixture's path does not have.
  EXPECT_EQ(m.searchPane().edtFolder()->text().toStdString(), w.programDir.path() + "/");
  // The state table's start values.
  EXPECT_FALSE(m.stopBatch);
  EXPECT_FALSE(m.stopSearch);
  EXPECT_FALSE(m.findChild<CropTab*>()->rectShown);
  EXPECT_EQ(m.findChild<ResizeTab*>()->canvasColor, clWhite);
  EXPECT_TRUE(m.previewPicture().empty());
  // Starting in a fresh folder, without a settings file, must not show any prompt.
  EXPECT_TRUE(w.prompts.silent());
}

TEST(MainWindowFrameTest, ClosingWritesTheSettingsFileEvenWhenNothingChanged) {
  WindowFixture w;
  const std::string settings = w.programDir.file("tessaly.dat");
  // Makes sure start-up has not written the file already, so that its later presence can only come
  // from closing.
  ASSERT_FALSE(std::filesystem::exists(settings));
  // Destroying the window is what closes it here. The prompts belong to the fixture and outlive
  // it, so an error during saving would still be recorded.
  w.main.reset();
  EXPECT_TRUE(std::filesystem::exists(settings));
  EXPECT_TRUE(w.prompts.errors.isEmpty());
}

// Pages are addressed by number, so their order is fixed, and hiding one must not renumber those
// after it. The hidden ones are 5 (tsStraighten) and 10 (tsEffects).
TEST(MainWindowFrameTest, ThirteenPagesInFixedOrderWithTwoHidden) {
  WindowFixture w;
  TfrmMain& m = *w.main;
  struct PageRow {
    const char* name;
    const char* caption;
  };
  const PageRow pages[] = {
      {"tsWatermark", "批量水印"}, {"tsResize", "批量缩放"}, {"tsFileSize", "文件大小"}, {"tsCrop", "批量截取"},
      {"tsRotate", "批量旋转"}, {"tsStraighten", "批量校正"}, {"tsColour", "修改颜色"},      {"tsOutline", "轮廓截取"},
      {"tsCombine", "批量合成"}, {"tsAbout", "关于帮助"}, {"tsEffects", "批量效果"},
      {"tsSharpen", "锐化"}, {"tsRecipe", "配方"},
  };
  // Fatal, because the loop below reads the table and the pages up to index 12.
  ASSERT_EQ(m.pgcOperations->count(), 13);
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(m.page(i)->objectName(), pages[i].name);
    EXPECT_EQ(m.pgcOperations->tabText(i), U(pages[i].caption));
    EXPECT_EQ(m.pgcOperations->isTabVisible(i), i != 5 && i != 10) << i;
  }
  EXPECT_EQ(m.pgcOperations->currentIndex(), 0);
  // Hidden pages stay reachable by index.
  m.pgcOperations->setCurrentIndex(10);
  // Hiding a tab only takes it out of the row; its page can still be made current from code.
  EXPECT_EQ(m.pgcOperations->currentWidget(), m.page(10));
}

// Settings and translation find controls by their names, so no two controls of the window may
// share one (Qt's own unnamed helper widgets aside).
TEST(MainWindowFrameTest, EveryControlNameIsUsedOnce) {
  WindowFixture w;
  QMap<QString, int> seen;
  // The search goes through all levels, so two panes may not use the same name even for controls
  // of their own.
  for (QWidget* widget : w.main->findChildren<QWidget*>()) {
    const QString name = widget->objectName();
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
    ++seen[name];
  }
  // Collects every repeated name first, so one failing run lists them all.
  QStringList twice;
  for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
    if (it.value() > 1) twice << it.key();
  }
  EXPECT_TRUE(twice.isEmpty()) << twice.join(", ").toStdString();
}

// At the design size the nine shown tab captions fit the tab row, so no tab hides behind scroll
// arrows.
TEST(MainWindowFrameTest, EveryShownTabFitsTheRowAtTheDesignSize) {
  WindowFixture w;
  TfrmMain& m = *w.main;
  m.resize(860, 660);
  m.show();
  // Tab positions are settled only once the window has been shown and its pending layout events
  // have run.
  QApplication::processEvents();
  const QTabBar* bar = m.pgcOperations->tabBar();
  for (int i = 0; i < bar->count(); ++i) {
    if (!bar->isTabVisible(i)) continue;
    const QRect tab = bar->tabRect(i);
    EXPECT_GE(tab.left(), 0) << i;
    // QRect::right() is left + width - 1, so the last column inside a bar of width 500 is 499.
    EXPECT_LE(tab.right(), bar->width() - 1) << i;
    // The bar could itself be wider than the tab widget around it, so the tab's right edge is also
    // checked in that widget's coordinates.
    EXPECT_LE(bar->mapTo(m.pgcOperations, tab.topRight()).x(), m.pgcOperations->width() - 1) << i;
  }
}

TEST(MainWindowFrameTest, PageChangeIsAnnounced) {
  WindowFixture w;
  QList<int> announced;
  QObject::connect(w.main.get(), &TfrmMain::pageChanged, [&](int index) { announced << index; });
  w.main->pgcOperations->setCurrentIndex(4);
  // Comparing the whole list also proves that one page change is announced once and not twice.
  EXPECT_EQ(announced, (QList<int>{4}));
}

// An exception with a text shows that text. A thrown value that is no exception, such as 42, still
// opens the box, but with an empty text. The third call shows that earlier failures do not stop
// later actions.
TEST(GuardTest, ErrorsReachTheErrorBoxAndTheWindowGoesOn) {
  WindowFixture w;
  Guarded(*w.main, [] { throw ConversionError("'abc' is not a valid integer value"); });
  Guarded(*w.main, [] { throw 42; });
  bool ran = false;
  Guarded(*w.main, [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(w.prompts.errors, (QStringList{"'abc' is not a valid integer value", ""}));
  EXPECT_TRUE(w.prompts.messages.isEmpty());
}

TEST(SearchControlsTest, FilterBoxesEnableTheirFields) {
  WindowFixture w;
  TfrmMain& m = *w.main;
  // click() toggles the box and sends the clicked signal as a user's click does: the first enables
  // the fields, the second disables them again.
  m.searchPane().chkFileSize()->click();
  EXPECT_TRUE(m.searchPane().edtMin()->isEnabled());
  EXPECT_TRUE(m.searchPane().edtMax()->isEnabled());
  m.searchPane().chkFileSize()->click();
  EXPECT_FALSE(m.searchPane().edtMin()->isEnabled());
  m.searchPane().chkFileDate()->click();
  EXPECT_TRUE(m.searchPane().dtpMin()->isEnabled());
  EXPECT_TRUE(m.searchPane().dtpMax()->isEnabled());
  EXPECT_TRUE(m.searchPane().cbbDateType()->isEnabled());
  m.searchPane().chkFileDate()->click();
  EXPECT_FALSE(m.searchPane().cbbDateType()->isEnabled());
}

TEST(SearchControlsTest, FolderBrowsersReplaceOnlyOnConfirmation) {
  WindowFixture w;
  TfrmMain& m = *w.main;
  m.searchPane().edtFolder()->setText("/old;/other");
  // One answer per click: the first browser is cancelled, the second returns a folder. The chosen
  // folder replaces the whole ";" list and is not appended to it.
  w.prompts.folders = {"", "/chosen"};
  m.searchPane().btnOpen()->click();
  EXPECT_EQ(m.searchPane().edtFolder()->text(), "/old;/other");
  m.searchPane().btnOpen()->click();
  EXPECT_EQ(m.searchPane().edtFolder()->text(), "/chosen");
  EXPECT_EQ(w.prompts.folderTitles.value(0), "Please select the search directory");

  m.outputRow().edtSaveDir()->setText("/out");
  w.prompts.folders = {"", "/saved"};
  m.outputRow().btnSaveDirBrowse()->click();
  EXPECT_EQ(m.outputRow().edtSaveDir()->text(), "/out");
  m.outputRow().btnSaveDirBrowse()->click();
  EXPECT_EQ(m.outputRow().edtSaveDir()->text(), "/saved");
  // Cancelled browsers are recorded too. The two search clicks took positions 0 and 1, so the
  // first save browser is at 2.
  EXPECT_EQ(w.prompts.folderTitles.value(2), "Please select the directory to save the processed picture");
}

TEST(SearchControlsTest, StopSearchOnlySetsTheFlag) {
  WindowFixture w;
  // The handler is called directly because the button is disabled while no search runs, and
  // click() does nothing on a disabled button.
  w.main->btnStopSearchClick();
  EXPECT_TRUE(w.main->stopSearch);
  EXPECT_TRUE(w.prompts.silent());
}

// The number in the edit is the starting point of each step, not the arrows' own last position,
// and the result is kept within 1 to 100.
TEST(UpDownTest, ArrowsWriteTheEditFromItsNumber) {
  WindowFixture w;
  TfrmMain& m = *w.main;
  EXPECT_EQ(m.previewPane().udDispZoom()->min(), 1);
  EXPECT_EQ(m.previewPane().udDispZoom()->max(), 100);
  EXPECT_EQ(m.previewPane().udDispZoom()->position(), 50);
  m.previewPane().udDispZoom()->upButton()->click();
  EXPECT_EQ(m.previewPane().edtDispZoom()->text(), "51");
  // Already at the maximum, so the step up changes nothing.
  m.previewPane().edtDispZoom()->setText("100");
  m.previewPane().udDispZoom()->upButton()->click();
  EXPECT_EQ(m.previewPane().edtDispZoom()->text(), "100");
  // The last position was 100, yet the step down gives 6, because the typed 7 counts.
  m.previewPane().edtDispZoom()->setText("7");
  m.previewPane().udDispZoom()->downButton()->click();
  EXPECT_EQ(m.previewPane().edtDispZoom()->text(), "6");
  // A text that is not a number is kept until an arrow is used; the arrow starts from the
  // last position.
  m.previewPane().edtDispZoom()->setText("abc");
  EXPECT_EQ(m.previewPane().edtDispZoom()->text(), "abc");
  // The last valid position was 6, from the step before, so one step up gives 7.
  m.previewPane().udDispZoom()->upButton()->click();
  EXPECT_EQ(m.previewPane().edtDispZoom()->text(), "7");
  // A typed number may lie below the range. A step down from 0 does not go to -1 but ends at the
  // minimum, 1.
  m.previewPane().edtDispZoom()->setText("0");
  m.previewPane().udDispZoom()->downButton()->click();
  EXPECT_EQ(m.previewPane().edtDispZoom()->text(), "1");
  // The Up and Down keys in the edit step like the arrows.
  const auto press = [&](Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    // sendEvent delivers the key straight to the edit, so the window needs neither to be shown nor
    // to have the focus.
    QApplication::sendEvent(m.previewPane().edtDispZoom(), &event);
  };
  press(Qt::Key_Up);
  EXPECT_EQ(m.previewPane().edtDispZoom()->text(), "2");
  m.previewPane().edtDispZoom()->setText("100");
  press(Qt::Key_Up);
  EXPECT_EQ(m.previewPane().edtDispZoom()->text(), "100");
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  EXPECT_EQ(m.previewPane().edtDispZoom()->text(), "98");
}

// --- file list operations ---

TEST(ListOperationsTest, SelectAllNoneAndInvert) {
  WindowFixture w;
  TfrmMain& m = *w.main;
  w.SetList({"a", "b", "c", "d"});
  m.listPane().btnInverse()->click();  // nothing selected: everything becomes selected
  EXPECT_EQ(w.SelectedRows(), (QList<int>{0, 1, 2, 3}));
  m.listPane().btnDeSelAll()->click();
  EXPECT_TRUE(w.SelectedRows().isEmpty());
  m.listPane().lstFiles()->item(1)->setSelected(true);
  m.listPane().lstFiles()->item(3)->setSelected(true);
  // Inverting {1, 3} of four rows gives {0, 2}, and inverting again restores {1, 3}.
  m.listPane().btnInverse()->click();
  EXPECT_EQ(w.SelectedRows(), (QList<int>{0, 2}));
  m.listPane().btnInverse()->click();
  EXPECT_EQ(w.SelectedRows(), (QList<int>{1, 3}));
  m.listPane().btnSelAll()->click();
  EXPECT_EQ(w.SelectedRows(), (QList<int>{0, 1, 2, 3}));
}

TEST(ListOperationsTest, AddAppendsInDialogOrderWithoutCounting) {
  WindowFixture w;
  TfrmMain& m = *w.main;
  w.SetList({"/x/a.jpg"});
  // Set by hand to a known value, so any change made by adding would show.
  m.statusPane().lblSrcCount()->setText("1");
  // The empty list is a cancelled dialog. The second answer repeats a file that is already listed.
  w.prompts.fileLists = {{}, {"/y/b.png", "/x/a.jpg"}};
  m.listPane().btnAdd()->click();  // cancelled
  EXPECT_EQ(w.ListTexts(), (QStringList{"/x/a.jpg"}));
  m.listPane().btnAdd()->click();
  // Added files go to the end in the order the dialog gave them, and a path already present is
  // listed again instead of being dropped.
  EXPECT_EQ(w.ListTexts(), (QStringList{"/x/a.jpg", "/y/b.png", "/x/a.jpg"}));
  // The counter still reads 1 although the list now has three rows: it counts files found by
  // searching, not files added by hand.
  EXPECT_EQ(m.statusPane().lblSrcCount()->text(), "1");
  EXPECT_EQ(w.prompts.openTitles.value(0), U("请选择需要增加水印的文件 - 添加文件"));
  EXPECT_EQ(w.prompts.openFilters.value(0),
            U("所有图片 (*.jpg;*.jpeg;*.png;*.bmp;*.webp;*.tif;*.tiff;*.gif;*.heic;*.heif;*.avif);;"
              "JPEG Image File (*.jpg);;PNG Image File (*.png);;Bitmaps (*.bmp);;WebP Image File (*.webp);;"
              "TIFF Image File (*.tif;*.tiff);;GIF Image File (*.gif);;"
              "HEIC and AVIF Image File (*.heic;*.heif;*.avif)"));
}

// The real open dialog splits its patterns at spaces only; the adapter hands it the ";"-separated
// lists of the window's filters in that form, so "所有图片" shows every picture kind.
TEST(ListOperationsTest, OpenDialogSeesEachPatternOfAFilter) {
  struct Row {
    const char* filter;
    QStringList patterns;  // of the first filter, as the dialog's file model applies them
  };
  // The last row has a semicolon in the description and a space after the one between its
  // patterns. Neither may produce an extra or an empty pattern.
  const Row rows[] = {
      {"所有图片 (*.jpg;*.png;*.bmp);;JPEG Image File (*.jpg)", {"*.jpg", "*.png", "*.bmp"}},
      {"Bitmaps (*.bmp)", {"*.bmp"}},
      {"a;b (*.jpg; *.png)", {"*.jpg", "*.png"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.filter);
    const QString converted = QtNameFilters(U(row.filter));
    // A double semicolon separates whole filters and must survive, while a single one between
    // patterns becomes a space.
    EXPECT_EQ(converted.count(QStringLiteral(";;")), U(row.filter).count(QStringLiteral(";;")));
    QFileDialog dialog(nullptr, QStringLiteral("t"), QString(), converted);
    // Qt's own dialog keeps a file system model as a child, whose patterns can be read without
    // showing the dialog. A native dialog would offer nothing to inspect.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->nameFilters(), row.patterns);
  }
  EXPECT_EQ(QtNameFilters(U("所有图片 (*.jpg;*.png;*.bmp);;Bitmaps (*.bmp)")),
            U("所有图片 (*.jpg *.png *.bmp);;Bitmaps (*.bmp)"));
}

TEST(ListOperationsTest, RemoveTakesSelectedEntriesOnly) {
  WindowFixture w;
  TfrmMain& m = *w.main;
  w.SetList({"a", "b", "c", "d"});
  // A deliberately wrong count. It must stay 9 when nothing is removed, and later become 2, the
  // number of rows left, and not 9 - 2 = 7.
  m.statusPane().lblSrcCount()->setText("9");
  m.listPane().btnDel()->click();  // nothing selected: nothing changes, not even the counter
  EXPECT_EQ(w.ListTexts().size(), 4);
  EXPECT_EQ(m.statusPane().lblSrcCount()->text(), "9");
  m.listPane().lstFiles()->item(0)->setSelected(true);
  // Rows 0 and 2 are not adjacent: taking out row 0 moves "c" from row 2 to row 1, so removal has
  // to allow for the shift. Otherwise "d" would go and "c" would stay.
  m.listPane().lstFiles()->item(2)->setSelected(true);
  m.listPane().btnDel()->click();
  EXPECT_EQ(w.ListTexts(), (QStringList{"b", "d"}));
  EXPECT_EQ(m.statusPane().lblSrcCount()->text(), "2");
}

// Gives the tests real files to delete. The files' folder is separate from the program folder, so
// the settings file never mixes with them.
class DeleteFromDiskTest : public ::testing::Test {
 protected:
  // Creates a small file and returns its full path in the form the list holds, so the same string
  // serves as list entry and as path on disk.
  QString Make(const std::string& name) {
    test::WriteTextFile(files.file(name), "x");
    return QString::fromStdString(files.file(name));
  }
  test::TempDir files;
  WindowFixture w;
};

TEST_F(DeleteFromDiskTest, ReadOnlyMiddleEntryStaysSelected) {
  TfrmMain& m = *w.main;
  const QString a = Make("a.jpg"), b = Make("b.jpg"), c = Make("c.jpg"), d = Make("d.jpg");
  // On POSIX systems removing a file depends on the folder's permissions, not on the file's own,
  // so a plain unlink would succeed here. The file stays only if its missing write permission is
  // respected.
  ASSERT_EQ(chmod(b.toStdString().c_str(), 0444), 0);
  w.SetList({a, b, c, d});
  for (int row : {0, 1, 2}) m.listPane().lstFiles()->item(row)->setSelected(true);
  m.statusPane().lblSrcCount()->setText("4");
  w.prompts.questionAnswers = {true};
  m.listPane().btnDelSel()->click();
  EXPECT_EQ(w.prompts.questions,
            (QStringList{"This action will remove the file from the disk irrecoverably, are you sure?"}));
  // Enter must not delete files for good.
  EXPECT_EQ(w.prompts.questionDefaults, std::vector{Prompts::DefaultButton::No});
  // The failed deletion of b.jpg does not stop the run: c.jpg after it is still deleted. d.jpg was
  // never selected.
  EXPECT_EQ(w.ListTexts(), (QStringList{b, d}));
  // b.jpg has moved up from row 1 to row 0 and keeps its selection, which shows the user what
  // could not be deleted.
  EXPECT_EQ(w.SelectedRows(), (QList<int>{0}));
  // Only the two files really deleted are counted, not the three selected. The source counter
  // keeps its 4, unlike after removing entries from the list with btnDel.
  EXPECT_EQ(m.statusPane().lblDeleteCount()->text(), "2");
  EXPECT_EQ(m.statusPane().lblSrcCount()->text(), "4");
  EXPECT_FALSE(std::filesystem::exists(a.toStdString()));
  EXPECT_TRUE(std::filesystem::exists(b.toStdString()));
  EXPECT_FALSE(std::filesystem::exists(c.toStdString()));
  EXPECT_TRUE(std::filesystem::exists(d.toStdString()));
}

// The real question box: Enter presses the default button it was given.
TEST(QtPromptsTest, EnterAnswersTheQuestionsDefaultButton) {
  QWidget owner;
  QtPrompts prompts(&owner);
  for (auto [defaultButton, yes] : {std::pair{Prompts::DefaultButton::No, false}, {Prompts::DefaultButton::Yes, true}}) {
    bool pressed = false;
    // question() blocks in its own event loop until it is answered, so the key press must be
    // scheduled beforehand. The timer fires inside that loop, when the box is already the active
    // modal widget.
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_NE(box, nullptr);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      // The key goes to the box and not to one of its buttons, so the box itself has to pick its
      // default button.
      QApplication::sendEvent(box, &enter);
      pressed = true;
    });
    EXPECT_EQ(prompts.question("Sure?", defaultButton), yes);
    // Shows that the answer came from the key press and not from a box that closed by itself.
    EXPECT_TRUE(pressed);
  }
}

TEST_F(DeleteFromDiskTest, AnswerNoOrEmptyListDeletesNothing) {
  TfrmMain& m = *w.main;
  // With an empty list the user gets a message and is not asked for confirmation.
  m.listPane().btnAllDel()->click();
  EXPECT_EQ(w.prompts.messages, (QStringList{"No picture files, please try again after searching!"}));
  EXPECT_TRUE(w.prompts.questions.isEmpty());

  const QString a = Make("a.jpg");
  w.SetList({a});
  w.prompts.questionAnswers = {false};
  m.listPane().btnAllDel()->click();
  EXPECT_EQ(w.ListTexts(), (QStringList{a}));
  EXPECT_TRUE(std::filesystem::exists(a.toStdString()));
  // Nothing selected: the question is still asked, nothing goes.
  w.prompts.questionAnswers = {true};
  m.listPane().btnDelSel()->click();
  // Counts the refused question as well: one from btnAllDel and one from btnDelSel.
  EXPECT_EQ(w.prompts.questions.size(), 2);
  EXPECT_TRUE(std::filesystem::exists(a.toStdString()));
}

TEST_F(DeleteFromDiskTest, DeleteAllKeepsVanishedFilesAndTheCounter) {
  TfrmMain& m = *w.main;
  const QString a = Make("a.jpg"), b = Make("b.jpg");
  w.SetList({a, b});
  // One confirmation for each of the two clicks on btnAllDel below.
  w.prompts.questionAnswers = {true, true};
  m.listPane().btnAllDel()->click();
  EXPECT_TRUE(w.ListTexts().isEmpty());
  EXPECT_EQ(m.statusPane().lblDeleteCount()->text(), "2");
  // Lists the same paths again although their files are gone. A file that cannot be deleted keeps
  // its row, and the counter stays at 2 instead of rising to 4.
  w.SetList({a, b});  // both already gone
  m.listPane().btnAllDel()->click();
  EXPECT_EQ(w.ListTexts(), (QStringList{a, b}));
  EXPECT_EQ(m.statusPane().lblDeleteCount()->text(), "2");
}

}  // namespace
}  // namespace tessaly
