// The window's file search: fields to entries, filters, messages, stopping, counters, idle state.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <fcntl.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <filesystem>

#include "widgets/list_rows.h"
#include "ui/window_fixture.h"

namespace tessaly {
namespace {

using test::WindowFixture;

class WindowSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tree.file("sub/deeper"));
    std::filesystem::create_directory(tree.file("other"));
    std::filesystem::create_directory(tree.file("folder.jpg"));  // a directory named like a picture
    for (const char* name : {"a.jpg", "b.PNG", " c.png", "d.bmp", "e.gif", "sub/s.jpg",
                             "sub/deeper/t.jpg", "other/o.jpg"})
      test::WriteTextFile(tree.file(name), std::string(1000, 'x'));
    w.main->searchPane().chkSub()->setChecked(false);
    w.main->statusPane().lblChangeCount()->setText("7");
    w.main->statusPane().lblDeleteCount()->setText("3");
  }
  // Runs the search with these fields; returns the entries in list order.
  QStringList Search(const QString& folders, const QString& types) {
    w.main->searchPane().edtFolder()->setText(folders);
    w.main->searchPane().edtFileType()->setText(types);
    w.main->searchPane().btnSearch()->click();
    return w.ListTexts();
  }
  static QStringList Sorted(QStringList list) {
    list.sort();
    return list;
  }
  QString T(const char* name = "") { return QString::fromStdString(tree.path()) + name; }
  void ExpectIdle() {
    EXPECT_TRUE(w.main->searchPane().btnSearch()->isEnabled());
    EXPECT_FALSE(w.main->searchPane().btnStopSearch()->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }

  test::TempDir tree;
  WindowFixture w;
};

TEST_F(WindowSearchTest, PatternsAndFoldersGiveEntriesInTheirOrder) {
  struct Case {
    const char* name;
    QString folders;
    QString types;
    QStringList expected;  // pattern order, then folder order; within one listing sorted here
  };
  const QString t = T();
  const Case cases[] = {
      {"two patterns", t, "*.jpg;*.png", {t + "/a.jpg", t + "/ c.png", t + "/b.PNG"}},
      {"space after the separator", t, "*.jpg; *.png", {t + "/a.jpg", t + "/ c.png"}},
      {"trailing separator", t, "*.bmp;", {t + "/d.bmp"}},
      {"leading separator", t, ";*.bmp", {t + "/d.bmp"}},
      {"trimmed pattern field", t, "  *.bmp  ", {t + "/d.bmp"}},
      {"same folder twice, once with a trailing slash",
       t + ";" + t + "/",
       "*.bmp",
       {t + "/d.bmp", t + "/d.bmp"}},  // no second slash
      {"spaces around folders",
       "  " + t + " ;  " + t + "/other ",
       "*.jpg",
       {t + "/a.jpg", t + "/other/o.jpg"}},
      {"a file matched by two patterns is listed twice",
       t,
       "a.*;*.jpg",
       {t + "/a.jpg", t + "/a.jpg"}},
      {"missing folder adds nothing", t + "/none;" + t, "*.bmp", {t + "/d.bmp"}},
      {"pattern with a folder part", t, "sub/*.jpg", {t + "/s.jpg"}},
  };
  for (const Case& c : cases) {
    QStringList found = Search(c.folders, c.types);
    // Directory order is the file system's; compare each pattern-and-folder block sorted.
    EXPECT_EQ(Sorted(found), Sorted(c.expected)) << c.name;
    EXPECT_EQ(w.main->statusPane().lblSrcCount()->text(), QString::number(c.expected.size()))
        << c.name;
    EXPECT_EQ(w.main->statusPane().lblChangeCount()->text(), "0");
    EXPECT_EQ(w.main->statusPane().lblDeleteCount()->text(), "0");
    ExpectIdle();
  }
  // Pattern order holds across blocks: all JPEGs before all PNGs.
  QStringList found = Search(t, "*.png;*.jpg");
  ASSERT_EQ(found.size(), 3);
  EXPECT_TRUE(found[2].endsWith("a.jpg"));
  EXPECT_TRUE(w.prompts.silent());
}

TEST_F(WindowSearchTest, DoubledFolderSeparatorSearchesTheRoot) {
  // The empty folder between ";;" is the root folder "/"; its entries begin with "/".
  QStringList found = Search(T() + ";;" + T(), "tessaly-no-such-file-*.jpg;*.bmp");
  EXPECT_EQ(found, (QStringList{T("/d.bmp"), T("/d.bmp")}));
}

