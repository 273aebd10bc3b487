// The window with large lists and long work: the status line's progress, selections in one step,
// the tips line that keeps the window's size, drag and drop and keys on the list, and where the
// folder browsers open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "app/ui/elided_label.h"
#include "app/ui/status_line.h"
#include "app/ui/tbmain.h"
#include "imaging/image_file.h"
#include "operations/ui/batch_run.h"
#include "operations/ui/resize_tab.h"
#include "support/support.h"
#include "ui/window_fixture.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using test::WindowFixture;

// Drives a real TfrmMain by clicks, sent events and direct slot calls, then reads the result back
// from its widgets, its FakePrompts and the files on disk. Fixtures give each test its own window
// and temporary folders; the batch worker count is outside them, so WorkerRunTest sets it and puts
// it back. A click that starts a run comes back only when the run is over, while timers go on
// firing inside it. Timers armed before the click are therefore the way to look at the window, or
// press another button, in mid-run.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Every shown control of the design area and where it sits in the window.
QMap<QString, QRect> ControlPlaces(TfrmMain& main) {
  QMap<QString, QRect> places;
  for (QWidget* w : main.centralWidget()->findChildren<QWidget*>()) {
    // The name is the map's key, so unnamed widgets can't be tracked. isVisible() is false for
    // everything until the window is shown, so call this only after show().
    if (w->objectName().isEmpty() || !w->isVisible()) continue;
    // Positions are mapped to the window, not the direct parent, so a control also counts as moved
    // when a pane around it moves.
    places[w->objectName()] = QRect(w->mapTo(&main, QPoint(0, 0)), w->size());
  }
  return places;
}

// ---- the status line ----

TEST(StatusLineTest, WindowGrowsByTheLineAndEveryControlKeepsItsPlace) {
  WindowFixture w;
  TfrmMain& m = *w.main;
  m.show();
  QApplication::processEvents();
  EXPECT_EQ(m.size(), QSize(860, 660 + StatusLine::kHeight));
  EXPECT_EQ(m.centralWidget()->geometry(), QRect(0, 0, 860, 660));
  EXPECT_EQ(m.statusLine().geometry(), QRect(0, 660, 860, StatusLine::kHeight));
  const QMap<QString, QRect> withLine = ControlPlaces(m);
  // These two names keep the comparison below from passing on two empty maps.
  ASSERT_TRUE(withLine.contains("btnStop"));
  ASSERT_TRUE(withLine.contains("lblTips"));

  // The same window without the line at the design size: nothing has moved or changed size.
  m.statusLine().hide();
  // The central widget gets back exactly its 660 rows, the height it also had above the line, so
  // equal maps mean the line took no space from the controls.
  m.resize(860, 660);
  QApplication::processEvents();
  EXPECT_EQ(ControlPlaces(m), withLine);
}

TEST(StatusLineTest, RunAndSearchTexts) {
  // The second argument turns an English text into the shown one; this one hands it back
  // unchanged, so the expected strings can be plain English.
  StatusLine line(nullptr, [](const char* english) { return QString::fromUtf8(english); });
  struct Case {
    int done, total;
    double seconds;
    const char* text;
  };
  // The rate is done / seconds and the time left is the remaining files / rate: 50 files in 10 s
  // give 5.0 per second, and the other 150 need 30 s. With no file done there is no rate, so only
  // the count is shown, even after 3 s. From an hour on, hours are added: 8999 files at 1.0 per
  // second are 8999 s, or 2:29:59.
  const Case cases[] = {
      {0, 200, 0.0, "0 of 200 files"},
      {0, 200, 3.0, "0 of 200 files"},
      {50, 200, 10.0, "50 of 200 files, 5.0 files per second, 0:30 left"},
      {3, 7, 2.0, "3 of 7 files, 1.5 files per second, 0:03 left"},  // 2.67 s rounds up
      {10, 4000, 1.0, "10 of 4000 files, 10.0 files per second, 6:39 left"},
      {1, 9000, 1.0, "1 of 9000 files, 1.0 files per second, 2:29:59 left"},
      {200, 200, 40.0, "200 of 200 files, 5.0 files per second, 0:00 left"},
  };
  for (const Case& c : cases) EXPECT_EQ(line.runText(c.done, c.total, c.seconds), c.text) << c.text;
  EXPECT_EQ(line.searchText(3, 120), "Searching: 3 folders, 120 files found");
}

