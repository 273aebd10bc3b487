/*
 * Feeds argument lists to the batch command-line parser and checks the fields of the result, or
 * the exception text for a list it refuses. The refused lists form one table, run by a single
 * parameterized test. The later tests call the size and colour readers and the usage text
 * directly. The tests share no state, so their order does not matter.
 */
#include "app/batch_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/operation_registry.h"
#include "platform/errors.h"

namespace tessaly {
namespace {

using Args = std::vector<std::string>;

TEST(BatchArgsTest, ReadsEveryOptionInBothSpellings) {
  // In "--set=cutauto=0x1" the first '=' ends the option name and the second separates key from
  // value; the key comes back as "CutAuto" and 0x1 as "1". The blanks around '=' in "ZoomPercent =
  // 33.3" belong to neither side.
  const BatchArgs args = ParseBatchArgs(
      {"--settings", "s.dat", "--set", "ZoomPercent = 33.3", "--set=cutauto=0x1", "--tab=crop",
       "--out", "/tmp/o", "--jobs=3", "--canvas-color", "#FF8000", "--quiet", "a.jpg", "b.png"});
  EXPECT_FALSE(args.help);
  EXPECT_EQ(args.settingsFile, "s.dat");
  // Keys as the table spells them, values as loading reads them.
  ASSERT_EQ(args.sets.size(), 2u);
  EXPECT_EQ(args.sets[0], std::make_pair(std::string("ZoomPercent"), std::string("33.3")));
  EXPECT_EQ(args.sets[1], std::make_pair(std::string("CutAuto"), std::string("1")));
  EXPECT_EQ(args.tab, "crop");
  EXPECT_EQ(args.outDir, "/tmp/o");
  EXPECT_EQ(args.jobs, 3);
  EXPECT_EQ(args.canvasColor, RGB(0xFF, 0x80, 0x00));
  EXPECT_TRUE(args.quiet);
  EXPECT_EQ(args.files, (Args{"a.jpg", "b.png"}));
}

TEST(BatchArgsTest, DefaultsWithoutOptions) {
  const BatchArgs args = ParseBatchArgs({});
  EXPECT_FALSE(args.settingsFile || args.tab || args.outDir || args.canvasColor);
  // 0 can only mean that --jobs was not given, since the option itself refuses 0.
  EXPECT_EQ(args.jobs, 0);
  EXPECT_TRUE(args.files.empty());
  EXPECT_TRUE(ParseBatchArgs({"-h"}).help);
  EXPECT_TRUE(ParseBatchArgs({"x.jpg", "--help"}).help);
  EXPECT_TRUE(ParseBatchArgs({"--version"}).version);
  EXPECT_FALSE(ParseBatchArgs({"--help"}).version);
}

TEST(BatchArgsTest, DoubleDashEndsOptions) {
  // The "--" itself is not kept as a file. After it "--jobs" is a file name, so it takes no value
  // and jobs stays 0.
  const BatchArgs args = ParseBatchArgs({"--quiet", "--", "--jobs", "-x.jpg", "-"});
  EXPECT_EQ(args.files, (Args{"--jobs", "-x.jpg", "-"}));
  EXPECT_EQ(args.jobs, 0);
}

TEST(BatchArgsTest, SetOptionsKeepTheirOrder) {
  const BatchArgs args =
      ParseBatchArgs({"--set", "UseWaterImage=1", "--set", "UseWaterText=1"});
  ASSERT_EQ(args.sets.size(), 2u);
  EXPECT_EQ(args.sets[0].first, "UseWaterImage");
  EXPECT_EQ(args.sets[1].first, "UseWaterText");
}

// A list to refuse and a piece of the message expected for it.
struct BadCommandLine {
  Args arguments;
  const char* messagePart;
};

class BatchArgsErrorTest : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(BatchArgsErrorTest, IsAUsageErrorNamingTheFault) {
  try {
    // FAIL() is reached only when this call returns normally. An exception that is not a
    // ConversionError leaves the test body, which gtest also reports as a failure.
    ParseBatchArgs(GetParam().arguments);
    FAIL() << "accepted";
  } catch (const ConversionError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().messagePart), std::string::npos)
        << error.what();
  }
}

// The word after an option is taken as its value even when it starts with a dash: "--jobs", "-2"
// fails for the number and not for a missing value. Tab names are matched with case, so "Resize"
// is refused, while a setting key such as "nameclash" is accepted in any case shown in these
// tests. Bounds are tried from outside: 0 and 5000 jobs for 1 to 4096, 1M for the minimum of 16M.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchArgsErrorTest,
    ::testing::Values(BadCommandLine{{"--frobnicate"}, "unknown option '--frobnicate'"},
                      BadCommandLine{{"--out"}, "--out needs a value"},
                      BadCommandLine{{"a.jpg", "--jobs"}, "--jobs needs a value"},
                      BadCommandLine{{"--tab", "color"}, "unknown tab 'color'"},
                      BadCommandLine{{"--tab", "Resize"}, "unknown tab 'Resize'"},
                      BadCommandLine{{"--set", "NoSuchKey=1"}, "Unknown setting \"NoSuchKey\""},
                      BadCommandLine{{"--set", "ZoomPercent"}, "KEY=VALUE"},
                      // An item index the window's list could not hold.
                      BadCommandLine{{"--set", "RotateIndex=1.5"}, "'1.5' is not a valid integer"},
                      BadCommandLine{{"--set", "CutAuto="}, "is not a valid integer"},
                      BadCommandLine{{"--jobs", "0"}, "--jobs needs a whole number"},
                      BadCommandLine{{"--jobs", "-2"}, "--jobs needs a whole number"},
                      BadCommandLine{{"--jobs=four"}, "'four'"},
                      BadCommandLine{{"--jobs", "5000"}, "from 1 to 4096"},
                      BadCommandLine{{"--canvas-color", "FFF"}, "six hexadecimal digits"},
                      BadCommandLine{{"--canvas-color", "GG0000"}, "six hexadecimal digits"},
                      BadCommandLine{{"--canvas-color=0xFF0000"}, "six hexadecimal digits"},
                      BadCommandLine{{"--memory-limit", "lots"}, "--memory-limit needs a size"},
                      BadCommandLine{{"--memory-limit=4X"}, "'4X'"},
                      BadCommandLine{{"--memory-limit", "1M"}, "at least 16M"},
                      BadCommandLine{{"--memory-limit", "-4G"}, "--memory-limit needs a size"},
                      BadCommandLine{{"--memory-limit", "1.2.3G"}, "--memory-limit needs a size"},
                      BadCommandLine{{"--clash", "overwrite"}, "replace, skip or number"},
                      BadCommandLine{{"--quality", "0"}, "from 1 to 100"},
                      BadCommandLine{{"--quality=best"}, "'best'"},
                      BadCommandLine{{"--format", "gif"}, "same, jpeg, png, webp or tiff"},
                      BadCommandLine{{"--set", "NameClash=3"}, "NameClash (0"},
                      BadCommandLine{{"--set", "KeepPhotoData=yes"}, "'yes'"}));

