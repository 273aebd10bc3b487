// The tips line of the main window: the first tick downloads, every tick shows a tip, a click
// opens only web links.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/tips.h"
#include "app/ui/tbmain.h"
#include "app/ui/settings_ui.h"
#include "app/ui/tips_ui.h"
#include "support/local_server.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {

// Receives the addresses the window asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Addresses are appended in the order they are opened, so a test can check both the number of
  // openings and which address came first.
  QList<QUrl> opened;
 public slots:
  // Qt calls this slot by its name, given as the string "open" to setUrlHandler, so the name, the
  // slots section and the single QUrl parameter have to stay as they are.
  void open(const QUrl& url) { opened << url; }
};

namespace {

// Lets the message queue run until the window's download has ended (at most ten seconds).
void WaitForTips(TfrmMain& main) {
  // The download reports back through the message queue, so the wait has to run events; merely
  // sleeping would never let it end. On a timeout the function returns quietly and the caller's
  // own checks fail.
  QElapsedTimer clock;
  clock.start();
  while (TipsDownloadRunning(main) && clock.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // One more turn delivers whatever was queued while the download was ending.
  QCoreApplication::processEvents();
}

// Gives each test its own folder, prompts and address catcher. The URL handlers and the tips
// address belong to the whole process, so TearDown has to undo both before the next test runs.
class TipsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The schemes that must not be opened are caught too. Without a handler of its own, a wrongly
    // opened file or ftp link would go to the real desktop and the test would not notice.
    for (const char* scheme : {"http", "https", "javascript", "file", "ftp"}) {
      QDesktopServices::setUrlHandler(scheme, &catcher_, "open");
    }
  }
  void TearDown() override {
    // The handlers have to go while catcher_ still exists, since it is destroyed with the fixture.
    for (const char* scheme : {"http", "https", "javascript", "file", "ftp"}) {
      QDesktopServices::unsetUrlHandler(scheme);
    }
    SetTipsAddress(kTipsAddress);
  }

  // Serves as the window's folder, so tessaly.dat must be written here before the window is built,
  // and tipsupd.dat is looked for here.
  test::TempDir dir_;
  test::FakePrompts prompts_;
  UrlCatcher catcher_;
};

TEST_F(TipsWindow, TimerTicksEveryFifteenSeconds) {
  TfrmMain main(dir_.path(), &prompts_);
  EXPECT_EQ(main.tmrTips->interval(), 15000);
  EXPECT_TRUE(main.tmrTips->isActive());
  // A false flag means that the first tick still has to obtain the list.
  EXPECT_FALSE(main.tipsLoaded);
}

TEST_F(TipsWindow, TheTipLineLooksLikeALink) {
  TfrmMain main(dir_.path(), &prompts_);
  EXPECT_TRUE(main.lblTips->font().underline());
  EXPECT_EQ(main.lblTips->font().pixelSize(), 13);
  EXPECT_EQ(main.lblTips->font().family(), QString::fromUtf8("宋体"));
  EXPECT_EQ(main.lblTips->cursor().shape(), Qt::PointingHandCursor);
  // No tip is shown until a tick has picked one.
  EXPECT_TRUE(main.lblTips->text().isEmpty());
}