TEST(StatusLineTest, ANestedActivityTakesTheLineOverAndGivesItBack) {
  StatusLine line(nullptr, [](const char* english) { return QString::fromUtf8(english); });
  // beginRun and beginSearch return a number for the activity; progress and end must be given that
  // number, which is how the line knows a covered run from the one on top.
  const int run = line.beginRun(10);
  EXPECT_EQ(line.label()->text(), "0 of 10 files");
  EXPECT_EQ(line.bar()->maximum(), 10);
  const int search = line.beginSearch();
  EXPECT_TRUE(line.label()->text().startsWith("Searching: 0 folders"));
  EXPECT_EQ(line.bar()->maximum(), 0);  // busy, no known end
  line.runProgress(run, 10);            // the run underneath goes on unseen
  EXPECT_TRUE(line.label()->text().startsWith("Searching:"));
  // Ending the search shows the run again with the progress it reported while covered, 10 of 10
  // and not the 0 of 10 from before. Only the start of the text is compared, since the rate after
  // it depends on real time.
  line.end(search);
  EXPECT_TRUE(line.label()->text().startsWith("10 of 10 files")) << line.label()->text().toStdString();
  EXPECT_EQ(line.bar()->value(), 10);
  line.end(run);
  EXPECT_TRUE(line.label()->text().isEmpty());
  // The line itself is never shown here, so isVisible() would be false in any case; isHidden()
  // tells whether the bar was hidden on its own account.
  EXPECT_TRUE(line.bar()->isHidden());
}

// What the status line and the counters show each time the message queue runs.
struct QueueWatch {
  // `main` is captured by reference and must outlive the watch. The lambda also holds `this`, so a
  // watch must stay where it was made.
  explicit QueueWatch(TfrmMain& main) {
    // An interval of 0 fires on each pass of the event loop, so a sample is taken whenever the
    // work in progress lets the queue run.
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [this, &main] {
      lines << main.statusLine().label()->text();
      found << main.statusPane().lblSrcCount()->text();
      // Kept true once seen, because the bar is hidden again by the time the test looks.
      barShown = barShown || main.statusLine().bar()->isVisible();
    });
    timer.start();
  }
  QTimer timer;
  QStringList lines;
  QStringList found;
  bool barShown = false;
};

class RunStatusTest : public test::TabTest {};

TEST_F(RunStatusTest, ARunShowsItsFilesAndTheLineTellsHowItEnded) {
  // The bar's isVisible(), which the watch samples, can be true only inside a shown window.
  main.show();
  for (int i = 0; i < 3; ++i) AddPicture("p" + std::to_string(i) + ".png", test::MakePattern(4, 3));
  auto* tab = main.findChild<ResizeTab*>("ResizeTab");
  ASSERT_TRUE(tab);
  tab->edtPer->setText("50");
  QueueWatch watch(main);
  // The whole run happens inside this call, and the watch fills up meanwhile.
  tab->btnZoomGo->click();
  watch.timer.stop();
  ASSERT_TRUE(prompts.silent()) << prompts.errors.join("|").toStdString();
  // An empty list would mean that the run never let the message queue run; it also guards first()
  // below.
  ASSERT_FALSE(watch.lines.isEmpty());
  EXPECT_TRUE(watch.lines.first().startsWith("0 of 3 files")) << watch.lines.first().toStdString();
  EXPECT_TRUE(watch.barShown);
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "3");
  // The line keeps how the run ended, without the bar.
  EXPECT_TRUE(
      main.statusLine().label()->text().startsWith("Done: 3 written, 0 skipped, 0 failed in "))
      << main.statusLine().label()->text().toStdString();
  EXPECT_TRUE(main.statusLine().bar()->isHidden());
}

