/*
 * Checks the table of settings and the ways values are made from it. Text from the [Common]
 * section of an ini file goes through the rule of its row, either one key at a time with
 * ReadSetting or as a whole with ReadSettingsFile, whose result SettingsValues::FromRead turns
 * into values. Single changes come in by ApplyOption, which follows the file's rules and throws on
 * bad input, or by Take, which follows the controls' rules. Two sets of starting values differ:
 * the table's defaults stand in for missing keys, the design values for a file without keys and
 * for spin texts that cannot be read.
 */
#include "app/settings_table.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/errors.h"
#include "support/support.h"

namespace tessaly {
namespace {

TEST(SettingsTable, HoldsTheFiftyTwoKeysOnceInFileOrder) {
  const auto& table = SettingsTable();
  std::set<std::string> keys;
  for (const SettingRow& row : table) {
    // The insert reports false for a key already in the set, so a repeated row fails here by name.
    // Without such a failure the size of the set is also the number of rows.
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    EXPECT_NE(row.control, nullptr) << row.key;
  }
  EXPECT_EQ(keys.size(), 52u);
  // Spot checks along the order: start, the watermark font trio, the middle, the end.
  EXPECT_STREQ(table[0].key, "SearchFileFolder");
  // The positions themselves are checked: a row put in before index 11 shifts WaterFontName and
  // the spot checks after it, so a new row means new indices here and a new count above.
  EXPECT_STREQ(table[11].key, "WaterFontName");
  EXPECT_STREQ(table[15].key, "DispZoom");
  EXPECT_STREQ(table[24].key, "JpegQuality");
  EXPECT_STREQ(table[36].key, "CutAuto");
  EXPECT_STREQ(table[45].key, "AdjustAuto");
  EXPECT_STREQ(table[51].key, "ActiveIndex");
}

TEST(SettingsTable, RowsNameTheirControlsAndPartners) {
  // The lookup ignores case, so the lower-case name finds the DispZoom row.
  const SettingRow* zoom = FindSetting("dispzoom");
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->apply, SettingApply::EditTextThenSpin);
  EXPECT_STREQ(zoom->control, "edtDispZoom");
  EXPECT_STREQ(zoom->partner, "udDispZoom");
  const SettingRow* rota = FindSetting("RotateAuto");
  ASSERT_NE(rota, nullptr);
  EXPECT_STREQ(rota->partner, "rbRotaMan");
  // A key outside the table gives null. The parameterised tests below dereference the result
  // unchecked, so their cases may name only keys that the table holds.
  EXPECT_EQ(FindSetting("Language"), nullptr);
}

struct ReadCase {
  const char* name;
  const char* file;
  const char* key;
  const char* expected;
};

class ReadSettingCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadSettingCases, ReadsWithTheKindsRule) {
  IniFile file{std::string(GetParam().file)};
  // The last argument is the program's folder, which comes back unchanged as the value of a
  // missing SearchFileFolder.
  EXPECT_EQ(ReadSetting(file, *FindSetting(GetParam().key), "/opt/tessaly/"),
            GetParam().expected);
}

