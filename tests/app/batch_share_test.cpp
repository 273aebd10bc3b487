// Splitting a run between processes (shares of the list, lists of names from a file) and the
// result log that lets a later run resume where an earlier one stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/batch_args.h"
#include "app/batch_list.h"
#include "app/batch_report.h"
#include "app/batch_shard.h"
#include "operations/batch_engine.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "support/support.h"

namespace tessaly {
namespace {

using Names = std::vector<std::string>;

// ---- shares ----

TEST(BatchShardTest, ReadsIOfNAndRefusesEverythingElse) {
  EXPECT_EQ(ParseShardSpec("0/4"), (ShardSpec{0, 4}));
  EXPECT_EQ(ParseShardSpec("3/4"), (ShardSpec{3, 4}));
  EXPECT_EQ(ParseShardSpec("0/1"), (ShardSpec{0, 1}));
  EXPECT_EQ(ParseShardSpec("999999/1000000"), (ShardSpec{999999, 1000000}));
  for (const char* bad : {"4/4", "1/0", "0/0", "-1/4", "a/4", "1", "1/4/2", "", "/4", "1/",
                          " 1/4", "1/4 ", "0/1000001", "+1/4", "0x1/4"}) {
    try {
      ParseShardSpec(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const ConversionError& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("'") + bad + "'"), std::string::npos)
          << error.what();
    }
  }
  // On the command line too.
  EXPECT_EQ(ParseBatchArgs({"--shard", "2/3"}).shard, (ShardSpec{2, 3}));
  EXPECT_THROW(ParseBatchArgs({"--shard=3/3"}), ConversionError);
}

// The shares must be the same on every machine and in every later version: the hash is pinned.
TEST(BatchShardTest, HashIsFixed) {
  EXPECT_EQ(StableKeyHash(""), 17280346270528514342ull);
  EXPECT_EQ(StableKeyHash("photo001"), 609180402304770746ull);
  EXPECT_EQ(StableKeyHash("\xe7\x85\xa7\xe7\x89\x87"), 2602846895968006734ull);
}

// A list with names that meet: the same name in several folders and several extensions of one
// name (which the file-size tab writes as one .jpg).
Names CollidingList() {
  Names entries;
  for (int i = 0; i < 300; ++i) {
    const std::string stem = "IMG_" + std::to_string(1000 + i);
    entries.push_back("/a/" + stem + ".jpg");
    if (i % 3 == 0) entries.push_back("/b/" + stem + ".jpg");
    if (i % 5 == 0) entries.push_back("/a/" + stem + ".png");
    if (i % 7 == 0) entries.push_back("/c/d/" + stem);
  }
  entries.push_back("/x/\xe9t\xe9.bmp");  // Latin-1 bytes
  entries.push_back("/x/\xe7\x85\xa7\xe7\x89\x87.jpg");
  return entries;
}

TEST(BatchShardTest, SharesArePartitionsThatKeepCollidingNamesTogetherInListOrder) {
  const Names entries = CollidingList();
  for (uint64_t count : {1u, 2u, 3u, 4u, 7u, 16u}) {
    SCOPED_TRACE("N = " + std::to_string(count));
    std::vector<int> timesSeen(entries.size(), 0);
    std::map<std::string, uint64_t> shareOfKey;
    for (uint64_t index = 0; index < count; ++index) {
      const std::vector<size_t> mine = EntriesOfShard(entries, {index, count}, OutputGroupKey);
      EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
      for (size_t i : mine) {
        ++timesSeen[i];
        const auto [it, added] = shareOfKey.emplace(OutputGroupKey(entries[i]), index);
        EXPECT_EQ(it->second, index) << entries[i] << " is apart from the names it meets";
      }
      // Hundreds of names spread evenly enough that no share does most of the work.
      if (count == 4) {
        EXPECT_GT(mine.size(), entries.size() / 6);
        EXPECT_LT(mine.size(), entries.size() / 3);
      }
    }
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(timesSeen[i], 1) << entries[i];
  }
}

// ---- lists of names ----

TEST(BatchListTest, NamesAreKeptByteForByte) {
  struct Case {
    std::string content;
    char separator;
    Names names;
  };
  const Case cases[] = {
      {"a.jpg\nb c.png\n", '\n', {"a.jpg", "b c.png"}},
      {"a.jpg\n\n\nb.jpg", '\n', {"a.jpg", "b.jpg"}},  // empty lines left out, last line counts
      // A Windows line end and trailing blanks are no part of a name; leading blanks are.
      {" a.jpg \r\n\t\nb.png\t \r\n", '\n', {" a.jpg", "b.png"}},
      {std::string(" a.jpg \r\0", 9), '\0', {" a.jpg \r"}},  // every byte with --null
      {std::string("new\nline.jpg\0\xe9t\xe9.jpg\0\0", 21), '\0', {"new\nline.jpg", "\xe9t\xe9.jpg"}},
      {"", '\n', {}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    test::WriteTextFile(dir.file("list"), c.content);
    NameList names{"given.jpg"};  // names are added after those already there
    ReadFileListFrom(dir.file("list"), c.separator, names);
    Names expected = {"given.jpg"};
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(names.Strings(), expected);
  }
  // A long list: names across the reader's block boundaries.
  std::string content;
  Names many;
  for (int i = 0; i < 20000; ++i) {
    many.push_back("/some/folder/photo" + std::to_string(i) + ".jpg");
    content += many.back() + '\n';
  }
  test::WriteTextFile(dir.file("long"), content);
  NameList names;
  ReadFileListFrom(dir.file("long"), '\n', names);
  EXPECT_EQ(names.Strings(), many);
}

TEST(BatchListTest, DashReadsStandardInput) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const std::string content = "x.jpg\ny.png\n";
  ASSERT_EQ(write(pipeEnds[1], content.data(), content.size()), ssize_t(content.size()));
  close(pipeEnds[1]);
  const int savedInput = dup(STDIN_FILENO);
  dup2(pipeEnds[0], STDIN_FILENO);
  close(pipeEnds[0]);
  NameList names;
  ReadFileListFrom("-", '\n', names);
  dup2(savedInput, STDIN_FILENO);
  close(savedInput);
  EXPECT_EQ(names.Strings(), (Names{"x.jpg", "y.png"}));
}

TEST(BatchListTest, AMissingListOrAFolderIsAnErrorNamingIt) {
  test::TempDir dir;
  for (const std::string& path : {dir.file("missing.txt"), dir.path()}) {
    NameList names;
    try {
      ReadFileListFrom(path, '\n', names);
      ADD_FAILURE() << "read " << path;
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find("\"" + path + "\""), std::string::npos) << error.what();
    }
  }
  const BatchArgs args = ParseBatchArgs({"--files-from", "a", "--null", "--files-from=-", "x.jpg"});
  EXPECT_EQ(args.filesFrom, (Names{"a", "-"}));
  EXPECT_TRUE(args.nullSeparated);
  EXPECT_EQ(args.files, (Names{"x.jpg"}));
}