TEST(StatusLineTest, ASearchShowsFoldersAndFilesAndCountsEachFolderAsItIsDone) {
  WindowFixture w;
  TfrmMain& m = *w.main;
  m.show();
  test::TempDir tree;
  // Three folders of 400 files make the 1200 expected below. All of them lie one level down, so
  // the search finds them only with chkSub on.
  for (int f = 0; f < 3; ++f) {
    const std::string folder = tree.file("d" + std::to_string(f));
    fs::create_directory(folder);
    for (int i = 0; i < 400; ++i) Touch(folder + "/f" + std::to_string(i) + ".jpg");
  }
  m.searchPane().edtFolder()->setText(QString::fromStdString(tree.path()));
  m.searchPane().edtFileType()->setText("*.jpg");
  m.searchPane().chkSub()->setChecked(true);
  QueueWatch watch(m);
  m.btnSearchClick();
  watch.timer.stop();
  ASSERT_FALSE(watch.lines.isEmpty());
  EXPECT_TRUE(watch.lines.first().startsWith("Searching: ")) << watch.lines.first().toStdString();
  EXPECT_TRUE(watch.barShown);
  EXPECT_EQ(m.listPane().lstFiles()->count(), 1200);
  EXPECT_EQ(m.statusPane().lblSrcCount()->text(), "1200");
  // A finished search leaves the line empty, unlike a run, which leaves its summary there.
  EXPECT_TRUE(m.statusLine().label()->text().isEmpty());
}

// ---- runs on the workers ----

// The resize tab's start button over pictures of data/, on three workers.
class WorkerRunTest : public test::TabTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it creates data/out and points the save field at it.
    test::TabTest::SetUp();
    SetBatchWorkers(3);
    tab = main.findChild<ResizeTab*>("ResizeTab");
    // A fatal failure in SetUp skips the test body, so the tests can use `tab` without checking
    // it. TearDown still runs and puts the worker count back.
    ASSERT_TRUE(tab);
    tab->rbPer->setChecked(true);
    tab->edtPer->setText("50");
    tab->edtWidth->setText("10");  // read whichever mode is on
    tab->edtHeight->setText("10");
  }
  // The worker count is not part of the window, so without this it would carry over into later
  // tests.
  void TearDown() override { SetBatchWorkers(0); }
  // `count` pictures p0.png … of `width` × `height`, listed in order.
  void AddPictures(int count, int width, int height) {
    for (int i = 0; i < count; ++i) AddPicture(Name(i), test::MakePhoto(width, height));
  }
  static std::string Name(int i) { return "p" + std::to_string(i) + ".png"; }
  // A result has the name of its source, in data/out instead of data, so one Name(i) serves for
  // both.
  bool Written(int i) const { return fs::exists(data.file("out/" + Name(i))); }
  int WrittenCount(int count) const {
    int written = 0;
    for (int i = 0; i < count; ++i) written += Written(i);
    return written;
  }
  // Idle means all three signs of a run are gone: the stop button is off, the start button is on
  // again, and no override cursor is set (overrideCursor() is null then).
  bool Idle() const {
    return !main.statusPane().btnStop()->isEnabled() && tab->btnZoomGo->isEnabled() &&
           !QApplication::overrideCursor();
  }
  // Belongs to the window; looked up in SetUp.
  ResizeTab* tab = nullptr;
};

TEST_F(WorkerRunTest, EveryFileIsWrittenWhileTheWindowGoesOnServing) {
  AddPictures(12, 300, 200);
  int ticks = 0;
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start();
  tab->btnZoomGo->click();
  timer.stop();
  EXPECT_TRUE(prompts.silent()) << prompts.errors.join("|").toStdString();
  EXPECT_EQ(WrittenCount(12), 12);
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "12");
  EXPECT_GT(ticks, 0);  // the window's thread ran its timers while the workers worked
  EXPECT_TRUE(Idle());
  // The same bytes as a run one file at a time.
  SetBatchWorkers(1);
  // At 50 per cent the picture is 150 × 100, far below the limit of 1 << 20 bytes, so the whole
  // file is compared.
  const std::string first = test::FirstBytes(data.file("out/p5.png"), 1 << 20);
  // Removed so that the second read can only see what the second run wrote; the old file would
  // match itself.
  fs::remove(data.file("out/p5.png"));
  tab->btnZoomGo->click();
  EXPECT_EQ(test::FirstBytes(data.file("out/p5.png"), 1 << 20), first);
}

TEST_F(WorkerRunTest, StopLetsTheFilesInHandFinishAndStartsNoOther) {
  AddPictures(60, 400, 300);
  // A marker value: if the stop comes before any file is written, the counter is expected to stay
  // as it was, at 99.
  main.statusPane().lblChangeCount()->setText("99");
  // Fires the first time the run lets the event loop work, which presses the stop button from
  // inside the click below.
  QTimer::singleShot(0, &main, [&] { main.statusPane().btnStop()->click(); });
  tab->btnZoomGo->click();
  const int written = WrittenCount(60);
  EXPECT_LT(written, 60);
  // Every file started was finished and counted; no partial file is left.
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(),
            written > 0 ? QString::number(written) : QString("99"));
  // A partial file under some temporary extension would show up here.
  for (const auto& entry : fs::directory_iterator(data.file("out")))
    EXPECT_EQ(entry.path().extension(), ".png") << entry.path();
  EXPECT_TRUE(prompts.silent());
  EXPECT_TRUE(Idle());
}