TEST_F(WindowSearchTest, SubFoldersWhenTicked) {
  w.main->searchPane().chkSub()->setChecked(true);
  QStringList found = Search(T(), "*.jpg");
  // The folder's own files first, then each sub-folder's tree; entries carry the sub-folder part.
  ASSERT_EQ(found.size(), 4);
  EXPECT_EQ(found[0], T("/a.jpg"));
  EXPECT_TRUE(found.contains(T("/sub/s.jpg")));
  EXPECT_TRUE(found.contains(T("/sub/deeper/t.jpg")));
  EXPECT_TRUE(found.contains(T("/other/o.jpg")));
  EXPECT_LT(found.indexOf(T("/sub/s.jpg")), found.indexOf(T("/sub/deeper/t.jpg")));
}

TEST_F(WindowSearchTest, SizeFilterWithTypedLimits) {
  test::WriteTextFile(tree.file("small.jpg"), std::string(999, 'x'));
  test::WriteTextFile(tree.file("big.jpg"), std::string(1001, 'x'));
  TfrmMain& m = *w.main;
  m.searchPane().chkFileSize()->click();
  struct Case {
    const char* min;
    const char* max;
    QStringList expected;
  };
  const Case cases[] = {
      {"1000", "1000", {T("/a.jpg")}},
      {"999.9", "1000", {T("/a.jpg"), T("/small.jpg")}},
      {"1001", "1000", {}},
      {"0", "100000", {T("/a.jpg"), T("/big.jpg"), T("/small.jpg")}},
  };
  for (const Case& c : cases) {
    m.searchPane().edtMin()->setText(c.min);
    m.searchPane().edtMax()->setText(c.max);
    EXPECT_EQ(Sorted(Search(T(), "*.jpg")), Sorted(c.expected)) << c.min << " " << c.max;
  }
}

TEST_F(WindowSearchTest, DateFilterOnTodayListsTodaysFiles) {
  TfrmMain& m = *w.main;
  test::WriteTextFile(tree.file("old.jpg"), "x");
  struct timespec old[2] = {{86400 * 365, 0}, {86400 * 365, 0}};  // 1971
  ASSERT_EQ(utimensat(AT_FDCWD, tree.file("old.jpg").c_str(), old, 0), 0);
  m.searchPane().chkFileDate()->click();
  m.searchPane().dtpMin()->setDate(QDate::currentDate());
  m.searchPane().dtpMax()->setDate(QDate::currentDate());
  for (int kind : {0, 2}) {
    m.searchPane().cbbDateType()->setCurrentIndex(kind);
    EXPECT_EQ(Search(T(), "*.jpg"), (QStringList{T("/a.jpg")})) << kind;
  }
  // Typed text that is none of the items: the last-write time.
  m.searchPane().cbbDateType()->setEditText("something");
  EXPECT_EQ(Search(T(), "*.jpg"), (QStringList{T("/a.jpg")}));
  m.searchPane().dtpMin()->setDate(QDate(1971, 1, 1));
  m.searchPane().cbbDateType()->setCurrentIndex(0);
  EXPECT_EQ(Sorted(Search(T(), "*.jpg")), (QStringList{T("/a.jpg"), T("/old.jpg")}));
}

TEST_F(WindowSearchTest, EmptyFieldsAreReported) {
  TfrmMain& m = *w.main;
  w.SetList({"kept"});
  Search(T(), "   ");
  EXPECT_EQ(w.prompts.messages, (QStringList{"File type can not be empty, please set up and try again!"}));
  EXPECT_EQ(w.ListTexts(), (QStringList{"kept"}));
  EXPECT_EQ(m.statusPane().lblChangeCount()->text(), "7");

  Search("  ", "*.jpg");
  EXPECT_EQ(w.prompts.messages.value(1), "Search directory can not be empty, please set up and try again!");
  EXPECT_TRUE(w.ListTexts().isEmpty());
  ExpectIdle();
}

TEST_F(WindowSearchTest, SizeLimitThatIsNoNumberFailsAfterClearing) {
  TfrmMain& m = *w.main;
  w.SetList({"old entry"});
  for (const char* bad : {"abc", ""}) {
    m.searchPane().edtMin()->setText(bad);  // the filter is off: the limit is read all the same
    Search(T(), "*.jpg");
    EXPECT_EQ(w.prompts.errors.last(), QString("'%1' is not a valid floating point value").arg(bad));
    EXPECT_TRUE(w.ListTexts().isEmpty());
    ExpectIdle();
  }
}