// ---- the log ----

TEST(BatchReportTest, JsonStringsEscapeWhatTheyMust) {
  struct Case {
    std::string bytes;
    std::string json;
  };
  const Case cases[] = {
      {"a.jpg", R"("a.jpg")"},
      {"say \"hi\"\\now", R"("say \"hi\"\\now")"},
      {"tab\tnl\ncr\r\x01\x1f\x7f", R"("tab\tnl\ncr\r\u0001\u001f\u007f")"},
      {"\xe7\x85\xa7\xe7\x89\x87/\xf0\x9f\x98\x80", "\"\xe7\x85\xa7\xe7\x89\x87/\xf0\x9f\x98\x80\""},
      {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},  // U+10FFFF, the last code point
      // Bytes that are not UTF-8, one escape each.
      {"\xe9t\xe9", R"("\udce9t\udce9")"},
      {"\x80", R"("\udc80")"},
      {"\xc0\xaf", R"("\udcc0\udcaf")"},          // an overlong '/'
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},  // an encoded surrogate
      {"\xe4\xb8", R"("\udce4\udcb8")"},           // a sequence cut short
      {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.bytes), c.json);
}

TEST(BatchReportTest, EveryRecordReadsBackExactly) {
  std::string allBytes;
  for (int c = 1; c < 256; ++c) allBytes += char(c);
  const ReportRecord records[] = {
      {"in/a.png", "out/a.jpg", ReportStatus::kWritten, "", 5120, 2048, 12, false, {}},
      {allBytes, "", ReportStatus::kFailed, "Cannot open file \"" + allBytes + "\".", 0, 0, 3, false, {}},
      {"\xe9t\xe9.bmp", "", ReportStatus::kSkipped, "", 99, 0, 0, false, {}},
      {"x.jpg", "o/x.jpg", ReportStatus::kSkipped, "", 1, 18446744073709551615ull, 0, true, {}},
      {"y.gif", "o/y.gif", ReportStatus::kWritten, "", 7, 6, 1, false,
       {"only the first frame was kept", "a \"quoted\" one"}},
  };
  for (const ReportRecord& record : records) {
    const std::string line = FormatReportLine(record);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    const std::optional<ReportRecord> back = ParseReportLine(line.substr(0, line.size() - 1));
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(*back, record) << line;
  }
  EXPECT_EQ(FormatReportLine(records[0]),
            "{\"source\":\"in/a.png\",\"output\":\"out/a.jpg\",\"status\":\"written\",\"error\":\"\","
            "\"bytes_in\":5120,\"bytes_out\":2048,\"ms\":12}\n");
}