TEST_F(TipsWindow, FirstTickDownloadsAndShowsATip) {
  // A tip line holds the caption, the separator "@#$" and the link.
  test::LocalServer server(test::HttpResponse("200 OK", "Crop many pictures@#$http://a.example/crop\r\n"));
  SetTipsAddress(server.address());
  TfrmMain main(dir_.path(), &prompts_);
  // Calling the handler directly stands for a timer tick and saves waiting fifteen seconds for a
  // real one.
  tmrTipsTimer(main);
  // The tick only starts the download; the tip appears once the message queue has run.
  EXPECT_TRUE(TipsDownloadRunning(main));
  WaitForTips(main);
  server.Join();
  EXPECT_TRUE(main.tipsLoaded);
  // The body is stored byte for byte, including its CR LF line end.
  EXPECT_EQ(test::ReadTextFile(dir_.file("tipsupd.dat")),
            "Crop many pictures@#$http://a.example/crop\r\n");
  // The caption on the label gets " >>" appended, while the tool tip keeps the bare text.
  EXPECT_EQ(main.lblTips->text(), "Crop many pictures >>");
  EXPECT_EQ(main.lblTips->toolTip(), "Crop many pictures");
  EXPECT_EQ(main.tipLink, "http://a.example/crop");
  lblTipsClick(main);
  ASSERT_EQ(catcher_.opened.size(), 1);
  EXPECT_EQ(catcher_.opened[0].toString(), "http://a.example/crop");

  // Later ticks pick from the list read once; the page is not fetched again.
  std::string request = server.request();
  // The file now names another link, so a tick that read it again would set b.example. With a
  // single entry in the list the pick is certain, although later ticks choose from the list.
  test::WriteTextFile(dir_.file("tipsupd.dat"), "other@#$http://b.example/\n");
  tmrTipsTimer(main);
  EXPECT_EQ(main.tipLink, "http://a.example/crop");
  EXPECT_TRUE(prompts_.silent());
}

TEST_F(TipsWindow, NoNetworkLeavesTheLineEmptyAndTheFileEmpty) {
  SetTipsAddress("http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/tips.asp");
  // An old tip is put in place first, to show that a failed download empties the file and does not
  // fall back on what was there.
  test::WriteTextFile(dir_.file("tipsupd.dat"), "old@#$http://old.example/\n");
  TfrmMain main(dir_.path(), &prompts_);
  tmrTipsTimer(main);
  WaitForTips(main);
  EXPECT_EQ(test::ReadTextFile(dir_.file("tipsupd.dat")), "");
  EXPECT_TRUE(main.tipsList.isEmpty());
  EXPECT_EQ(main.lblTips->text(), "");
  EXPECT_EQ(main.tipLink, "");
  // With an empty link a click must not reach the desktop at all.
  lblTipsClick(main);
  EXPECT_TRUE(catcher_.opened.isEmpty());
  EXPECT_TRUE(prompts_.silent());
}

TEST_F(TipsWindow, AnUnwritableTipsFileIsReportedOnceThroughTheTimer) {
  SetTipsAddress("http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/tips.asp");
  // The window's folder does not exist, so the tips file cannot be created in it.
  TfrmMain main(dir_.file("missing"), &prompts_);
  // Drops whatever the window reported while it was being built, so that only errors from the
  // ticks are counted.
  prompts_.clearRecords();
  // Emits the timer's own signal, so the connection from the timer to its handler is tested as
  // well, unlike in the tests that call tmrTipsTimer directly.
  QMetaObject::invokeMethod(main.tmrTips, "timeout");
  WaitForTips(main);
  QMetaObject::invokeMethod(main.tmrTips, "timeout");
  WaitForTips(main);
  // Two ticks and one error: the second tick must not repeat the report.
  EXPECT_EQ(prompts_.errors.size(), 1);
  EXPECT_TRUE(main.tipsList.isEmpty());
}

// ---- the switch and the address in the settings file's [Tips] section ----

