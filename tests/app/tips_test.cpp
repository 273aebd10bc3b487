#include "app/tips.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/errors.h"
#include "support/local_server.h"
#include "support/support.h"

namespace tessaly {
namespace {

struct SplitCase {
  const char* name;
  const char* line;
  const char* text;
  const char* link;
};

class SplitTipCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTipCases, SplitsAtTheFirstSeparator) {
  Tip tip = SplitTip(GetParam().line);
  EXPECT_EQ(tip.text, GetParam().text);
  EXPECT_EQ(tip.link, GetParam().link);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitTipCases,
    ::testing::Values(
        SplitCase{"plain", "Use the crop tab@#$http://a.example/crop", "Use the crop tab",
                  "http://a.example/crop"},
        SplitCase{"emptyLine", "", "", ""},
        SplitCase{"twoSeparators", "a@#$b@#$c", "a", "b@#$c"},
        SplitCase{"endsAtSeparator", "tip only@#$", "tip only", ""},
        SplitCase{"noSeparatorSkipsTwoCharacters", "abcdef", "", "cdef"},
        SplitCase{"noSeparatorCountsCharactersNotBytes", "批量水印", "", "水印"},
        SplitCase{"chineseText", "批量截取@#$https://a.example/", "批量截取",
                  "https://a.example/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TipCaption, AppendsTheArrows) {
  EXPECT_EQ(TipCaption("tip"), "tip >>");
  EXPECT_EQ(TipCaption(""), " >>");
}

TEST(SplitTipLines, EndsLinesAtCrLfOrBoth) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(SplitTipLines(""), Lines{});
  EXPECT_EQ(SplitTipLines("a\r\nb\rc\nd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitTipLines("a\n"), Lines{"a"});
  EXPECT_EQ(SplitTipLines("a\n\nb\n"), (Lines{"a", "", "b"}));
  EXPECT_EQ(SplitTipLines("\n"), Lines{""});
  EXPECT_EQ(SplitTipLines("\xff\xfe bad bytes\n"), Lines{"\xff\xfe bad bytes"});
}

TEST(IsWebLink, OnlyHttpAndHttpsAddressesAreOpened) {
  for (const char* link : {"http://a.example/", "HTTPS://a.example/x", "https://b"}) {
    EXPECT_TRUE(IsWebLink(link)) << link;
  }
  for (const char* link : {"", "javascript:alert(1)", "file:///etc/passwd", "ftp://a.example/",
                           "http://", "https://", " http://a.example/", "httpx://a",
                           "mailto:x@a.example"}) {
    EXPECT_FALSE(IsWebLink(link)) << link;
  }
}

using test::HttpResponse;
using test::LocalServer;

TEST(DownloadTips, StoresTheBodyAndSendsAPlainUncachedGet) {
  test::TempDir dir;
  std::string target = dir.file(kTipsFileName);
  test::WriteTextFile(target, "old tips");
  LocalServer server(HttpResponse("200 OK", "one@#$http://a.example/\r\ntwo@#$http://b.example/\r\n"));
  DownloadTips(server.address(), target);
  server.Join();
  EXPECT_EQ(test::ReadTextFile(target), "one@#$http://a.example/\r\ntwo@#$http://b.example/\r\n");
  EXPECT_EQ(server.request().rfind("GET /tips.asp HTTP/1.0\r\n", 0), 0u) << server.request();
  EXPECT_NE(server.request().find("User-Agent: URLCheck\r\n"), std::string::npos);
  EXPECT_NE(server.request().find("Cache-Control: no-cache\r\n"), std::string::npos);
  EXPECT_EQ(ReadTipsFile(target), (std::vector<std::string>{"one@#$http://a.example/",
                                                             "two@#$http://b.example/"}));
}

TEST(DownloadTips, ReadsBodiesLongerThanOneChunkAndErrorPages) {
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "tip " + std::to_string(i) + "@#$http://a.example/\n";
  {
    LocalServer server(HttpResponse("200 OK", big));
    EXPECT_EQ(HttpGetBody(server.address()), big);
  }
  LocalServer server(HttpResponse("404 Not Found", "<html>missing</html>"));
  EXPECT_EQ(HttpGetBody(server.address()), "<html>missing</html>");
}

TEST(DownloadTips, ConnectionRefusedLeavesAnEmptyFile) {
  int port = test::ClosedPort();
  test::TempDir dir;
  std::string target = dir.file(kTipsFileName);
  test::WriteTextFile(target, "old tips");
  DownloadTips("http://127.0.0.1:" + std::to_string(port) + "/tips.asp", target);
  EXPECT_EQ(test::ReadTextFile(target), "");
}

TEST(DownloadTips, ASilentServerIsGivenUpOnAtTheTimeout) {
  LocalServer server("", /*answer=*/false);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HttpGetBody(server.address(), 300), "");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(2));
}

TEST(DownloadTips, AddressesThatAreNotPlainHttpFetchNothing) {
  for (const char* address : {"", "ftp://127.0.0.1/", "https://127.0.0.1:1/", "http://",
                              "http://a b/", "http://127.0.0.1/x\r\nInjected: 1"}) {
    EXPECT_EQ(HttpGetBody(address, 300), "") << address;
  }
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DownloadTips, GoesThroughTheSystemsProxyUnlessNoProxyNamesTheHost) {
  LocalServer proxy(HttpResponse("200 OK", "via proxy@#$http://a.example/"));
  ScopedEnv httpProxy("http_proxy", proxy.address(""));
  ScopedEnv noProxy("no_proxy", "other.example, .skipped.example");
  EXPECT_EQ(HttpGetBody("http://www.korvane.example/tips.asp"), "via proxy@#$http://a.example/");
  proxy.Join();
  EXPECT_EQ(proxy.request().rfind("GET http://www.korvane.example/tips.asp HTTP/1.0\r\n", 0), 0u)
      << proxy.request();
  EXPECT_NE(proxy.request().find("Host: www.korvane.example\r\n"), std::string::npos);
}

TEST(DownloadTips, AnUnwritableTargetThrows) {
  test::TempDir dir;
  EXPECT_THROW(DownloadTips("http://", dir.file("missing/") + kTipsFileName), FileError);
}

}  // namespace
}  // namespace tessaly