TEST_F(WorkerRunTest, AnErrorStartsNoOtherFileAndNamesTheFailedFile) {
  AddPictures(6, 40, 30);
  // Overwritten after it was listed, so the entry stays in the list and only reading it as a
  // picture fails.
  test::WriteTextFile(data.file(Name(2)), "not a picture");
  bool idleAtReport = false;
  // Records the state at the moment of the report: the run has to restore the buttons and the
  // cursor before it shows the error, not after.
  prompts.onError = [&](const QString&) { idleAtReport = Idle(); };
  tab->btnZoomGo->click();
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].startsWith(QString::fromStdString(data.file(Name(2))) + ": "))
      << prompts.errors[0].toStdString();
  // Files 0 and 1 come before the failing one, so they were already started and must be finished
  // in spite of the error.
  EXPECT_TRUE(Written(0));
  EXPECT_TRUE(Written(1));
  EXPECT_FALSE(Written(2));
  // The files after it that other workers had in hand may be written; all written are counted.
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), QString::number(WrittenCount(6)));
  EXPECT_TRUE(idleAtReport);
  EXPECT_TRUE(Idle());
}

// Another start button pressed during a run on the workers is refused with a message; the run
// goes on to its end. (Two runs at once would write into one folder in no known order.)
TEST_F(WorkerRunTest, AnotherStartButtonDuringTheRunIsRefused) {
  AddPictures(40, 400, 300);
  QPushButton* other = main.findChild<QPushButton*>("btnSizeGo");
  ASSERT_TRUE(other);
  bool stopOnDuringRun = false;
  QTimer::singleShot(0, &main, [&] {
    // click() does nothing on a disabled button, so the message expected below also shows that
    // this button stays enabled during a run and that the refusal comes from its handler.
    other->click();
    stopOnDuringRun = main.statusPane().btnStop()->isEnabled();
  });
  tab->btnZoomGo->click();
  // Comparing the whole list also checks that the message came exactly once.
  EXPECT_EQ(prompts.messages,
            QStringList{"A run is going on. Wait for its end or stop it, then try again!"});
  EXPECT_TRUE(stopOnDuringRun);  // the refusal leaves the run's busy state alone
  EXPECT_EQ(WrittenCount(40), 40);
  for (const auto& entry : fs::directory_iterator(data.file("out")))
    EXPECT_NE(entry.path().extension(), ".jpg") << entry.path();  // nothing of the file-size tab
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "40");
  EXPECT_TRUE(other->isEnabled());
  EXPECT_TRUE(Idle());
}

// ---- selections ----

