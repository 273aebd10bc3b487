/*
 * Checks how tips are taken in, cut up and shown, and the settings that steer their download.
 * TipsBody gathers the bytes of a reply up to a limit, and TipsFileContent decides from the
 * outcome of the request whether that text or nothing is stored. SplitTipLines cuts a text into
 * lines, and SplitTip cuts a line into its text and link. IsWebLink and MayFollowRedirect accept
 * http and https addresses only, the latter for a limited number of redirects. TipsSettings
 * carries the download switch and address to and from the [Tips] section.
 */
#include "app/tips.h"
#include "app/tips_settings.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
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

// Without a separator the text is empty and the link is the line less its first two characters, so
// abcdef gives cdef. Characters are counted, not bytes: dropping two bytes from the Chinese line
// would cut its first character apart.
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
  // CR LF is a single line end, so no empty line appears between a and b.
  EXPECT_EQ(SplitTipLines("a\r\nb\rc\nd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitTipLines("a\n"), Lines{"a"});
  // An empty line in the middle is kept, but the final line end adds no further line. A lone line
  // end therefore gives one empty line, and an empty text gives none.
  EXPECT_EQ(SplitTipLines("a\n\nb\n"), (Lines{"a", "", "b"}));
  EXPECT_EQ(SplitTipLines("\n"), Lines{""});
  EXPECT_EQ(SplitTipLines("\xff\xfe bad bytes\n"), Lines{"\xff\xfe bad bytes"});
}

TEST(IsWebLink, OnlyHttpAndHttpsAddressesAreOpened) {
  for (const char* link : {"http://a.example/", "HTTPS://a.example/x", "https://b"}) {
    EXPECT_TRUE(IsWebLink(link)) << link;
  }
  // A bare scheme is refused because nothing follows its slashes, and a leading space is not
  // trimmed before the check.
  for (const char* link : {"", "javascript:alert(1)", "file:///etc/passwd", "ftp://a.example/",
                           "http://", "https://", " http://a.example/", "httpx://a",
                           "mailto:x@a.example"}) {
    EXPECT_FALSE(IsWebLink(link)) << link;
  }
}

// The body is kept up to the limit; one byte more drops it for good.
TEST(TipsBody, KeepsBodiesUpToTheLimitAndDropsLongerOnes) {
  TipsBody body;
  const std::string piece(1000, 'x');
  size_t kept = 0;
  while (kept + piece.size() <= kTipsBodyLimit) {
    ASSERT_TRUE(body.Append(piece.data(), piece.size()));
    kept += piece.size();
  }
  // Fills the body to exactly the limit. The loop stopped because another 1000 bytes would not
  // fit, so this piece is shorter than that and may be empty.
  const std::string rest(kTipsBodyLimit - kept, 'y');
  ASSERT_TRUE(body.Append(rest.data(), rest.size()));
  EXPECT_EQ(body.text().size(), kTipsBodyLimit);
  EXPECT_EQ(TipsFileContent({true, false}, body), body.text());
  EXPECT_FALSE(body.Append("z", 1));
  EXPECT_TRUE(body.overflowed());
  EXPECT_TRUE(body.text().empty());
  // The emptied body would have room for this byte, yet it is refused. Otherwise the tail of a
  // long reply could be stored as if it were the whole.
  EXPECT_FALSE(body.Append("z", 1));
  EXPECT_EQ(TipsFileContent({true, false}, body), "");
}

TEST(TipsBody, OnlyRepliesReadToTheirEndInTimeAreStored) {
  TipsBody body;
  // The length is in bytes and has to match the literal: 1 for a, 3 for the separator, 17 for the
  // address and 1 for the line end make 22.
  body.Append("a@#$http://a.example/\n", 22);
  // The first flag says that a reply came, the second that it was stopped early; the body is
  // stored only for true and false.
  EXPECT_EQ(TipsFileContent({true, false}, body), "a@#$http://a.example/\n");
  EXPECT_EQ(TipsFileContent({false, false}, body), "");  // no reply: refused, no server
  EXPECT_EQ(TipsFileContent({true, true}, body), "");    // deadline, limit or refused redirect
}

TEST(MayFollowRedirect, AtMostThreeToWebAddresses) {
  EXPECT_TRUE(MayFollowRedirect("http://a.example/tips", 1));
  EXPECT_TRUE(MayFollowRedirect("https://a.example/tips", 2));
  EXPECT_TRUE(MayFollowRedirect("HTTPS://a.example/", 3));
  // The second argument numbers the redirects from 1, so the fourth is one too many and 0 is
  // refused as well.
  EXPECT_FALSE(MayFollowRedirect("http://a.example/", 4));
  EXPECT_FALSE(MayFollowRedirect("http://a.example/", 0));
  for (const char* target : {"file:///etc/passwd", "ftp://a.example/", "javascript:alert(1)", "",
                             "/relative", "data:text/plain,x"}) {
    EXPECT_FALSE(MayFollowRedirect(target, 1)) << target;
  }
}

// ---- the [Tips] section: the download switch and its address ----

struct TipsSectionCase {
  const char* name;
  const char* file;
  bool download;
  const char* address;
};

class TipsSectionCases : public ::testing::TestWithParam<TipsSectionCase> {};

TEST_P(TipsSectionCases, ReadsTheSwitchAndTheAddress) {
  const TipsSettings settings = TipsSettings::From(IniFile(GetParam().file));
  EXPECT_EQ(settings.download, GetParam().download);
  EXPECT_EQ(settings.address, GetParam().address);
}

// Of these values only 0 switches the download off; 2 and no leave it on, as a missing key does.
// The built-in address reads as empty, so both mean the same.
INSTANTIATE_TEST_SUITE_P(
    Files, TipsSectionCases,
    ::testing::Values(
        TipsSectionCase{"none", "[Common]\nActiveIndex=1\n", true, ""},
        TipsSectionCase{"off", "[Tips]\nDownload=0\n", false, ""},
        TipsSectionCase{"on_elsewhere", "[Tips]\nDownload=1\nAddress=https://m.example/t\n", true,
                        "https://m.example/t"},
        TipsSectionCase{"not_a_switch", "[Tips]\nDownload=2\n", true, ""},
        TipsSectionCase{"words", "[Tips]\nDownload=no\n", true, ""},
        TipsSectionCase{"built_in_address", "[Tips]\nAddress=http://www.korvane.example/tips.asp\n",
                        true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TipsSectionTest, AFileOfDefaultsGetsNoSection) {
  IniFile file("[Common]\nActiveIndex=1\n");
  TipsSettings{}.WriteTo(file);
  EXPECT_FALSE(file.HasKeys(kTipsSection));
  // An address equal to the built-in one counts as a default too, so writing it creates no
  // section.
  TipsSettings builtIn;
  builtIn.address = kTipsAddress;
  builtIn.WriteTo(file);
  EXPECT_FALSE(file.HasKeys(kTipsSection));
}

TEST(TipsSectionTest, AChoiceIsWrittenAndReadBack) {
  IniFile file;
  TipsSettings chosen;
  chosen.download = false;
  chosen.address = "https://m.example/t";
  chosen.WriteTo(file);
  EXPECT_EQ(file.ReadString(kTipsSection, "Download", ""), "0");
  // Parsing the file's text again covers the written form as well, not just the keys held in
  // memory.
  const TipsSettings back = TipsSettings::From(IniFile(file.Text()));
  EXPECT_FALSE(back.download);
  EXPECT_EQ(back.address, "https://m.example/t");
  // Once there, the section is kept up to date even when it goes back to the defaults.
  TipsSettings{}.WriteTo(file);
  // Had the defaults been skipped here as for a file without the section, the old 0 would stay and
  // the download would remain off.
  EXPECT_EQ(file.ReadString(kTipsSection, "Download", ""), "1");
}

}  // namespace
}  // namespace tessaly