TEST(BatchReportTest, LinesWrittenByOtherToolsAreReadAndBrokenOnesRefused) {
  // Another program's spelling of the same content: blanks, escapes, keys in any order.
  const std::optional<ReportRecord> foreign = ParseReportLine(
      R"( { "status" : "written", "ms": 7, "extra": [1], "source": "\u00e9\ud83d\ude00\/x" ,)"
      R"("output":"o", "bytes_out": 3, "note": null, "resumed": false } )");
  EXPECT_FALSE(foreign);  // an array is not a value this log holds
  const std::optional<ReportRecord> plain = ParseReportLine(
      R"( { "status" : "written", "ms": 7, "source": "\u00e9\ud83d\ude00\/x" ,)"
      R"("output":"o", "bytes_out": 3, "note": null, "size": -1.5e3, "resumed": false } )");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->source, "\xc3\xa9\xf0\x9f\x98\x80/x");
  EXPECT_EQ(plain->bytesOut, 3u);
  EXPECT_EQ(plain->milliseconds, 7u);
  for (const char* broken : {
           R"({"source":"a","output":"o","status":"writ)",        // cut short by a kill
           R"({"source":"a","status":"done"})",                   // unknown status
           R"({"output":"o","status":"written"})",                // no source
           R"({"source":"\ud800","status":"written"})",           // a lone high surrogate
           R"({"source":"\udc41","status":"written"})",           // a low one that is no byte
           R"({"source":"a","status":"written","ms":-1})",        // a negative count
           R"({"source":"a","status":"written","bytes_in":1.5})",  // a fraction
           R"({"source":"a","status":"written"} x)",              // something after the object
           "{\"source\":\"a\tb\",\"status\":\"written\"}",        // a raw control character
           R"({"source":"a","status":"written","bytes_out":99999999999999999999})",
       }) {
    EXPECT_FALSE(ParseReportLine(broken)) << broken;
  }
}