TEST_F(WindowSearchTest, StopClickedDuringTheMessageQueueStepEndsAfterThatEntry) {
  TfrmMain& m = *w.main;
  for (int i = 0; i < 5; ++i) test::WriteTextFile(tree.file("other/x" + std::to_string(i) + ".bmp"), "x");
  // The click waits in the message queue; the search's first message-queue step runs it, at the
  // only BMP of the first folder, which is still listed. The second folder and pattern are skipped.
  QMetaObject::invokeMethod(m.searchPane().btnStopSearch(), "click", Qt::QueuedConnection);
  QStringList found = Search(T() + ";" + T("/other"), "*.bmp;*.jpg");
  EXPECT_EQ(found, (QStringList{T("/d.bmp")}));
  EXPECT_EQ(m.statusPane().lblSrcCount()->text(), "1");
  EXPECT_EQ(m.statusPane().lblChangeCount()->text(), "0");
  EXPECT_EQ(m.statusPane().lblDeleteCount()->text(), "0");
  EXPECT_TRUE(m.stopSearch);  // stays set until the next search
  ExpectIdle();
  Search(T(), "*.jpg");
  EXPECT_FALSE(m.stopSearch);
  EXPECT_EQ(w.ListTexts(), (QStringList{T("/a.jpg")}));
}