// The files holding just A=1 leave the key under test missing while the section still has a key. A
// text that is no number is handled by the kind of row: JpegQuality=best gives the default 100,
// whereas DispZoom=abc comes back as it stands. Quotes keep outer spaces that are otherwise
// trimmed.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadSettingCases,
    ::testing::Values(
        ReadCase{"missingTypeIsNotTheDesignValue", "[Common]\nA=1\n", "SearchFileType",
                 "*.jpg;*.bmp;*.jpeg"},
        ReadCase{"missingFolderIsTheProgramFolder", "[Common]\nA=1\n", "SearchFileFolder",
                 "/opt/tessaly/"},
        ReadCase{"hexColour", "[Common]\nWaterFontColor=0x0000FF\n", "WaterFontColor", "255"},
        ReadCase{"nonIntegerGivesTheDefault", "[Common]\nJpegQuality=best\n", "JpegQuality",
                 "100"},
        ReadCase{"textKeepsItsText", "[Common]\nDispZoom=abc\n", "DispZoom", "abc"},
        ReadCase{"quotedText", "[Common]\nWaterText=\"  Studio  \"\n", "WaterText", "  Studio  "},
        ReadCase{"spacedText", "[Common]\nWaterText=  Studio  \n", "WaterText", "Studio"},
        ReadCase{"negativeIndex", "[Common]\nCanvasPos=-1\n", "CanvasPos", "-1"},
        ReadCase{"defaultWaterText", "[Common]\nA=1\n", "WaterText",
                 "Korvane Studio(http://www.korvane.example/)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsValues, LoadFallsBackToDefaultsAndReadsTheFile) {
  test::TempDir dir;
  // The folder has no tessaly.dat yet, so this load has to come before the file is written to see
  // the defaults alone.
  SettingsValues none = SettingsValues::Load(dir.path());
  EXPECT_EQ(none.Integer("JpegQuality"), 100);
  EXPECT_EQ(none.Text("SearchFileFolder"), dir.path());
  // The key matches in lower case, and 0x20 reads as 2 * 16 = 32. CutY is left out, so it takes
  // its default 0 although the file has other keys.
  test::WriteTextFile(dir.file("tessaly.dat"), "[Common]\njpegquality=0x20\nCutX=\" 5\"\n");
  SettingsValues values = SettingsValues::Load(dir.path());
  EXPECT_EQ(values.Integer("JpegQuality"), 32);
  EXPECT_EQ(values.Text("CutX"), " 5");
  EXPECT_EQ(values.Text("CutY"), "0");
}

TEST(SettingsValues, OptionsUseTheFilesRules) {
  SettingsValues values = SettingsValues::Defaults("/p/");
  values.ApplyOption("jpegquality= 0x10 ");
  EXPECT_EQ(values.Integer("JpegQuality"), 16);
  values.ApplyOption("WaterText=\" a b \"");
  EXPECT_EQ(values.Text("WaterText"), " a b ");
  // The option is split at its first equals sign, so the second one stays in the folder name.
  values.ApplyOption("SaveNewDir=/out=dir");
  EXPECT_EQ(values.Text("SaveNewDir"), "/out=dir");
}

TEST(SettingsValues, BadOptionsAreRefusedWithAMessage) {
  SettingsValues values = SettingsValues::Defaults("/p/");
  struct Bad {
    const char* option;
    const char* message;
  };
  // The three fail at different points: no such key, a text for an integer row, and no equals sign
  // to split at. Messages are compared whole, so rewording one means changing it here too.
  for (const Bad& bad : {Bad{"Nonsense=1", "Unknown setting \"Nonsense\""},
                         Bad{"JpegQuality=high", "'high' is not a valid integer value"},
                         Bad{"JpegQuality", "'JpegQuality' is not of the form KEY=VALUE"}}) {
    try {
      values.ApplyOption(bad.option);
      // Reached only when nothing was thrown. An exception of another type passes the catch below
      // and fails the test as uncaught.
      ADD_FAILURE() << bad.option;
    } catch (const ConversionError& error) {
      EXPECT_STREQ(error.what(), bad.message);
    }
  }
  EXPECT_THROW(values.Integer("WaterText"), ConversionError);
  // The refused JpegQuality=high has left the earlier value in place.
  EXPECT_EQ(values.Integer("JpegQuality"), 100);
}

// Values taken as loading takes them into the controls.
struct TakeCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> taken;  // key, value, in order
  // This may differ from the keys taken, which is how a case shows that choosing one radio button
  // clears another.
  const char* key;
  const char* expected;
};

class SettingsTakeTest : public testing::TestWithParam<TakeCase> {};

TEST_P(SettingsTakeTest, FollowsTheControlsRules) {
  // Each case starts afresh from the design values, so a value that is not taken shows as what was
  // there before: WaterFontSize=0 leaves 9.
  SettingsValues values = SettingsValues::Design("/p");
  for (const auto& [key, value] : GetParam().taken) values.Take(*FindSetting(key), value);
  EXPECT_EQ(values.Text(GetParam().key), GetParam().expected);
}