// The flags are shorthands for settings and land in one list with --set on those keys. Repeats are
// kept, not merged: WriteJpegQuality appears as 70 and then 80, so whoever applies the list from
// front to back ends with 80.
TEST(BatchArgsTest, OutputFlagsAndSetsOnTheOutputKeysKeepTheirOrder) {
  const BatchArgs args =
      ParseBatchArgs({"--strip", "--set", "WriteJpegQuality = 70", "--lossless", "--keep-dates",
                      "--no-upright", "--clash", "number", "--quality=80", "--set",
                      "nameclash=1", "--set", "JpegQuality=50", "--format", "webp", "--format=tif",
                      "--set", "OutputFormat=2", "--format", "same"});
  // Words become numbers: "number" is 2, "webp" 3, "tif" 4 and "same" 0. Switches follow the sense
  // of their key, so --strip gives KeepPhotoData 0 while --keep-dates gives KeepFileDates 1.
  const std::vector<std::pair<std::string, int>> expected = {
      {"KeepPhotoData", 0}, {"WriteJpegQuality", 70}, {"LosslessJpegTurns", 1},
      {"KeepFileDates", 1}, {"UprightOnLoad", 0},     {"NameClash", 2},
      {"WriteJpegQuality", 80}, {"NameClash", 1},     {"OutputFormat", 3},
      {"OutputFormat", 4},      {"OutputFormat", 2},  {"OutputFormat", 0}};
  EXPECT_EQ(args.outputSets, expected);
  // The file-size tab's own quality stays one of the 52 keys.
  ASSERT_EQ(args.sets.size(), 1u);
  EXPECT_EQ(args.sets[0].first, "JpegQuality");
}

TEST(BatchArgsTest, MemoryLimitsAreSizesInUnitsOf1024) {
  // The unit is 64 bits wide because 4G, 4 × 1024 = 4096 MiB, is already 2^32 and does not fit in
  // 32 bits.
  constexpr uint64_t kMiB = uint64_t(1) << 20;
  EXPECT_EQ(ParseMemorySize("4G"), 4096 * kMiB);
  EXPECT_EQ(ParseMemorySize("4g"), 4096 * kMiB);
  EXPECT_EQ(ParseMemorySize("512MiB"), 512 * kMiB);
  EXPECT_EQ(ParseMemorySize("1.5G"), 1536 * kMiB);
  EXPECT_EQ(ParseMemorySize("2T"), 2 * 1024 * 1024 * kMiB);
  // Without a suffix the number counts bytes.
  EXPECT_EQ(ParseMemorySize("100000000"), 100000000u);
  EXPECT_EQ(ParseMemorySize("65536K"), 64 * kMiB);
  EXPECT_EQ(ParseBatchArgs({"--memory-limit=2G"}).memoryLimit, 2048 * kMiB);
  EXPECT_FALSE(ParseBatchArgs({}).memoryLimit);
}

TEST(BatchArgsTest, CanvasColourIsReadAsRedGreenBlue) {
  EXPECT_EQ(ParseCanvasColor("000000"), clBlack);
  EXPECT_EQ(ParseCanvasColor("ffffff"), clWhite);
  EXPECT_EQ(ParseCanvasColor("FF0000"), clRed);  // red lands in the low byte
  // The digits run red, green, blue, but blue ends up in the highest byte: #102030 becomes
  // 0x302010.
  EXPECT_EQ(ParseCanvasColor("#102030"), RGB(0x10, 0x20, 0x30));
}

TEST(BatchArgsTest, UsageNamesEveryOptionAndTab) {
  const std::string usage = BatchUsage();
  for (const char* option :
       {"--settings FILE", "--set KEY=VALUE", "--tab NAME", "--out DIR", "--jobs N",
        "--canvas-color RRGGBB", "--quiet", "--files-from LIST", "--null", "--shard I/N",
        "--report LOG", "--resume LOG", "FILE...", "--strip", "--lossless", "--keep-dates",
        "--no-upright", "--clash WHAT", "--quality N"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  // The tab names come from the registry, so an operation added there fails this test until the
  // usage text names it.
  for (const Operation& tab : Operations()) EXPECT_NE(usage.find(tab.name), std::string::npos);
}

}  // namespace
}  // namespace tessaly