TEST(BatchReportTest, LinesFromManyThreadsStayWholeAndACutLineIsClosed) {
  test::TempDir dir;
  const std::string path = dir.file("log.jsonl");
  test::WriteTextFile(path, "{\"source\":\"killed\",\"stat");  // a line cut short
  {
    ReportWriter log(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < 300; ++i) {
          ReportRecord record;
          record.source = "t" + std::to_string(t) + "/" + std::string(size_t(i), 'x');
          record.bytesIn = uint64_t(i);
          log.Write(record);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(log.error(), "");
  }
  const ReportContents contents = ReadReportFile(path);
  EXPECT_EQ(contents.unreadableLines, 1u);  // only the cut line
  ASSERT_EQ(contents.records.size(), 8u * 300u);
  std::set<std::string> sources;
  for (const ReportRecord& record : contents.records) {
    sources.insert(record.source);
    EXPECT_EQ(record.source.size(), 3 + record.bytesIn);
  }
  EXPECT_EQ(sources.size(), 8u * 300u);
  EXPECT_THROW(ReportWriter{dir.path()}, FileError);
  EXPECT_THROW(ReadReportFile(dir.file("missing")), FileError);

  // A full disk: the failure is kept, said once, and nothing more is tried.
  ReportWriter full("/dev/full");
  EXPECT_FALSE(full.Write({"a", "", ReportStatus::kSkipped, "", 0, 0, 0, false, {}}));
  EXPECT_FALSE(full.Write({"b", "", ReportStatus::kSkipped, "", 0, 0, 0, false, {}}));
  EXPECT_NE(full.error().find("Cannot write the report \"/dev/full\". No space left"), std::string::npos)
      << full.error();

  const BatchArgs args = ParseBatchArgs({"--report", "r.jsonl", "--resume=a.jsonl", "--resume", "b"});
  EXPECT_EQ(args.reportFile, "r.jsonl");
  EXPECT_EQ(args.resumeFiles, (Names{"a.jsonl", "b"}));
}

// ---- resuming ----

class ResumeTest : public ::testing::Test {
 protected:
  // An output file of `size` bytes in the output folder.
  std::string output(const std::string& name, size_t size) {
    const std::string path = out.file(name);
    WriteFileAtomic(path, std::vector<uint8_t>(size, 7));
    return path;
  }
  static ReportRecord written(const std::string& source, const std::string& output, uint64_t size) {
    return {source, output, ReportStatus::kWritten, "", 10, size, 5, false, {}};
  }
  RunShare share(const Names& entries, const std::vector<ReportRecord>& log, ShardSpec shard = {}) {
    ResumeFilter filter;
    filter.Add(log);
    return ShareOfRun(entries, shard, filter, out.path(), OutputGroupKey);
  }
  test::TempDir out, other;
};

TEST_F(ResumeTest, SkipsOnlyWhatIsWrittenWithItsSizeInThisFolder) {
  const std::string a = output("a.jpg", 100), b = output("b.jpg", 100), d = output("d.jpg", 40);
  const std::string e = output("e.jpg", 10);
  const std::string elsewhere = other.file("f.jpg");
  WriteFileAtomic(elsewhere, std::vector<uint8_t>(10, 1));
  const Names entries = {"in/a.png", "in/b.png", "in/c.png", "in/d.png", "in/e.png", "in/f.png",
                         "in/g.png", "in/h.png"};
  const RunShare plan = share(
      entries, {written("in/a.png", a, 100),
                written("in/b.png", b, 99),            // the file's size changed since
                written("in/c.png", out.file("c.jpg"), 5),  // the file is gone
                written("in/d.png", d, 40), {"in/d.png", "", ReportStatus::kFailed, "x", 0, 0, 0, false, {}},
                {"in/e.png", "", ReportStatus::kFailed, "x", 0, 0, 0, false, {}}, written("in/e.png", e, 10),
                written("in/f.png", elsewhere, 10),    // written into another folder
                {"in/g.png", "", ReportStatus::kSkipped, "", 10, 0, 0, false, {}},
                written("in/h.png", out.path(), 4096)});  // a folder is not an output
  EXPECT_EQ(plan.handle, (Names{"in/b.png", "in/c.png", "in/d.png", "in/f.png", "in/g.png", "in/h.png"}));
  ASSERT_EQ(plan.resumed.size(), 2u);
  EXPECT_EQ(plan.resumed[0].source, "in/a.png");
  EXPECT_EQ(plan.resumed[0].status, ReportStatus::kSkipped);
  EXPECT_TRUE(plan.resumed[0].resumed);
  EXPECT_EQ(plan.resumed[0].output, a);
  EXPECT_EQ(plan.resumed[0].bytesOut, 100u);
  EXPECT_EQ(plan.resumed[1].source, "in/e.png");  // the later record counts
  EXPECT_EQ(plan.shareSize, entries.size());

  // A carried-forward record is as good as the written one: a third run skips it too.
  EXPECT_EQ(share({"in/a.png"}, {plan.resumed[0]}).handle, Names{});
}

TEST_F(ResumeTest, AGroupIsSkippedOnlyUpToItsFirstEntryNotDone) {
  // The file-size tab writes both x.png and x.jpg as x.jpg: the later one's bytes are the result.
  const std::string x = output("x.jpg", 50);
  const std::string y = output("y.jpg", 60);
  const Names entries = {"in/x.png", "in/x.jpg", "in/y.png", "other/y.png", "in/z.png"};
  // Killed after x.png: its record still matches, x.jpg is handled.
  EXPECT_EQ(share(entries, {written("in/x.png", x, 50)}).handle,
            (Names{"in/x.jpg", "in/y.png", "other/y.png", "in/z.png"}));
  // Both done: x.png's output was replaced by x.jpg's as one run leaves it, so both are skipped.
  const RunShare both = share(entries, {written("in/x.png", x, 45), written("in/x.jpg", x, 50)});
  EXPECT_EQ(both.handle, (Names{"in/y.png", "other/y.png", "in/z.png"}));
  EXPECT_EQ(both.resumed.size(), 2u);
  // And the run after that, from the records carried forward, skips them again.
  EXPECT_EQ(share({"in/x.png", "in/x.jpg"}, both.resumed).handle, Names{});
  // x.jpg replaced x.png's output but was killed before its line was written: both again.
  EXPECT_EQ(share(entries, {written("in/x.png", x, 45)}).handle, entries);
  // The first of a group is not done: the later one, although its record matches, is handled
  // again after it, or the first would have the last word.
  EXPECT_EQ(share(entries, {written("other/y.png", y, 60)}).handle, entries);
  // With a share, only that share's entries are planned.
  const ShardSpec shard{ShardOfKey("x", 2), 2};
  const RunShare mine = share(entries, {written("in/x.png", x, 50), written("in/x.jpg", x, 50)}, shard);
  EXPECT_EQ(mine.resumed.size(), 2u);
  for (const std::string& entry : mine.handle) EXPECT_EQ(ShardOfKey(OutputGroupKey(entry), 2), shard.index);
}

TEST_F(ResumeTest, OutputsLookedAtWhileTheLogIsReadGiveTheSameShare) {
  const std::string a = output("a.jpg", 100), b = output("b.jpg", 100), d = output("d.jpg", 40);
  const std::string elsewhere = other.file("f.jpg");
  WriteFileAtomic(elsewhere, std::vector<uint8_t>(10, 1));
  const Names entries = {"in/a.png", "in/b.png", "in/c.png", "in/d.png", "in/f.png", "in/g.png"};
  const std::vector<ReportRecord> log = {
      written("in/a.png", a, 100), written("in/b.png", b, 99), written("in/c.png", out.file("c.jpg"), 5),
      written("in/d.png", d, 40), written("in/f.png", elsewhere, 10), written("in/x.png", a, 100)};
  std::string text;
  for (const ReportRecord& record : log) text += FormatReportLine(record);
  test::WriteTextFile(other.file("log"), text);
  std::vector<std::string> notes;
  // d.png's source is not this share's: its output is looked at only when asked.
  const ResumeFilter::Looks looks{out.path(), [](const std::string& source) { return source != "in/d.png"; }};
  const ResumeFilter filter = ResumeFilter::FromLogs({other.file("log")}, notes, &looks);
  const RunShare read = ShareOfRun(entries, {}, filter, out.path(), OutputGroupKey);
  const RunShare added = share(entries, log);
  EXPECT_EQ(read.handle, added.handle);
  EXPECT_EQ(read.resumed, added.resumed);
  EXPECT_EQ(read.handle, (Names{"in/b.png", "in/c.png", "in/f.png", "in/g.png"}));

  // One look a written record: what was looked at while reading is not asked again, so a change
  // made since shows only for the output that was not looked at.
  WriteFileAtomic(a, std::vector<uint8_t>(7, 1));
  WriteFileAtomic(d, std::vector<uint8_t>(7, 1));
  EXPECT_EQ(filter.OutputLeft("in/a.png", out.path()), ResumeFilter::Left::kAsWritten);
  EXPECT_EQ(filter.OutputLeft("in/d.png", out.path()), ResumeFilter::Left::kChanged);
  EXPECT_EQ(filter.OutputLeft("in/b.png", out.path()), ResumeFilter::Left::kChanged);
  EXPECT_EQ(filter.OutputLeft("in/f.png", out.path()), ResumeFilter::Left::kNothing);
  EXPECT_EQ(filter.OutputLeft("in/g.png", out.path()), ResumeFilter::Left::kNothing);
}

// The outputs looked at while the logs are read: all of an unsplit run, a shard's own sources,
// and none under a name plan with shards (the share's entries are looked at when it is made, so
// the other shards' outputs are never asked about).
TEST(LooksOfShareTest, OnlyTheShareIsLookedAt) {
  const Names sources = {"in/a.png", "in/b.png", "in/c.png", "in/d.png", "in/e.png", "in/f.png"};
  for (const bool planned : {false, true}) {
    const std::optional<ResumeFilter::Looks> whole = LooksOfShare("out", {}, planned, NameClash::kReplace);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->outputFolder, "out");
    for (const std::string& source : sources) EXPECT_TRUE(whole->wanted(source)) << source;
    EXPECT_FALSE(LooksOfShare("out", {0, 2}, true, NameClash::kReplace)) << "a planned share was looked at";
  }
  size_t looked = 0;
  for (uint64_t index : {0, 1}) {
    const std::optional<ResumeFilter::Looks> mine = LooksOfShare("out", {index, 2}, false, NameClash::kReplace);
    ASSERT_TRUE(mine);
    for (const std::string& source : sources) {
      const bool ofShare = ShardOfKey(OutputGroupKeyUnder(NameClash::kReplace, source), 2) == index;
      EXPECT_EQ(mine->wanted(source), ofShare) << source << " in share " << index;
      looked += mine->wanted(source) ? 1 : 0;
    }
  }
  EXPECT_EQ(looked, sources.size());  // each source in one share exactly
}

