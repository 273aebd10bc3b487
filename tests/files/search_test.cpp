/*
 * Checks the search from the text of its fields to the list of files found. The first tests cover
 * the pure helpers, which split folder and pattern text, match wildcards and turn typed limits
 * into sizes and dates into day numbers. The fixture then builds real files, links and folders in
 * a temporary folder and runs SearchFolder over them with size and date filters. SearchFolder asks
 * one callback whether to go on and hands its finds to another. The last tests compare a listing
 * through a shared cache with a direct one and list subfolders.
 */
#include "files/search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "platform/errors.h"
#include "support/support.h"

namespace tessaly {
namespace {

using Strings = std::vector<std::string>;

// --- splitting the fields ---

struct FolderCase {
  const char* text;
  // False means that there is no list at all, which differs from a list without folders: "" gives
  // the first, three spaces the second.
  bool hasList;
  Strings folders;
};

// Empty pieces at the start or in the middle stay, but one after the last separator is dropped:
// "/a;;/b" gives three pieces and "/a;" one. "/a" and "/a/" count as different folders.
TEST(SplitFolderListTest, CutsTrimsAndKeepsEmptyPieces) {
  const FolderCase cases[] = {
      {"", false, {}},
      {"   ", true, {}},
      {"/a", true, {"/a"}},
      {" /a ; /b ", true, {"/a", "/b"}},
      {"/a;;/b", true, {"/a", "", "/b"}},
      {"/a;", true, {"/a"}},
      {";/a", true, {"", "/a"}},
      {"/a; /a/", true, {"/a", "/a/"}},
  };
  for (const FolderCase& c : cases) {
    auto result = SplitFolderList(c.text, ";");
    // Stops the test on a mismatch, before the cases below rely on the result.
    ASSERT_EQ(result.has_value(), c.hasList) << c.text;
    if (result) {
      EXPECT_EQ(*result, c.folders) << c.text;
    }
  }
  // Without a separator there is no list, even when the text names folders.
  EXPECT_FALSE(SplitFolderList("/a;/b", "").has_value());
}

// Unlike folders, patterns are not trimmed and a closing ";" leaves an empty last piece. The space
// in " *.png" counts, so that pattern matches only names that begin with a space.
TEST(SplitPatternsTest, PiecesStayAsTyped) {
  EXPECT_EQ(SplitPatterns("*.jpg; *.png"), (Strings{"*.jpg", " *.png"}));
  EXPECT_EQ(SplitPatterns("*.jpg;"), (Strings{"*.jpg", ""}));
  EXPECT_EQ(SplitPatterns(";*.png"), (Strings{"", "*.png"}));
  EXPECT_EQ(SplitPatterns("*.jpg"), (Strings{"*.jpg"}));
}

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// Each row is the field, the patterns to add and the resulting field. In the second row "*.JPG" is
// already there as "*.jpg", so only "*.jpeg" is appended.
TEST(AddPatternsTest, AddsOnlyWhatTheFieldLacksAndKeepsTheFieldAsTyped) {
  const char* cases[][3] = {
      {"*.jpg;*.bmp;*.png", "*.webp", "*.jpg;*.bmp;*.png;*.webp"},
      {"*.jpg;*.bmp;*.png", "*.JPG;*.jpeg", "*.jpg;*.bmp;*.png;*.jpeg"},  // without case
      {"*.jpg;", "*.tif;*.tiff", "*.jpg;*.tif;*.tiff"},                  // no doubled ";"
      {"", "*.gif", "*.gif"},
      {"*.webp", "*.webp", "*.webp"},
      {"photo*.jpg; *.png", "*.png", "photo*.jpg; *.png;*.png"},  // " *.png" is another pattern
  };
  for (const auto& c : cases) EXPECT_EQ(AddPatterns(c[0], c[1]), c[2]) << c[0] << " + " << c[1];
}

// The pattern must cover the whole name, so "*.jpg" refuses "photo.jpg.bak". A star may stand for
// nothing, and "*.*" needs a real dot.
TEST(WildcardMatchTest, StarQuestionAndCase) {
  const MatchCase cases[] = {
      {"*.jpg", "a.jpg", true},      {"*.jpg", "A.JPG", true},     {"*.JPG", "a.jpg", true},
      {"*.jpg", "a.jpeg", false},    {"*.jpg", ".jpg", true},      {"*", "", true},
      {"?.png", "a.png", true},      {"?.png", "ab.png", false},   {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},    {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaa", false},
      {" *.png", "x.png", false},    {" *.png", " x.png", true},   {"*.*", "noext", false},
      {"*.jpg", "photo.jpg.bak", false},
      // "?" is one character also when it takes several bytes.
      {"?.jpg", "图.jpg", true},     {"??.jpg", "图.jpg", false},  {"?片.jpg", "图片.jpg", true},
      {"*?.jpg", "图.jpg", true},    {"*??", "图", false},         {"a?c", "aéc", true},
      {"*片*", "图片1", true},       {"图*", "图片", true},        {"*图", "片图", true},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

TEST(SizeLimitTest, TruncatesAndRejectsNonNumbers) {
  EXPECT_EQ(SizeLimitFromText("999.9"), 999);
  EXPECT_EQ(SizeLimitFromText("1000"), 1000);
  // The fraction is cut toward zero, so -0.5 becomes 0 and not -1.
  EXPECT_EQ(SizeLimitFromText("-0.5"), 0);
  // This limit does not fit in 32 bits.
  EXPECT_EQ(SizeLimitFromText("6000000000"), 6000000000LL);
  EXPECT_THROW(SizeLimitFromText("abc"), ConversionError);
  EXPECT_THROW(SizeLimitFromText(""), ConversionError);
}

TEST(DayNumberTest, CivilDays) {
  EXPECT_EQ(DayNumber(1970, 1, 1), 0);
  // 29 February lies between the two dates in 2000, so they are two days apart; in 2023 they are
  // one.
  EXPECT_EQ(DayNumber(2000, 3, 1) - DayNumber(2000, 2, 28), 2);  // leap year
  EXPECT_EQ(DayNumber(2023, 3, 1) - DayNumber(2023, 2, 28), 1);
}

// --- the listing ---

class SearchFolderTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, size_t bytes) {
    test::WriteTextFile(dir.file(name), std::string(bytes, 'x'));
  }
  // Collects the finds of a search that is never told to stop. They are sorted because a folder
  // gives its entries in no fixed order; the sort is by bytes, so "B.JPG" comes before "a.jpg".
  Strings Run(const std::string& folder, const std::string& pattern, const SearchFilters& filters = {},
              const std::string& subFolder = "") {
    Strings found;
    SearchFolder(folder, subFolder, pattern, filters, [] { return true; },
                 [&](const std::string& e) { found.push_back(e); });
    std::sort(found.begin(), found.end());
    return found;
  }
  std::string P(const std::string& name) { return dir.path() + "/" + name; }
  test::TempDir dir;
};

TEST_F(SearchFolderTest, ListsRegularFilesAndLinksToThem) {
  Write("a.jpg", 10);
  Write("B.JPG", 10);
  Write("c.png", 10);
  // The names from here to the pipe all match "*.jpg", so the kind of entry decides. Of these only
  // the link to a regular file is listed; the folder, the broken link, the link to a folder and
  // the pipe are not.
  std::filesystem::create_directory(dir.file("folder.jpg"));
  std::filesystem::create_symlink(dir.file("a.jpg"), dir.file("link.jpg"));
  std::filesystem::create_symlink(dir.file("gone"), dir.file("broken.jpg"));
  std::filesystem::create_directory_symlink(dir.file("folder.jpg"), dir.file("dirlink.jpg"));
  ASSERT_EQ(mkfifo(dir.file("pipe.jpg").c_str(), 0600), 0);
  EXPECT_EQ(Run(dir.path(), "*.jpg"), (Strings{P("B.JPG"), P("a.jpg"), P("link.jpg")}));
  EXPECT_EQ(Run(dir.path(), "*.png"), (Strings{P("c.png")}));
  // An empty pattern finds nothing, although the folder has files.
  EXPECT_TRUE(Run(dir.path(), "").empty());
}

TEST_F(SearchFolderTest, FolderTextShapesTheEntries) {
  Write("a.jpg", 1);
  // A closing slash in the folder text gives no second one in the entries.
  EXPECT_EQ(Run(dir.path() + "/", "*.jpg"), (Strings{dir.path() + "/a.jpg"}));
  // Spaces around the folder text are removed before the search and do not show in the entries.
  EXPECT_EQ(Run("  " + dir.path() + " ", "*.jpg"), (Strings{P("a.jpg")}));
  // A missing folder gives an empty result, not an exception.
  EXPECT_TRUE(Run(dir.path() + "/missing", "*.jpg").empty());
  // A pattern with a folder part searches that folder; entries name only folder and file.
  std::filesystem::create_directory(dir.file("sub"));
  Write("sub/s.jpg", 1);
  EXPECT_EQ(Run(dir.path(), "sub/*.jpg"), (Strings{P("s.jpg")}));
  // A subfolder passed as its own argument does appear in the entries, unlike one written in the
  // pattern.
  EXPECT_EQ(Run(dir.path(), "*.jpg", {}, "sub"), (Strings{P("sub/s.jpg")}));
}

TEST_F(SearchFolderTest, SizeFilterIsInclusive) {
  Write("s999.jpg", 999);
  Write("s1000.jpg", 1000);
  Write("s1001.jpg", 1001);
  struct Case {
    int64_t min, max;
    Strings names;
  };
  // The second case takes its lower limit from typed text: "999.9" becomes 999, so the file of 999
  // bytes is still found. A lower limit above the upper one finds nothing. Names are in byte
  // order, where "s1000" comes before "s999".
  const Case cases[] = {
      {1000, 1000, {"s1000.jpg"}},
      {SizeLimitFromText("999.9"), 1000, {"s1000.jpg", "s999.jpg"}},
      {1001, 1000, {}},
      {0, 100000, {"s1000.jpg", "s1001.jpg", "s999.jpg"}},
  };
  for (const Case& c : cases) {
    SearchFilters filters;
    filters.bySize = true;
    filters.minSize = c.min;
    filters.maxSize = c.max;
    Strings expected;
    for (const auto& n : c.names) expected.push_back(P(n));
    EXPECT_EQ(Run(dir.path(), "*.jpg", filters), expected) << c.min << ".." << c.max;
  }
}

TEST_F(SearchFolderTest, SizesBeyondFourGigabytesCompareExactly) {
  // A sparse file: 5 GiB long, almost no disk used.
  const int fd = ::open(dir.file("huge.jpg").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // 5LL << 30 is 5368709120 bytes, of which 32 bits would keep only 1073741824. The LL is needed
  // because the shift would overflow an int.
  ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);
  ::close(fd);
  SearchFilters filters;
  filters.bySize = true;
  filters.minSize = 5LL << 30;
  filters.maxSize = 5LL << 30;
  EXPECT_EQ(Run(dir.path(), "*.jpg", filters), (Strings{P("huge.jpg")}));
  filters.minSize = 0;
  filters.maxSize = 10000;
  EXPECT_TRUE(Run(dir.path(), "*.jpg", filters).empty());
}

// Sets the access and modification times of `path` to local time `day` at hh:mm.
void SetLocalTime(const std::string& path, int64_t daysFromToday, int hour, int minute) {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // The day may drop to 0 or below, since mktime carries it into the month before: on 1 March, -1
  // gives the last day of February.
  local.tm_mday += int(daysFromToday);
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = 30;
  // With -1, mktime works out whether summer time holds on that date, so the hour stays the local
  // one asked for.
  local.tm_isdst = -1;
  const time_t stamp = mktime(&local);
  struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  // An ASSERT here leaves only this helper; the calling test goes on.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The times are 00:00:30 and 23:59:30 today and 23:59:30 yesterday. The early file is one minute
// from yesterday's and nearly a day from the late one, yet the filter must group it with the late
// one.
TEST_F(SearchFolderTest, DateFilterComparesLocalCalendarDays) {
  Write("early.jpg", 1);
  Write("late.jpg", 1);
  Write("yesterday.jpg", 1);
  SetLocalTime(dir.file("early.jpg"), 0, 0, 0);
  SetLocalTime(dir.file("late.jpg"), 0, 23, 59);
  SetLocalTime(dir.file("yesterday.jpg"), -1, 23, 59);
  time_t now = time(nullptr);
  const int64_t today = LocalDayOf(now);
  for (DateKind kind : {DateKind::lastWrite, DateKind::lastAccess}) {
    SearchFilters filters;
    filters.byDate = true;
    filters.dateKind = kind;
    // Both ends belong to the range, so equal days select one whole day.
    filters.minDay = filters.maxDay = today;
    EXPECT_EQ(Run(dir.path(), "*.jpg", filters), (Strings{P("early.jpg"), P("late.jpg")}));
    filters.minDay = today - 1;
    EXPECT_EQ(Run(dir.path(), "*.jpg", filters).size(), 3u);
  }
  // The creation time is the birth time (or the change time): both are today for new files.
  SearchFilters created;
  created.byDate = true;
  created.dateKind = DateKind::creation;
  // utimensat cannot set a birth time, and it moves the change time to now, so the file dated
  // yesterday counts as today's as well.
  created.minDay = created.maxDay = today;
  EXPECT_EQ(Run(dir.path(), "*.jpg", created).size(), 3u);
}

TEST_F(SearchFolderTest, StopsWhenTheEntryCallbackSaysSo) {
  for (int i = 0; i < 5; ++i) Write("f" + std::to_string(i) + ".jpg", 1);
  int calls = 0;
  Strings found;
  // The callback answers true twice and false on the third call, so two entries arrive and the
  // rest are not asked about. Which two they are depends on the folder's order, so only the count
  // is checked.
  SearchFolder(dir.path(), "", "*.jpg", {}, [&] { return ++calls <= 2; },
               [&](const std::string& e) { found.push_back(e); });
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(calls, 3);
}

TEST_F(SearchFolderTest, CachedListingGivesTheSameEntriesInTheSameOrder) {
  for (const char* name : {"a.jpg", "b.png", "c.JPG", "d.bmp", "e.png"}) Write(name, 1000);
  // Names of every length share the cached listing's one buffer.
  Write(std::string(200, 'n') + ".jpg", 1000);
  Write("图片.png", 1000);
  std::filesystem::create_directory(dir.file("x.jpg"));
  std::filesystem::create_symlink(dir.file("a.jpg"), dir.file("l.png"));
  std::filesystem::create_directory(dir.file("sub"));
  SearchFilters sized;
  sized.bySize = true;
  sized.minSize = sized.maxSize = 1000;
  // One cache serves every pattern and both filters, so later searches must get right results from
  // a listing made for an earlier one.
  ListingCache cache;
  for (const SearchFilters& filters : {SearchFilters{}, sized}) {
    for (const char* pattern : {"*.jpg", "*.png", "*", "sub/*", "??.png", "n*n.jpg"}) {
      Strings direct, cached;
      SearchFolder(dir.path(), "", pattern, filters, [] { return true; },
                   [&](const std::string& e) { direct.push_back(e); });
      SearchFolder(dir.path(), "", pattern, filters, [] { return true; },
                   [&](const std::string& e) { cached.push_back(e); }, &cache);
      // Neither list is sorted, because the cached search must also keep the order of the direct
      // one.
      EXPECT_EQ(cached, direct) << pattern;
    }
  }
  Strings twoCharacters;
  SearchFolder(dir.path(), "", "??.png", {}, [] { return true; },
               [&](const std::string& e) { twoCharacters.push_back(e); }, &cache);
  // The two characters before ".png" take six bytes; "b.png" and "e.png" have only one there.
  EXPECT_EQ(twoCharacters, Strings{P("图片.png")});
  EXPECT_EQ(ListSubFolders(dir.path(), "", &cache).size(), 2u);  // x.jpg and sub
  // A folder that does not exist gives a null pointer, so a caller must test the result before
  // using it.
  EXPECT_EQ(cache.Entries(dir.path() + "/none/"), nullptr);
}

TEST_F(SearchFolderTest, ListsSubFoldersWithoutFollowingLinks) {
  std::filesystem::create_directories(dir.file("a/b"));
  std::filesystem::create_directory(dir.file("c"));
  // This link leads back to "a"; following it would list the same folders again under a second
  // name.
  std::filesystem::create_directory_symlink(dir.file("a"), dir.file("loop"));
  Write("file", 1);
  Strings top = ListSubFolders(dir.path(), "");
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (Strings{"a", "c"}));
  // Names are relative to the first argument and reach one level down: "a/b" appears here but not
  // in the top listing.
  EXPECT_EQ(ListSubFolders(dir.path(), "a"), (Strings{"a/b"}));
  EXPECT_TRUE(ListSubFolders(dir.path() + "/none", "").empty());
}

}  // namespace
}  // namespace tessaly