class SelectionTest : public testing::Test {
 protected:
  void SetUp() override {
    QStringList entries;
    for (int i = 0; i < 10; ++i) entries << QString("/p/%1.jpg").arg(i);
    w.SetList(entries);
    // A pair of neighbours, a single row and the last row, so that both selected and unselected
    // stretches of different lengths get inverted.
    for (int row : {1, 2, 5, 9}) w.main->listPane().lstFiles()->item(row)->setSelected(true);
  }
  // The rows of a selection object.
  static QList<int> Rows(const QItemSelection& selection) {
    QList<int> rows;
    for (const QModelIndex& index : selection.indexes()) rows << index.row();
    // A selection holds ranges in no promised order; sorting makes the rows comparable with a
    // plain list.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  WindowFixture w;
};

TEST_F(SelectionTest, EachButtonChangesTheSelectionInOneAnnouncedStep) {
  struct Case {
    const char* button;
    QList<int> after, selected, deselected;
  };
  // `selected` and `deselected` are only the differences from rows 1, 2, 5 and 9: btnSelAll
  // announces the six rows that were not yet selected, not all ten.
  const Case cases[] = {
      {"btnSelAll", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 3, 4, 6, 7, 8}, {}},
      {"btnDeSelAll", {}, {}, {1, 2, 5, 9}},
      {"btnInverse", {0, 3, 4, 6, 7, 8}, {0, 3, 4, 6, 7, 8}, {1, 2, 5, 9}},
  };
  for (const Case& c : cases) {
    // Run again for each case to get back to the same four rows. It must come before the
    // connections below, or its own selection changes would be counted.
    SetUp();
    QListWidget& list = *w.main->listPane().lstFiles();
    QList<std::pair<QItemSelection, QItemSelection>> changes;
    int itemChanges = 0;
    const auto a = QObject::connect(
        list.selectionModel(), &QItemSelectionModel::selectionChanged,
        [&](const QItemSelection& selected, const QItemSelection& deselected) {
          changes.append({selected, deselected});
        });
    const auto b = QObject::connect(&list, &QListWidget::itemSelectionChanged, [&] { ++itemChanges; });
    w.main->findChild<QAbstractButton*>(c.button)->click();
    // Both lambdas refer to variables of this pass of the loop, so they must be disconnected
    // before it ends.
    QObject::disconnect(a);
    QObject::disconnect(b);
    EXPECT_EQ(w.SelectedRows(), c.after) << c.button;
    // Fatal, because the checks below read changes[0].
    ASSERT_EQ(changes.size(), 1) << c.button;
    EXPECT_EQ(itemChanges, 1) << c.button;
    EXPECT_EQ(Rows(changes[0].first), c.selected) << c.button;
    EXPECT_EQ(Rows(changes[0].second), c.deselected) << c.button;
    // Row 9 was made current by SetList.
    EXPECT_EQ(list.currentRow(), 9) << c.button;  // the focus mark stays where it was
  }
}

TEST_F(SelectionTest, InvertTwiceRestoresAndMouseSelectionsGoOnFromTheResult) {
  QListWidget& list = *w.main->listPane().lstFiles();
  w.main->btnInverseClick();
  w.main->btnInverseClick();
  EXPECT_EQ(w.SelectedRows(), (QList<int>{1, 2, 5, 9}));
  // A Ctrl-click toggles one row of a selection the buttons made.
  list.selectionModel()->select(list.model()->index(3, 0), QItemSelectionModel::Toggle);
  // Row 3 was off and goes on, row 5 was on and goes off: {1, 2, 5, 9} becomes {1, 2, 3, 9}.
  list.selectionModel()->select(list.model()->index(5, 0), QItemSelectionModel::Toggle);
  EXPECT_EQ(w.SelectedRows(), (QList<int>{1, 2, 3, 9}));
  w.main->btnInverseClick();
  EXPECT_EQ(w.SelectedRows(), (QList<int>{0, 4, 5, 6, 7, 8}));
  w.main->btnDeSelAllClick();
  EXPECT_TRUE(w.SelectedRows().isEmpty());
  w.main->btnInverseClick();
  EXPECT_EQ(w.SelectedRows().size(), 10);
}

TEST(SelectionOnLargeListTest, AlternatingSelectionOfFiftyThousandRunsInvertsQuickly) {
  WindowFixture w;
  QStringList entries;
  for (int i = 0; i < 100000; ++i) entries << QString("/p/%1.jpg").arg(i);
  w.SetList(entries);
  // Every second row as a range of its own gives 50,000 ranges that can't be joined, the worst
  // case for code that works range by range.
  QItemSelection every;
  for (int i = 0; i < 100000; i += 2)
    every.append(QItemSelectionRange(w.main->listPane().lstFiles()->model()->index(i, 0)));
  w.main->listPane().lstFiles()->selectionModel()->select(every, QItemSelectionModel::Select);
  // Started only now, so filling the list and making the selection don't count.
  QElapsedTimer clock;
  clock.start();
  // The even rows become the odd ones, then all rows are selected, and the last inversion leaves
  // none.
  w.main->btnInverseClick();
  w.main->btnSelAllClick();
  w.main->btnInverseClick();
  EXPECT_LT(clock.elapsed(), 2000);  // generous for a loaded machine; the benchmark holds 0.1 s
  EXPECT_TRUE(w.main->listPane().lstFiles()->selectionModel()->selection().isEmpty());
}

// ---- the tips line ----