TEST_F(TipsWindow, TurnedOffFetchesNothingAndShowsTheKeptTips) {
  // The server has no answer to give; it is there to count connections.
  test::ScriptedServer server([](test::ScriptedServer&, int, const std::string&) {}, 3000);
  test::WriteTextFile(dir_.file("tessaly.dat"),
                      "[Tips]\nDownload=0\nAddress=" + server.address() + "\n");
  test::WriteTextFile(dir_.file("tipsupd.dat"), "kept@#$http://kept.example/\n");
  TfrmMain main(dir_.path(), &prompts_);
  EXPECT_FALSE(main.chkDownloadTips->isChecked());
  tmrTipsTimer(main);
  EXPECT_FALSE(TipsDownloadRunning(main));
  // With the download off, the first tick reads the kept file at once, so no waiting is needed
  // before this check.
  EXPECT_EQ(main.lblTips->text(), "kept >>");
  EXPECT_EQ(main.tipLink, "http://kept.example/");
  // Nothing reaches the server, however long the window runs; the kept file stays as it was.
  QElapsedTimer clock;
  // Running events for 300 ms gives a wrongly started download the time to connect before the
  // connections are counted.
  clock.start();
  while (clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  tmrTipsTimer(main);
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(test::ReadTextFile(dir_.file("tipsupd.dat")), "kept@#$http://kept.example/\n");
  EXPECT_TRUE(prompts_.silent());
}

TEST_F(TipsWindow, TurnedOffWithoutAKeptFileShowsNothing) {
  test::WriteTextFile(dir_.file("tessaly.dat"), "[Tips]\nDownload=0\n");
  TfrmMain main(dir_.path(), &prompts_);
  tmrTipsTimer(main);
  tmrTipsTimer(main);
  EXPECT_FALSE(TipsDownloadRunning(main));
  EXPECT_EQ(main.lblTips->text(), "");
  // Looking for a kept file must not create an empty one.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("tipsupd.dat")));
  EXPECT_TRUE(prompts_.silent());
}

TEST_F(TipsWindow, TheAddressOfTheSettingsIsFetched) {
  test::LocalServer server(test::HttpResponse("200 OK", "mirror@#$http://m.example/\n"));
  test::WriteTextFile(dir_.file("tessaly.dat"),
                      "[Tips]\nDownload=1\nAddress=" + server.address("/mirror/tips.txt") + "\n");
  TfrmMain main(dir_.path(), &prompts_);
  // The address in the settings file takes the place of the built-in one and also shows in the
  // edit field.
  EXPECT_EQ(main.edtTipsAddress->text().toStdString(), server.address("/mirror/tips.txt"));
  tmrTipsTimer(main);
  WaitForTips(main);
  server.Join();
  // rfind with position 0 matches only at the start of the text, so this checks the request line
  // and not some later header.
  EXPECT_EQ(server.request().rfind("GET /mirror/tips.txt HTTP/1.1\r\n", 0), 0u) << server.request();
  EXPECT_EQ(main.tipLink, "http://m.example/");
}

TEST_F(TipsWindow, TurningItOnLaterFetchesAtTheNextTick) {
  test::LocalServer server(test::HttpResponse("200 OK", "late@#$http://late.example/\n"));
  test::WriteTextFile(dir_.file("tessaly.dat"), "[Tips]\nDownload=0\nAddress=" + server.address() + "\n");
  TfrmMain main(dir_.path(), &prompts_);
  // A tick with the download off must not use up the one fetch, or the tick after the box is
  // checked would find the list already loaded.
  tmrTipsTimer(main);
  EXPECT_FALSE(TipsDownloadRunning(main));
  main.chkDownloadTips->setChecked(true);
  tmrTipsTimer(main);
  WaitForTips(main);
  server.Join();
  EXPECT_EQ(main.tipLink, "http://late.example/");
}

TEST_F(TipsWindow, TheChoiceIsSavedInItsOwnSectionOnlyOnceMade) {
  {
    // The block ends the window's life before the file is read, so anything saved on closing is in
    // the file too.
    TfrmMain main(dir_.path(), &prompts_);
    SaveSettings(main);
  }
  EXPECT_EQ(test::ReadTextFile(dir_.file("tessaly.dat")).find("[Tips]"), std::string::npos);
  {
    TfrmMain main(dir_.path(), &prompts_);
    // Both controls now differ from what the window started with, which makes the section appear.
    main.chkDownloadTips->setChecked(false);
    main.edtTipsAddress->setText("https://tips.example/page");
    SaveSettings(main);
  }
  const std::string saved = test::ReadTextFile(dir_.file("tessaly.dat"));
  // The search text spans three lines, so the section name, Download and Address have to follow
  // one another in this order.
  EXPECT_NE(saved.find("[Tips]\nDownload=0\nAddress=https://tips.example/page"), std::string::npos)
      << saved;
  // A third window reads the file back, which shows that the saved form is also the form that is
  // loaded.
  TfrmMain again(dir_.path(), &prompts_);
  EXPECT_FALSE(again.chkDownloadTips->isChecked());
  EXPECT_EQ(again.edtTipsAddress->text(), "https://tips.example/page");
}

// ---- the download itself ----

using test::HttpResponse;
using test::LocalServer;
using test::ScriptedServer;

// What FetchTips hands back for `address`, and how long that took; the message queue runs
// meanwhile, and `ticks` counts the turns of a 20 ms timer (the window is never frozen).
struct Fetched {
  std::string content;
  // Measured from just before the call to FetchTips until the wait loop has ended.
  int elapsedMs = 0;
  int longestGapMs = 0;  // the longest time the message queue went without running the timer
};

// Runs FetchTips to its end while a 20 ms timer measures how evenly the message queue turns. The
// loop gives up after 20 seconds, so a callback that never comes fails the test instead of hanging
// it.
Fetched Fetch(const std::string& address, int timeoutMs = kTipsTimeoutMs) {
  QObject owner;
  Fetched result;
  bool done = false;
  QTimer ticker;
  QElapsedTimer clock;
  // Zero stands for the start of the clock, so the time before the first tick counts as a gap as
  // well.
  qint64 lastTick = 0;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    // With ticks at 20, 40 and 140 ms the gaps are 20, 20 and 100, and 100 is kept.
    result.longestGapMs = std::max(result.longestGapMs, int(clock.elapsed() - lastTick));
    lastTick = clock.elapsed();
  });
  ticker.start(20);
  clock.start();
  FetchTips(&owner, address, [&](const std::string& content) {
    result.content = content;
    done = true;
  }, timeoutMs);
  // The callback must not run inside FetchTips, even for an address that is refused straight away.
  EXPECT_FALSE(done) << "FetchTips waited for the download";
  while (!done && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(done) << address;
  result.elapsedMs = int(clock.elapsed());
  // Counts the stretch after the last tick too. If that tick came at 40 ms and the download ended
  // at 300 ms, the gap is 260; otherwise a freeze at the very end would go unseen.
  result.longestGapMs = std::max(result.longestGapMs, int(result.elapsedMs - lastTick));
  return result;
}