TEST_F(WindowSearchTest, LargeFolderStaysResponsiveAndStops) {
  TfrmMain& m = *w.main;
  m.show();
  std::filesystem::create_directory(tree.file("many"));
  for (int i = 0; i < 20000; ++i) {
    const std::string name = tree.file("many/f" + std::to_string(i) + ".jpg");
    FILE* f = fopen(name.c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
  }
  // Entries reach the list while the search runs; a stop click queued when some have arrived
  // ends it early.
  int seenWhileBusy = 0;
  QObject::connect(m.listPane().lstFiles()->model(), &QAbstractItemModel::rowsInserted, &m, [&] {
    if (!m.searchPane().btnSearch()->isEnabled() && seenWhileBusy == 0) {
      seenWhileBusy = m.listPane().lstFiles()->count();
      QMetaObject::invokeMethod(m.searchPane().btnStopSearch(), "click", Qt::QueuedConnection);
    }
  });
  QElapsedTimer clock;
  clock.start();
  QStringList found = Search(T("/many"), "*.jpg");
  EXPECT_LT(clock.elapsed(), 20000);
  EXPECT_GT(found.size(), 0);
  if (seenWhileBusy > 0 && seenWhileBusy < 20000) {
    EXPECT_LT(found.size(), 20000);
  }
  // Without a stop the whole folder is listed (a click still queued from a search that ended
  // before the click ran is delivered first).
  seenWhileBusy = -1;
  QApplication::processEvents();
  clock.restart();
  found = Search(T("/many"), "*.jpg");
  EXPECT_EQ(found.size(), 20000);
  EXPECT_LT(clock.elapsed(), 20000);
}

TEST_F(WindowSearchTest, ListButtonsDuringASearchSeeEveryEntryFoundSoFar) {
  TfrmMain& m = *w.main;
  for (int i = 0; i < 300; ++i) test::WriteTextFile(tree.file("other/x" + std::to_string(i) + ".jpg"), "x");
  // The add button's first click runs at the search's first message-queue step, before the first
  // entry is listed; the second runs once at least one batch of entries is waiting.
  w.prompts.fileLists = {{"/first.png"}, {"/second.png"}};
  QMetaObject::invokeMethod(m.listPane().btnAdd(), "click", Qt::QueuedConnection);
  QObject::connect(m.listPane().lstFiles()->model(), &QAbstractItemModel::rowsInserted, &m, [&] {
    if (m.listPane().lstFiles()->count() == 1) {
      QMetaObject::invokeMethod(m.listPane().btnAdd(), "click", Qt::QueuedConnection);
      QThread::msleep(120);  // the next message-queue step finds found entries waiting
    }
  });
  QStringList found = Search(T("/other"), "*.jpg");
  ASSERT_EQ(found.size(), 303);
  EXPECT_EQ(found[0], "/first.png");
  const int second = found.indexOf("/second.png");
  ASSERT_GT(second, 1);
  // Everything before the second added file was found before its click ran.
  for (int i = 1; i < second; ++i) EXPECT_TRUE(found[i].startsWith(T("/other/")));
  EXPECT_EQ(m.statusPane().lblSrcCount()->text(), "303");
}

TEST_F(WindowSearchTest, SearchingStateWhileListing) {
  TfrmMain& m = *w.main;
  bool busySeen = false;
  QObject::connect(m.listPane().lstFiles()->model(), &QAbstractItemModel::rowsInserted, &m, [&] {
    busySeen = !m.searchPane().btnSearch()->isEnabled() &&
               m.searchPane().btnStopSearch()->isEnabled() &&
               QApplication::overrideCursor() != nullptr;
  });
  Search(T(), "*.jpg");
  EXPECT_TRUE(busySeen);
  ExpectIdle();
}

TEST_F(WindowSearchTest, LongEntriesWidenTheList) {
  TfrmMain& m = *w.main;
  m.resize(860, 660);
  m.show();
  QApplication::processEvents();
  const std::string longName(150, 'n');
  test::WriteTextFile(tree.file(longName + ".jpg"), "x");
  Search(T(), "*.jpg");
  const int width = ListTextExtent(m.listPane().lstFiles()->font())
                        .width(T("/") + QString::fromStdString(longName) + ".jpg");
  EXPECT_EQ(m.listExtent, width);
  QApplication::processEvents();
  EXPECT_GT(m.listPane().lstFiles()->horizontalScrollBar()->maximum(), 0);
  // A short result keeps the list's own width as the extent.
  Search(T(), "*.bmp");
  EXPECT_EQ(m.listExtent, m.listPane().lstFiles()->width());
}

TEST_F(WindowSearchTest, WidestEntryOfSeveralFoldersSetsTheExtent) {
  TfrmMain& m = *w.main;
  m.resize(860, 660);
  m.show();
  QApplication::processEvents();
  // Short names under a long folder are the widest entries, whichever folder is searched first.
  const std::string longFolder(120, 'f');
  std::filesystem::create_directory(tree.file(longFolder));
  test::WriteTextFile(tree.file(longFolder + "/x.jpg"), "x");
  const QString folders[] = {T() + ";" + T("/") + QString::fromStdString(longFolder),
                             T("/") + QString::fromStdString(longFolder) + ";" + T()};
  for (const QString& folderField : folders) {
    const QStringList found = Search(folderField, "*.jpg");
    ASSERT_EQ(found.size(), 2) << folderField.toStdString();
    ListTextExtent extent(m.listPane().lstFiles()->font());
    int widest = m.listPane().lstFiles()->width();
    for (const QString& entry : found) widest = std::max(widest, extent.width(entry));
    EXPECT_EQ(m.listExtent, widest) << folderField.toStdString();
  }
}

// The pattern field keeps its design value; its menu offers every picture format, and a chosen
// format's patterns find those files.
TEST_F(WindowSearchTest, TheFileTypeMenuAddsTheNewFormatsPatterns) {
  EXPECT_EQ(w.main->searchPane().edtFileType()->text(), "*.jpg;*.bmp;*.png");
  QMenu* menu = w.main->searchPane().btnFileType()->menu();
  ASSERT_TRUE(menu);
  QMetaObject::invokeMethod(menu, "aboutToShow");
  QStringList texts;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) texts << action->text();
  EXPECT_EQ(texts.value(0), QString::fromUtf8("所有图片 (*.jpg;*.jpeg;*.png;*.bmp;*.webp;*.tif;*.tiff;*.gif;*.heic;*.heif;*.avif)"));
  EXPECT_TRUE(texts.contains("GIF (*.gif)")) << texts.join(" | ").toStdString();
  EXPECT_TRUE(texts.contains("HEIC / AVIF (*.heic;*.heif;*.avif)"));
  for (QAction* action : menu->actions())
    if (action->text().startsWith("GIF")) action->trigger();
  EXPECT_EQ(w.main->searchPane().edtFileType()->text(), "*.jpg;*.bmp;*.png;*.gif");
  w.main->searchPane().edtFolder()->setText(T());
  w.main->searchPane().btnSearch()->click();
  EXPECT_TRUE(w.ListTexts().contains(T("/e.gif"))) << w.ListTexts().join(" | ").toStdString();
  menu->actions().first()->trigger();  // all pictures: only what is missing is added
  EXPECT_EQ(w.main->searchPane().edtFileType()->text(),
            "*.jpg;*.bmp;*.png;*.gif;*.jpeg;*.webp;*.tif;*.tiff;*.heic;*.heif;*.avif");
}

}  // namespace
}  // namespace tessaly