TEST(TipsLineTest, ALongTipIsCutOffAndNeverWidensTheWindow) {
  WindowFixture w;
  TfrmMain& m = *w.main;
  m.show();
  QApplication::processEvents();
  const QSize before = m.size();
  const QString tip = QString("Resize a whole folder ").repeated(20);  // 440 characters
  m.lblTips->setText(tip + " >>");
  m.lblTips->setToolTip(tip);
  QApplication::processEvents();
  EXPECT_EQ(m.size(), before);
  EXPECT_LE(m.lblTips->width(), m.pnlTips->width());
  auto* label = qobject_cast<ElidedLabel*>(m.lblTips);
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->shownText().endsWith(QString::fromUtf8("…")));
  EXPECT_LT(label->shownText().size(), tip.size());
  // The last character is the ellipsis; what stands before it must be an unchanged beginning of
  // the tip.
  EXPECT_TRUE(tip.startsWith(label->shownText().chopped(1)));
  EXPECT_EQ(m.lblTips->text(), tip + " >>");  // the caption itself is whole
  EXPECT_EQ(m.lblTips->toolTip(), tip);

  m.lblTips->setText("Short tip >>");
  QApplication::processEvents();
  // A text that fits is shown whole, without an ellipsis, so the label must work out its cut anew
  // for each text.
  EXPECT_EQ(label->shownText(), "Short tip >>");
  EXPECT_EQ(m.size(), before);
}

// ---- drag and drop, keys ----

class ListDropTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data.file("sub"));
    // Two names fall outside the patterns set below (c.txt, sub/f.gif), D.JPG tests upper case,
    // and sub/ holds one match that only a search of sub-folders finds.
    for (const char* name : {"a.jpg", "b.png", "c.txt", "D.JPG", "sub/e.jpg", "sub/f.gif"})
      Touch(data.file(name));
    m.searchPane().edtFileType()->setText("*.jpg;*.png");
  }
  QString Path(const char* name) const { return QString::fromStdString(data.file(name)); }
  // Sends a drag of `paths` over the list and drops it; returns whether the list took it.
  bool Drop(const QStringList& paths) {
    // The events keep only a pointer to this object, so it must live until both have been handled.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    // In a scrolling list, drag and drop events arrive at the viewport, not at the list widget
    // itself.
    QWidget* target = m.listPane().lstFiles()->viewport();
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A real drag that is refused on entering never leads to a drop, so none is sent.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QApplication::processEvents();  // the drop is handled once the drag has ended
    return drop.isAccepted();
  }
  test::TempDir data;
  WindowFixture w;
  // Must stay declared after `w`, since members are initialised in order of declaration and this
  // one reads w.main.
  TfrmMain& m = *w.main;
};

TEST_F(ListDropTest, DroppedFilesOfTheFieldsTypesAreAppendedOnce) {
  w.SetList({Path("a.jpg")});
  m.statusPane().lblSrcCount()->setText("1");
  // Covers each reason to leave a file out: a.jpg is already listed, c.txt has the wrong type, and
  // b.png comes twice in one drop. D.JPG is taken although the pattern is in lower case.
  ASSERT_TRUE(Drop({Path("a.jpg"), Path("b.png"), Path("c.txt"), Path("b.png"), Path("D.JPG")}));
  EXPECT_EQ(w.ListTexts(), (QStringList{Path("a.jpg"), Path("b.png"), Path("D.JPG")}));
  EXPECT_EQ(m.statusPane().lblSrcCount()->text(), "3");  // "Files found" counts the list
}

TEST_F(ListDropTest, DroppedFolderIsSearchedWithThePatternsAndTheSubFolderChoice) {
  // b.png is listed beforehand, so the folder's three matches add only two entries.
  w.SetList({Path("b.png")});
  m.searchPane().chkSub()->setChecked(false);
  ASSERT_TRUE(Drop({QString::fromStdString(data.path())}));
  QStringList listed = w.ListTexts();
  EXPECT_EQ(listed.size(), 3);
  EXPECT_EQ(listed.count(Path("b.png")), 1);
  EXPECT_TRUE(listed.contains(Path("a.jpg")));
  EXPECT_TRUE(listed.contains(Path("D.JPG")));
  EXPECT_EQ(m.statusPane().lblSrcCount()->text(), "3");
  // A dropped folder is searched like one typed in, and the search button must be usable again
  // afterwards.
  EXPECT_TRUE(m.searchPane().btnSearch()->isEnabled());

  m.searchPane().chkSub()->setChecked(true);
  ASSERT_TRUE(Drop({QString::fromStdString(data.path())}));
  listed = w.ListTexts();
  EXPECT_EQ(listed.size(), 4);  // only the sub-folder's picture is new
  // New entries go to the end, so the single new one is the last.
  EXPECT_EQ(listed.last(), Path("sub/e.jpg"));
}