TEST_F(ResumeTest, EverySourceOfALongLogIsFoundAndNoOther) {
  std::vector<ReportRecord> log;
  for (int i = 0; i < 30000; ++i) {
    log.push_back(written("/archive/roll" + std::to_string(i % 97) + "/p" + std::to_string(i) + ".jpg",
                          out.file("p" + std::to_string(i) + ".jpg"), uint64_t(i)));
  }
  ResumeFilter filter;
  filter.Add(log);
  for (const ReportRecord& record : log) {
    const std::optional<ReportRecord> found = filter.Written(record.source, out.path());
    ASSERT_TRUE(found) << record.source;
    ASSERT_EQ(found->output, record.output);
    ASSERT_EQ(found->bytesOut, record.bytesOut);
  }
  for (int i = 30000; i < 31000; ++i) EXPECT_FALSE(filter.Written("/archive/p" + std::to_string(i) + ".jpg", out.path()));
}

TEST_F(ResumeTest, LogsThatDoNotExistYetAreNotedAndUnreadableLinesCounted) {
  test::WriteTextFile(out.file("log"), FormatReportLine(written("s", out.file("s.jpg"), 1)) + "garbage\n");
  std::vector<std::string> notes;
  const ResumeFilter filter = ResumeFilter::FromLogs({out.file("missing"), out.file("log")}, notes);
  EXPECT_FALSE(filter.empty());
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("'" + out.file("missing") + "' does not exist yet"), std::string::npos);
  EXPECT_NE(notes[1].find("1 unreadable line"), std::string::npos);
  EXPECT_THROW(ResumeFilter::FromLogs({out.path()}, notes), FileError);
}