TEST(TipsDownload, StoresTheBodyAndSendsAnUncachedGet) {
  LocalServer server(HttpResponse("200 OK", "one@#$http://a.example/\r\ntwo@#$http://b.example/\r\n"));
  EXPECT_EQ(Fetch(server.address()).content, "one@#$http://a.example/\r\ntwo@#$http://b.example/\r\n");
  server.Join();
  EXPECT_EQ(server.request().rfind("GET /tips.asp HTTP/1.1\r\n", 0), 0u) << server.request();
  EXPECT_NE(server.request().find("User-Agent: URLCheck\r\n"), std::string::npos);
  EXPECT_NE(server.request().find("Cache-Control: no-cache\r\n"), std::string::npos);
}

TEST(TipsDownload, ReadsLongBodiesAndErrorPages) {
  std::string big;
  // The 2000 lines come to 56,890 bytes: 25 fixed bytes a line and 6,890 digits.
  for (int i = 0; i < 2000; ++i) big += "tip " + std::to_string(i) + "@#$http://a.example/\n";
  // Above the limit the body would not come back whole, so a lowered limit fails here with a clear
  // cause.
  ASSERT_LT(big.size(), kTipsBodyLimit);
  {
    LocalServer server(HttpResponse("200 OK", big));
    EXPECT_EQ(Fetch(server.address()).content, big);
  }
  // The status code does not decide: the body of an error page is handed back like any other.
  LocalServer server(HttpResponse("404 Not Found", "<html>missing</html>"));
  EXPECT_EQ(Fetch(server.address()).content, "<html>missing</html>");
}