TEST_F(ListDropTest, TextAndDropsDuringASearchAreRefused) {
  QMimeData text;
  text.setText("a.jpg");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(m.listPane().lstFiles()->viewport(), &enter);
  EXPECT_FALSE(enter.isAccepted());

  // The list judges by this button whether a search is going on, so switching it off is enough to
  // have the drop refused.
  m.searchPane().btnSearch()->setEnabled(false);  // as while a search runs
  EXPECT_FALSE(Drop({Path("a.jpg")}));
  EXPECT_EQ(m.listPane().lstFiles()->count(), 0);
}

TEST_F(ListDropTest, DeleteRemovesTheSelectedEntriesAndEnterPreviewsTheCurrentOne) {
  const std::string picture = data.file("p.png");
  SaveBitmapByExt(test::MakePattern(6, 4), ".png", picture);
  w.SetList({Path("a.jpg"), QString::fromStdString(picture), Path("b.png"), Path("D.JPG")});
  // Rows 0 and 2 are selected while SetList left row 3 current but unselected; D.JPG staying in
  // the list shows that Delete goes by the selection and not by the current row.
  m.listPane().lstFiles()->item(0)->setSelected(true);
  m.listPane().lstFiles()->item(2)->setSelected(true);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(m.listPane().lstFiles(), &del);
  EXPECT_EQ(w.ListTexts(), (QStringList{QString::fromStdString(picture), Path("D.JPG")}));
  EXPECT_EQ(m.statusPane().lblSrcCount()->text(), "2");
  EXPECT_TRUE(fs::exists(data.file("a.jpg")));  // removed from the list only

  m.listPane().lstFiles()->setCurrentRow(0);
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
    // Cleared for each key, so the size of the first preview can't pass for that of the second.
    m.previewPane().edtSize()->clear();
    QKeyEvent enter(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(m.listPane().lstFiles(), &enter);
    EXPECT_EQ(m.previewPane().edtSize()->text(), "6 X 4") << key;
  }
}

TEST_F(ListDropTest, EnterInTheFolderOrTypeFieldSearches) {
  m.searchPane().edtFolder()->setText(QString::fromStdString(data.path()));
  for (QLineEdit* field : {m.searchPane().edtFolder(), m.searchPane().edtFileType()}) {
    // Emptied so that the four entries must come from this field's key. The count also needs
    // chkSub on, which the test leaves as the new window has it.
    m.listPane().lstFiles()->clear();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    EXPECT_EQ(m.listPane().lstFiles()->count(), 4)
        << field->objectName().toStdString();  // with sub/e.jpg
  }
}

// ---- folder browsers ----

TEST(FolderBrowserTest, BrowsersOpenInTheFieldsFolderElseHome) {
  WindowFixture w;
  TfrmMain& m = *w.main;
  test::TempDir folder;
  const QString existing = QString::fromStdString(folder.path());
  // Never created, so it stands for a folder that is gone.
  const QString missing = existing + "/none";
  struct Case {
    QString field;
    QString start;
  };
  const Case searchCases[] = {
      {existing, existing},
      {missing + ";" + existing, existing},  // the first folder of the field that exists
      {missing, QDir::homePath()},
      {"", QDir::homePath()},
  };
  // Each browser with its field: the folder it opened in for each case; cancelled, so the field
  // keeps its text.
  const auto check = [&](QLineEdit* field, void (TfrmMain::*click)(), const auto& cases) {
    for (const Case& c : cases) {
      // Drops the records of the case before, so that exactly one opened browser is counted for
      // each click.
      w.prompts.clearRecords();
      field->setText(c.field);
      (m.*click)();
      ASSERT_EQ(w.prompts.folderStarts.size(), 1);
      EXPECT_EQ(w.prompts.folderStarts[0], c.start) << c.field.toStdString();
      EXPECT_EQ(field->text(), c.field);
    }
  };
  check(m.searchPane().edtFolder(), &TfrmMain::btnOpenClick, searchCases);
  // The save field names a single folder, so there is no case with a list of folders.
  const Case saveCases[] = {{existing, existing}, {missing, QDir::homePath()}, {"", QDir::homePath()}};
  check(m.outputRow().edtSaveDir(), &TfrmMain::btnSaveDirBrowseClick, saveCases);
}

}  // namespace
}  // namespace tessaly