// A job that does what its function says for each entry.
class ScriptedJob : public BatchJob {
 public:
  explicit ScriptedJob(std::function<void(const std::string&)> work) : work_(std::move(work)) {}
  void HandleFile(const std::string& source, const std::string&) override { work_(source); }

 private:
  std::function<void(const std::string&)> work_;
};

// The records of what RunEntries gave, as the runner writes them to its log.
ReportContents LoggedRecords(const std::string& log, const Names& entries,
                             const std::vector<EntryResult>& results) {
  {
    ReportWriter writer(log);
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string replaced = results[i].replacedOutputOf ? entries[*results[i].replacedOutputOf] : "";
      if (auto record = RecordOfEntry(entries[i], results[i], SourceFileSize(entries[i]), replaced)) {
        writer.Write(*record);
      }
    }
  }
  return ReadReportFile(log);
}

TEST_F(ResumeTest, EachEntryIsLoggedWithWhatItWrote) {
  const std::string log = out.file("log.jsonl");
  const std::string source = out.file("src.png");
  WriteFileAtomic(source, std::vector<uint8_t>(333, 1));
  ScriptedJob job([&](const std::string& entry) {
    if (entry == source) {
      // Written: a working file made and removed on the way does not count, the result does.
      WriteFileAtomic(out.file("jpegtmp.jpg"), std::vector<uint8_t>(5, 0));
      std::filesystem::remove(out.file("jpegtmp.jpg"));
      WriteFileAtomic(out.file("result.jpg"), std::vector<uint8_t>(77, 0));
    } else if (entry == out.file("fails.png")) {
      throw FileError("Cannot create file \"q\".");
    }  // missing.png: nothing written
  });
  const Names entries = {source, out.file("missing.png"), out.file("fails.png"), out.file("list.txt")};
  const std::vector<EntryResult> results = RunEntries({&job}, entries, GroupEntries(entries, 1), out.path());
  const ReportContents contents = LoggedRecords(log, entries, results);
  ASSERT_EQ(contents.records.size(), 4u);
  const ReportRecord& done = contents.records[0];
  EXPECT_EQ(done.status, ReportStatus::kWritten);
  EXPECT_EQ(done.source, source);
  EXPECT_EQ(done.output, out.file("result.jpg"));
  EXPECT_EQ(done.bytesIn, 333u);
  EXPECT_EQ(done.bytesOut, 77u);
  // Nothing written is a skip with its reason, never a silent success.
  EXPECT_EQ(contents.records[1].status, ReportStatus::kSkipped);
  EXPECT_EQ(contents.records[1].output, "");
  EXPECT_EQ(contents.records[1].bytesIn, 0u);
  EXPECT_EQ(contents.records[1].error, "not written: nothing came out of the operation for this picture");
  EXPECT_EQ(contents.records[2].status, ReportStatus::kFailed);
  EXPECT_EQ(contents.records[2].error, "Cannot create file \"q\".");
  EXPECT_EQ(contents.records[3].status, ReportStatus::kSkipped);
  EXPECT_EQ(contents.records[3].error, "not a picture extension this program reads (\".txt\")");
  // What the log says is what resuming needs.
  ResumeFilter filter;
  filter.Add({done});
  ASSERT_TRUE(filter.Written(source, out.path()));
  EXPECT_TRUE(OutputAsWritten(*filter.Written(source, out.path())));
  EXPECT_FALSE(filter.Written(source, other.path()));
}

