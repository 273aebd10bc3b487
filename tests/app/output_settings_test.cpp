/*
 * Checks how the choices for writing pictures move between the [Output] section of an ini file,
 * KEY=VALUE options and the plain OutputOptions struct. Reading a file is lenient and puts the
 * default in place of a bad value, while ApplyOption throws ConversionError. WriteTo adds the
 * section only when a choice differs from the defaults, but keeps it up to date once it is there.
 */
#include "app/output_settings.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace tessaly {
namespace {

TEST(OutputSettings, AFileWithoutTheSectionGivesTheDefaults) {
  // The JpegQuality of [Common] is another setting: the 40 must not reach jpegQuality, which stays
  // at 90.
  const IniFile old("[Common]\nJpegQuality=40\n");
  EXPECT_EQ(OutputSettings::From(old).Options(), OutputOptions{});
  const OutputOptions defaults;
  EXPECT_TRUE(defaults.uprightOnLoad);
  EXPECT_TRUE(defaults.keepPhotoData);
  EXPECT_FALSE(defaults.keepFileDates);
  EXPECT_FALSE(defaults.losslessJpegTurns);
  EXPECT_EQ(defaults.nameClash, NameClash::kReplace);
  EXPECT_EQ(defaults.jpegQuality, 90);
}

TEST(OutputSettings, KeysAreReadAndBadValuesGiveTheirDefaults) {
  // Each bad value falls back by itself and leaves its neighbours alone. Key names match in any
  // letter case.
  const IniFile file(
      "[Output]\nUprightOnLoad=0\nkeepphotodata=0\nKeepFileDates=1\nLosslessJpegTurns=7\n"
      "NameClash=2\nWriteJpegQuality=abc\n");
  const OutputOptions o = OutputSettings::From(file).Options();
  EXPECT_FALSE(o.uprightOnLoad);
  EXPECT_FALSE(o.keepPhotoData);
  EXPECT_TRUE(o.keepFileDates);
  EXPECT_FALSE(o.losslessJpegTurns);  // 7 is out of range
  EXPECT_EQ(o.nameClash, NameClash::kNumber);
  EXPECT_EQ(o.jpegQuality, 90);
}

TEST(OutputSettings, TheSectionIsWrittenOnlyOnceItHoldsAChoice) {
  IniFile file("[Common]\nJpegQuality=40\n");
  const std::string before = file.Text();
  OutputSettings().WriteTo(file);
  EXPECT_EQ(file.Text(), before);  // old files stay as they are

  OutputOptions chosen;
  chosen.losslessJpegTurns = true;
  chosen.jpegQuality = 75;
  OutputSettings::Of(chosen).WriteTo(file);
  EXPECT_EQ(file.ReadString("Common", "JpegQuality", ""), "40");
  EXPECT_EQ(OutputSettings::From(file).Options(), chosen);

  // Once there, the section follows the choices back to the defaults.
  OutputSettings().WriteTo(file);
  // The fallback -1 tells a key written as 0 from a key that was removed.
  EXPECT_EQ(file.ReadInteger("Output", "LosslessJpegTurns", -1), 0);
  EXPECT_EQ(OutputSettings::From(file).Options(), OutputOptions{});
}

TEST(OutputSettings, OptionsAreCheckedAgainstTheTable) {
  OutputSettings s;
  s.ApplyOption(" WriteJpegQuality = 55 ");
  EXPECT_EQ(s.Options().jpegQuality, 55);
  // Refused in turn: an unknown key, a number above the range, and a text without an equals sign.
  EXPECT_THROW(s.ApplyOption("Nope=1"), ConversionError);
  EXPECT_THROW(s.ApplyOption("WriteJpegQuality=101"), ConversionError);
  EXPECT_THROW(s.ApplyOption("WriteJpegQuality"), ConversionError);
  for (const OutputSettingRow& row : OutputSettingsTable()) {
    // Compares addresses: the lookup must return the table's own row, not a copy.
    EXPECT_EQ(FindOutputSetting(row.key), &row);
    EXPECT_EQ(OutputSettings().Value(row.key), row.defaultValue);
  }
}

}  // namespace
}  // namespace tessaly