// What happens to a number out of range depends on the control: DispZoom 150 is clamped to 100,
// CanvasPos 9 becomes -1, and page 13 is dropped, so the 3 taken before it stays. ZoomPercent 0 is
// raised to 1, yet 200 is kept. Order counts for radio buttons, as the later choice clears the
// earlier one.
INSTANTIATE_TEST_SUITE_P(
    Rules, SettingsTakeTest,
    testing::Values(
        TakeCase{"spinClamped", {{"DispZoom", "150"}}, "DispZoom", "100"},
        TakeCase{"spinClampedBelow", {{"ZoomPercent", "0"}}, "ZoomPercent", "1"},
        TakeCase{"spinKeepsAText", {{"ZoomPercent", "33.3"}}, "ZoomPercent", "33.3"},
        TakeCase{"percentageAboveTheSpinKept", {{"ZoomPercent", "200"}}, "ZoomPercent", "200"},
        TakeCase{"spinHexadecimal", {{"WaterTrans", "0x10"}}, "WaterTrans", "16"},
        TakeCase{"trackBarClamped", {{"JpegQuality", "0"}}, "JpegQuality", "1"},
        TakeCase{"indexOutsideTheItems", {{"CanvasPos", "9"}}, "CanvasPos", "-1"},
        TakeCase{"indexInside", {{"RotateIndex", "4"}}, "RotateIndex", "4"},
        TakeCase{"radioClearsItsPartner", {{"UseWaterImage", "1"}}, "UseWaterText", "0"},
        TakeCase{"radioNotChosenOnlyClears", {{"UseExact", "0"}}, "UsePercent", "1"},
        TakeCase{"laterRadioWins", {{"UseCutOffset", "1"}, {"UseCutFix", "1"}}, "UseCutOffset", "0"},
        TakeCase{"checkBoxAnyNumber", {{"CanvasUse", "7"}}, "CanvasUse", "1"},
        TakeCase{"autoElseManual", {{"CutAuto", "0"}}, "CutAuto", "0"},
        TakeCase{"fontSizeBelowOneNotTaken", {{"WaterFontSize", "0"}}, "WaterFontSize", "9"},
        TakeCase{"pageOutsideNotTaken", {{"ActiveIndex", "3"}, {"ActiveIndex", "13"}}, "ActiveIndex", "3"},
        TakeCase{"textKeepsSpaces", {{"WaterText", "   "}}, "WaterText", "   "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFileRead, ASpinTextThatIsNoWholeNumberKeepsItsDesignValueAndTheRestIsRead) {
  // In the table's order WaterX, SaveNewDir, DispZoom, ZoomPercent, JpegQuality, ActiveIndex.
  const IniFile file(
      "[Common]\nWaterX=7\nDispZoom=\nZoomPercent=33.3\nJpegQuality=40\nSaveNewDir=/o\nActiveIndex=3\n");
  const SettingsFileRead read = ReadSettingsFile(file, "/p");
  ASSERT_EQ(read.unreadable.size(), 2u);
  // An entry pairs the table's row with the text as found. The empty DispZoom= is listed too: a
  // key without a value is unreadable, not missing.
  EXPECT_STREQ(read.unreadable[0].first->key, "DispZoom");
  EXPECT_EQ(read.unreadable[0].second, "");
  EXPECT_STREQ(read.unreadable[1].first->key, "ZoomPercent");
  EXPECT_EQ(read.unreadable[1].second, "33.3");
  const SettingsValues values = SettingsValues::FromRead(read, "/p");
  EXPECT_EQ(values.Text("WaterX"), "7");
  EXPECT_EQ(values.Text("SaveNewDir"), "/o");
  EXPECT_EQ(values.Text("DispZoom"), "50");      // the design values
  // A missing ZoomPercent would have given the table's 100; an unreadable one falls back to the
  // design value 1.
  EXPECT_EQ(values.Text("ZoomPercent"), "1");
  EXPECT_EQ(values.Integer("JpegQuality"), 40);  // after them: read as the file says
  EXPECT_EQ(values.Integer("ActiveIndex"), 3);
  EXPECT_EQ(values.Text("CutWidth"), "100");     // missing: the table's default
}

TEST(SettingsFileRead, NoKeysGiveTheDesignValues) {
  // Only keys in [Common] count, so a file with keys in another section is treated like an empty
  // one.
  for (const char* text : {"", "[Other]\nA=1\n", "[Common]\n"}) {
    SCOPED_TRACE(text);
    const SettingsFileRead read = ReadSettingsFile(IniFile(text), "/p");
    EXPECT_TRUE(read.values.empty());
    const SettingsValues values = SettingsValues::FromRead(read, "/p");
    // The design value has a slash added to the folder, while the table's default further down
    // gives /p back as it was passed.
    EXPECT_EQ(values.Text("SearchFileFolder"), "/p/");
    EXPECT_EQ(values.Text("SearchFileType"), "*.jpg;*.bmp;*.png");
    EXPECT_EQ(values.Text("ZoomPercent"), "1");
    EXPECT_EQ(values.Integer("RotateIndex"), -1);
  }
  // A file with keys gives the table's defaults for the missing ones.
  const SettingsValues values = SettingsValues::FromRead(ReadSettingsFile(IniFile("[Common]\nA=1\n"), "/p"), "/p");
  EXPECT_EQ(values.Text("SearchFileFolder"), "/p");
  EXPECT_EQ(values.Text("ZoomPercent"), "100");
  EXPECT_EQ(values.Integer("RotateIndex"), 0);
}

}  // namespace
}  // namespace tessaly