// A job that writes "<name>.out" of 10 bytes, and for names starting with "part" or "none" ends
// quietly without its whole result, as a tab does when its watermark picture does not load.
class QuietJob : public BatchJob {
 public:
  uint64_t WorkingSet(const PictureHeader&) const override { return 12345; }
  void HandleFile(const std::string& source, const std::string& outputFolder) override {
    const std::string name = std::filesystem::path(source).filename().string();
    if (name.rfind("none", 0) == 0) return SkipQuietly("nothing to write for " + name);
    WriteFileAtomic(outputFolder + "/" + name + ".out", std::vector<uint8_t>(10, 1));
    if (name.rfind("part", 0) == 0) SkipQuietly("the watermark picture does not load");
  }
};

TEST_F(ResumeTest, QuietSkipsAreLoggedWithWhatTheyWrote) {
  QuietJob job;
  const Names entries = {"in/whole.png", "in/part.png", "in/none.png", "in/whole2.png"};
  const std::vector<EntryResult> results = RunEntries({&job}, entries, GroupEntries(entries, 1), out.path());
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].status, EntryStatus::kHandled);
  EXPECT_EQ(results[1].status, EntryStatus::kSkipped);
  EXPECT_EQ(results[1].error, "the watermark picture does not load");
  EXPECT_EQ(results[2].status, EntryStatus::kSkipped);
  EXPECT_EQ(results[3].status, EntryStatus::kHandled);  // a skip does not stick to the next entry

  const ReportContents contents = LoggedRecords(out.file("log"), entries, results);
  ASSERT_EQ(contents.records.size(), 4u);
  EXPECT_EQ(contents.records[0].status, ReportStatus::kWritten);
  // A partial result is logged with its file and reason, and a resumed run does it again.
  EXPECT_EQ(contents.records[1].status, ReportStatus::kSkipped);
  EXPECT_EQ(contents.records[1].output, out.file("part.png.out"));
  EXPECT_EQ(contents.records[1].error, "the watermark picture does not load");
  EXPECT_EQ(contents.records[2].error, "nothing to write for none.png");
  EXPECT_EQ(share(entries, contents.records).handle, (Names{"in/part.png", "in/none.png"}));
}