TEST(TipsDownload, NoServerOrNoWebAddressFetchesNothing) {
  // The addresses cover a refused connection, an empty text, schemes other than http and https, a
  // missing host, a space in the host and a line break that would start a header of its own.
  for (const std::string& address :
       {"http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/tips.asp",
        "https://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/tips.asp", std::string(),
        std::string("ftp://127.0.0.1/"), std::string("http://"), std::string("http://a b/"),
        std::string("file:///etc/passwd"), std::string("http://127.0.0.1/x\r\nInjected: 1")}) {
    const Fetched f = Fetch(address, 2000);
    EXPECT_EQ(f.content, "") << address;
    // The deadline of 2000 ms plus half a second of slack.
    EXPECT_LT(f.elapsedMs, 2500) << address;
  }
}

// Hostile servers: whatever they send, the download ends by the deadline with nothing stored,
// the window's message queue runs all the while, and no more than the limit is kept.
TEST(TipsDownload, HostileServersAreCutOffAtTheDeadlineOrTheLimit) {
  struct Case {
    const char* name;
    ScriptedServer::Serve serve;
    int deadlineMs;
  };
  const std::string chunk(16 << 10, 'x');
  const Case cases[] = {
      {"endless body",
       [&](ScriptedServer& s, int client, const std::string&) {
         // Without a Content-Length the body has no announced end, so the client has to stop by
         // itself.
         if (!s.Send(client, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n")) return;
         // The loop ends when Send fails, which is how the server learns that the client has gone.
         while (s.Send(client, chunk)) {
         }
       },
       5000},
      {"endless body, declared",
       [&](ScriptedServer& s, int client, const std::string&) {
         // The announced length does not fit in 32 bits.
         if (!s.Send(client, "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n")) return;
         while (s.Send(client, chunk)) {
         }
       },
       5000},
      {"trickle",  // a byte every 50 ms: data keeps arriving, the deadline still holds
       [](ScriptedServer& s, int client, const std::string&) {
         // At one byte every 50 ms about 30 bytes arrive in 1500 ms, so the size limit cannot be
         // what ends this download.
         if (!s.Send(client, "HTTP/1.1 200 OK\r\n\r\n")) return;
         while (s.Send(client, "t")) std::this_thread::sleep_for(std::chrono::milliseconds(50));
       },
       1500},
      {"redirect loop",
       [](ScriptedServer& s, int client, const std::string&) {
         // The target is the path that was asked for, so every request is answered with the same
         // redirect.
         s.Send(client, "HTTP/1.1 302 Found\r\nLocation: /tips.asp\r\nContent-Length: 0\r\n\r\n");
       },
       5000},
      {"redirect to a file",
       [](ScriptedServer& s, int client, const std::string&) {
         s.Send(client, "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
       },
       5000},
      // Last: a connection flooded with header bytes keeps Qt's connection thread busy for a
      // moment after the download has given up on it.
      {"huge header",
       [&](ScriptedServer& s, int client, const std::string&) {
         // The filler never contains a line end, so this one header line never finishes.
         if (!s.Send(client, "HTTP/1.1 200 OK\r\nX-Filler: ")) return;
         while (s.Send(client, chunk)) {
         }
       },
       5000},
      {"many header lines",
       [](ScriptedServer& s, int client, const std::string&) {
         // Here each line is complete, but the blank line that closes the header never comes.
         if (!s.Send(client, "HTTP/1.1 200 OK\r\n")) return;
         for (int i = 0; s.Send(client, "X-" + std::to_string(i) + ": y\r\n"); ++i) {
         }
       },
       5000},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.serve);
    const Fetched f = Fetch(server.address(), c.deadlineMs);
    EXPECT_EQ(f.content, "") << c.name;
    EXPECT_LT(f.elapsedMs, c.deadlineMs + 1000) << c.name;
    // A 20 ms timer kept running: the download never holds the message queue up for long. A
    // download that waited would hold it for the whole deadline; a busy machine only delays
    // single ticks, so the longest gap is what tells them apart.
    EXPECT_LT(f.longestGapMs, c.deadlineMs / 2) << c.name << ": the message queue was held up";
    if (std::string(c.name) == "redirect loop") {
      // The first request plus one for each redirect that was followed; a limit of three gives
      // four connections.
      EXPECT_EQ(server.connections(), 1 + kTipsMaxRedirects) << c.name;
    }
  }
}

TEST(TipsDownload, FollowsUpToThreeRedirects) {
  ScriptedServer server([](ScriptedServer& s, int client, const std::string& request) {
    // /tips.asp → /r1 → /r2 → /r3 → the page
    for (const char* from : {"/tips.asp", "/r1", "/r2"}) {
      // The space after the path makes the match exact, so "/r1" would not match a longer path
      // such as "/r10".
      if (request.rfind(std::string("GET ") + from + " ", 0) == 0) {
        const std::string next = from == std::string("/tips.asp") ? "/r1" : from == std::string("/r1") ? "/r2" : "/r3";
        s.Send(client, "HTTP/1.1 301 Moved\r\nLocation: " + next +
                           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
    }
    s.Send(client, HttpResponse("200 OK", "moved@#$http://a.example/\n"));
  });
  EXPECT_EQ(Fetch(server.address()).content, "moved@#$http://a.example/\n");
  // Starting at /r1 leaves two redirects, starting at /tips.asp takes all three.
  EXPECT_EQ(Fetch(server.address("/r1")).content, "moved@#$http://a.example/\n");
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied into a string, because setenv may invalidate the pointer that getenv
    // returned. A null pointer means the variable was not set and leaves old_ empty.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was not set before is removed, which differs from setting it to an empty
    // text.
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive this object; the callers pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TipsDownload, GoesThroughTheSystemsProxyUnlessNoProxyNamesTheHost) {
  LocalServer proxy(HttpResponse("200 OK", "via proxy@#$http://a.example/"));
  ScopedEnv httpProxy("http_proxy", proxy.address(""));
  // Neither entry covers the requested host, so the request still goes to the proxy.
  ScopedEnv noProxy("no_proxy", "other.example, .skipped.example");
  EXPECT_EQ(Fetch("http://www.korvane.example/tips.asp").content, "via proxy@#$http://a.example/");
  proxy.Join();
  // A proxy is sent the whole address in the request line, where a web server gets only the path.
  EXPECT_EQ(proxy.request().rfind("GET http://www.korvane.example/tips.asp HTTP/1.1\r\n", 0), 0u)
      << proxy.request();
  EXPECT_NE(proxy.request().find("Host: www.korvane.example\r\n"), std::string::npos);
}

struct LineCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits.
  const char* name;
  const char* line;
  const char* caption;
  // The link the window keeps, which is set even when a click must not open it.
  const char* link;
  bool opens;
};

class TipLines : public TipsWindow, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TipLines, ShowAndOpenAsTheRulesSay) {
  TfrmMain main(dir_.path(), &prompts_);
  main.tipsLoaded = true;  // the list is already read
  // An earlier link is in place, so the cases that expect an empty one prove that it was cleared.
  main.tipLink = "http://before.example/";
  // With one entry the tick can pick nothing else.
  main.tipsList = QStringList{QString::fromUtf8(GetParam().line)};
  tmrTipsTimer(main);
  EXPECT_EQ(main.lblTips->text().toStdString(), GetParam().caption);
  EXPECT_EQ(main.tipLink, GetParam().link);
  lblTipsClick(main);
  EXPECT_EQ(catcher_.opened.size(), GetParam().opens ? 1 : 0);
}

// The first separator splits the line and later ones stay in the link, as twoSeparators shows. A
// line without a separator has an empty caption and becomes the link, here without its two leading
// spaces.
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
  // Marked as loaded, the empty list is final and the tick starts no download.
  main.tipsLoaded = true;
  main.lblTips->setText("kept >>");
  main.tipLink = "http://kept.example/";
  tmrTipsTimer(main);
  EXPECT_EQ(main.lblTips->text(), "kept >>");
  EXPECT_EQ(main.tipLink, "http://kept.example/");
}

}  // namespace
}  // namespace tessaly

#include "tips_test.moc"
