// The tips line of the main window: the first tick downloads, every tick shows a tip, a click
// opens only web links.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include "app/tips.h"
#include "app/ui/tbmain.h"
#include "app/ui/tips_ui.h"
#include "support/local_server.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {

// Receives the addresses the window asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

namespace {

class TipsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* scheme : {"http", "https", "javascript", "file", "ftp"}) {
      QDesktopServices::setUrlHandler(scheme, &catcher_, "open");
    }
  }
  void TearDown() override {
    for (const char* scheme : {"http", "https", "javascript", "file", "ftp"}) {
      QDesktopServices::unsetUrlHandler(scheme);
    }
    SetTipsAddress(kTipsAddress);
  }

  test::TempDir dir_;
  test::FakePrompts prompts_;
  UrlCatcher catcher_;
};

TEST_F(TipsWindow, TimerTicksEveryFifteenSeconds) {
  TfrmMain main(dir_.path(), &prompts_);
  EXPECT_EQ(main.Timer1->interval(), 15000);
  EXPECT_TRUE(main.Timer1->isActive());
  EXPECT_FALSE(main.tipsLoaded);
}

TEST_F(TipsWindow, TheTipLineLooksLikeALink) {
  TfrmMain main(dir_.path(), &prompts_);
  EXPECT_TRUE(main.lblTips->font().underline());
  EXPECT_EQ(main.lblTips->font().pixelSize(), 13);
  EXPECT_EQ(main.lblTips->font().family(), QString::fromUtf8("宋体"));
  EXPECT_EQ(main.lblTips->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(main.lblTips->text().isEmpty());
}

TEST_F(TipsWindow, FirstTickDownloadsAndShowsATip) {
  test::LocalServer server(test::HttpResponse("200 OK", "Crop many pictures@#$http://a.example/crop\r\n"));
  SetTipsAddress(server.address());
  TfrmMain main(dir_.path(), &prompts_);
  Timer1Timer(main);
  server.Join();
  EXPECT_TRUE(main.tipsLoaded);
  EXPECT_EQ(test::ReadTextFile(dir_.file("tipsupd.dat")),
            "Crop many pictures@#$http://a.example/crop\r\n");
  EXPECT_EQ(main.lblTips->text(), "Crop many pictures >>");
  EXPECT_EQ(main.lblTips->toolTip(), "Crop many pictures");
  EXPECT_EQ(main.tipLink, "http://a.example/crop");
  lblTipsClick(main);
  ASSERT_EQ(catcher_.opened.size(), 1);
  EXPECT_EQ(catcher_.opened[0].toString(), "http://a.example/crop");

  // Later ticks pick from the list read once; the page is not fetched again.
  std::string request = server.request();
  test::WriteTextFile(dir_.file("tipsupd.dat"), "other@#$http://b.example/\n");
  Timer1Timer(main);
  EXPECT_EQ(main.tipLink, "http://a.example/crop");
  EXPECT_TRUE(prompts_.silent());
}

TEST_F(TipsWindow, NoNetworkLeavesTheLineEmptyAndTheFileEmpty) {
  SetTipsAddress("http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/tips.asp");
  test::WriteTextFile(dir_.file("tipsupd.dat"), "old@#$http://old.example/\n");
  TfrmMain main(dir_.path(), &prompts_);
  Timer1Timer(main);
  EXPECT_EQ(test::ReadTextFile(dir_.file("tipsupd.dat")), "");
  EXPECT_TRUE(main.tipsList.isEmpty());
  EXPECT_EQ(main.lblTips->text(), "");
  EXPECT_EQ(main.tipLink, "");
  lblTipsClick(main);
  EXPECT_TRUE(catcher_.opened.isEmpty());
  EXPECT_TRUE(prompts_.silent());
}

TEST_F(TipsWindow, AnUnwritableTipsFileIsReportedOnceThroughTheTimer) {
  SetTipsAddress("http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/tips.asp");
  TfrmMain main(dir_.file("missing"), &prompts_);
  prompts_.clearRecords();
  QMetaObject::invokeMethod(main.Timer1, "timeout");
  QMetaObject::invokeMethod(main.Timer1, "timeout");
  EXPECT_EQ(prompts_.errors.size(), 1);
  EXPECT_TRUE(main.tipsList.isEmpty());
}

struct LineCase {
  const char* name;
  const char* line;
  const char* caption;
  const char* link;
  bool opens;
};

class TipLines : public TipsWindow, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TipLines, ShowAndOpenAsTheRulesSay) {
  TfrmMain main(dir_.path(), &prompts_);
  main.tipsLoaded = true;  // the list is already read
  main.tipLink = "http://before.example/";
  main.tipsList = QStringList{QString::fromUtf8(GetParam().line)};
  Timer1Timer(main);
  EXPECT_EQ(main.lblTips->text().toStdString(), GetParam().caption);
  EXPECT_EQ(main.tipLink, GetParam().link);
  lblTipsClick(main);
  EXPECT_EQ(catcher_.opened.size(), GetParam().opens ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TipLines,
    ::testing::Values(
        LineCase{"emptyLine", "", " >>", "", false},
        LineCase{"twoSeparators", "a@#$https://b.example/?x=@#$y", "a >>",
                 "https://b.example/?x=@#$y", true},
        LineCase{"endsAtSeparator", "just text@#$", "just text >>", "", false},
        LineCase{"noSeparator", "  http://c.example/", " >>", "http://c.example/", true},
        LineCase{"javascriptLink", "x@#$javascript:alert(1)", "x >>", "javascript:alert(1)", false},
        LineCase{"fileLink", "x@#$file:///etc/passwd", "x >>", "file:///etc/passwd", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TipsWindow, EmptyListChangesNothing) {
  TfrmMain main(dir_.path(), &prompts_);
  main.tipsLoaded = true;
  main.lblTips->setText("kept >>");
  main.tipLink = "http://kept.example/";
  Timer1Timer(main);
  EXPECT_EQ(main.lblTips->text(), "kept >>");
  EXPECT_EQ(main.tipLink, "http://kept.example/");
}

}  // namespace
}  // namespace tessaly

#include "tips_test.moc"