// Two sources of one run that write one output: the second is written and warned about, naming
// the first and what keeps both; the same source listed twice replaces nothing of another's.
TEST_F(ResumeTest, AnOutputReplacedInTheSameRunIsAWarning) {
  ScriptedJob job([&](const std::string& entry) {
    WriteFileAtomic(out.path() + "/" + std::filesystem::path(entry).filename().string(),
                    std::vector<uint8_t>(3, 1));
  });
  const Names entries = {"in/2024/a.jpg", "in/2025/a.jpg", "in/b.jpg", "in/b.jpg"};
  for (size_t workers : {1u, 3u}) {
    std::vector<ScriptedJob> jobs(workers, job);
    std::vector<BatchJob*> pointers;
    for (ScriptedJob& one : jobs) pointers.push_back(&one);
    const std::vector<EntryResult> results =
        RunEntries(pointers, entries, GroupEntries(entries, workers), out.path());
    EXPECT_FALSE(results[0].replacedOutputOf);
    EXPECT_EQ(results[1].replacedOutputOf, 0u);
    EXPECT_FALSE(results[2].replacedOutputOf);
    EXPECT_FALSE(results[3].replacedOutputOf);
    std::filesystem::remove(out.file("log"));
    const ReportContents contents = LoggedRecords(out.file("log"), entries, results);
    ASSERT_EQ(contents.records.size(), 4u);
    EXPECT_EQ(contents.records[1].status, ReportStatus::kWritten);
    EXPECT_EQ(contents.records[1].warnings, std::vector<std::string>{
              "replaced \"" + out.file("a.jpg") + "\", written from \"in/2024/a.jpg\" earlier in this "
              "run; keeping the folder tree, a name template or numbered names keeps both"});
    EXPECT_TRUE(contents.records[0].warnings.empty());
  }
}

}  // namespace
}  // namespace tessaly
