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
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    EXPECT_NE(row.control, nullptr) << row.key;
  }
  EXPECT_EQ(keys.size(), 52u);
  // Spot checks along the order: start, the watermark font trio, the middle, the end.
  EXPECT_STREQ(table[0].key, "SearchFileFolder");
  EXPECT_STREQ(table[11].key, "WaterFontName");
  EXPECT_STREQ(table[15].key, "DispZoom");
  EXPECT_STREQ(table[24].key, "JpegQuality");
  EXPECT_STREQ(table[36].key, "CutAuto");
  EXPECT_STREQ(table[45].key, "AdjustAuto");
  EXPECT_STREQ(table[51].key, "ActiveIndex");
}

TEST(SettingsTable, RowsNameTheirControlsAndPartners) {
  const SettingRow* zoom = FindSetting("dispzoom");
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->apply, SettingApply::EditTextThenSpin);
  EXPECT_STREQ(zoom->control, "edtDispZoom");
  EXPECT_STREQ(zoom->partner, "udDispZoom");
  const SettingRow* rota = FindSetting("RotateAuto");
  ASSERT_NE(rota, nullptr);
  EXPECT_STREQ(rota->partner, "rbRotaMan");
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
  EXPECT_EQ(ReadSetting(file, *FindSetting(GetParam().key), "/opt/tessaly/"),
            GetParam().expected);
}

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
  SettingsValues none = SettingsValues::Load(dir.path());
  EXPECT_EQ(none.Integer("JpegQuality"), 100);
  EXPECT_EQ(none.Text("SearchFileFolder"), dir.path());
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
  values.ApplyOption("SaveNewDir=/out=dir");
  EXPECT_EQ(values.Text("SaveNewDir"), "/out=dir");
}

TEST(SettingsValues, BadOptionsAreRefusedWithAMessage) {
  SettingsValues values = SettingsValues::Defaults("/p/");
  struct Bad {
    const char* option;
    const char* message;
  };
  for (const Bad& bad : {Bad{"Nonsense=1", "Unknown setting \"Nonsense\""},
                         Bad{"JpegQuality=high", "'high' is not a valid integer value"},
                         Bad{"JpegQuality", "'JpegQuality' is not of the form KEY=VALUE"}}) {
    try {
      values.ApplyOption(bad.option);
      ADD_FAILURE() << bad.option;
    } catch (const ConversionError& error) {
      EXPECT_STREQ(error.what(), bad.message);
    }
  }
  EXPECT_THROW(values.Integer("WaterText"), ConversionError);
  EXPECT_EQ(values.Integer("JpegQuality"), 100);
}

}  // namespace
}  // namespace tessaly
