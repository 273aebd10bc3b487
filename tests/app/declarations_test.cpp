// The parameters' declarations: every key is declared once with a type, a description and a
// design value the runner's --set takes; a value just outside a key's range is refused with a
// message naming the key and its range; the settings file's rows come from the declarations.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/batch_args.h"
#include "app/operation_registry.h"
#include "app/output_settings.h"
#include "app/settings_table.h"
#include "platform/errors.h"

namespace tessaly {
namespace {

// The message --set gives for `option`, or "" when it is taken.
std::string SetMessage(const std::string& option) {
  try {
    ParseBatchArgs({"--set", option});
  } catch (const ConversionError& error) {
    return error.what();
  }
  return "";
}

// A value of `p` just outside what it takes, or "" when every number is taken.
std::string JustOutside(const Parameter& p) {
  switch (p.type) {
    case ParamType::kBoolean:
      return "2";
    case ParamType::kChoice:
      return std::to_string(p.high + 1);
    case ParamType::kInteger:
    case ParamType::kDecimal:
      if (p.low <= p.high && !p.keepsTextAboveRange) return std::to_string(p.high + 1);
      return p.aboveZero ? "0" : "";
    default:
      return "";
  }
}

TEST(DeclarationsTest, EveryKeyIsDeclaredOnceWithItsTypeAndDescription) {
  std::set<std::string> keys;
  size_t count = 0;
  for (const ParameterGroup& group : ParameterGroups()) {
    for (const Parameter* p : group.params) {
      SCOPED_TRACE(p->key);
      ++count;
      EXPECT_TRUE(keys.insert(p->key).second) << "declared twice";
      ASSERT_NE(p->description, nullptr);
      EXPECT_LE(std::string(p->description).size(), 72u);
      if (p->type == ParamType::kChoice) {
        EXPECT_EQ(p->choices.size(), size_t(p->high - p->low + 1));
      }
      if (group.name != "output") { EXPECT_NE(FindSetting(p->key), nullptr); }
    }
  }
  // The 52 keys of [Common] and the output options' keys.
  EXPECT_EQ(count, StoredSettings().size() + OutputParameters().size());
  EXPECT_EQ(SettingsTable().size(), 52u);
}

TEST(DeclarationsTest, SetTakesEveryDesignValueAndRefusesOneJustOutside) {
  for (const ParameterGroup& group : ParameterGroups()) {
    for (const Parameter* p : group.params) {
      SCOPED_TRACE(p->key);
      const std::string design = ParameterDesign(*p, "/pictures");
      EXPECT_EQ(SetMessage(std::string(p->key) + "=" + design), "");
      const std::string outside = JustOutside(*p);
      if (outside.empty()) continue;
      const std::string message = SetMessage(std::string(p->key) + "=" + outside);
      EXPECT_NE(message.find(p->key), std::string::npos) << message;
      EXPECT_NE(message.find("'" + outside + "'"), std::string::npos) << message;
      EXPECT_NE(message.find(ParameterRangeText(*p)), std::string::npos) << message;
    }
  }
}

TEST(DeclarationsTest, ChoicesTakeTheirNamesAndRangesAreNamed) {
  const BatchArgs args = ParseBatchArgs({"--set", "RotateIndex=Flip-Vertical", "--set", "ZoomType=by-height"});
  ASSERT_EQ(args.sets.size(), 2u);
  EXPECT_EQ(args.sets[0].second, "4");
  EXPECT_EQ(args.sets[1].second, "2");
  EXPECT_EQ(SetMessage("AdjustIndex=4"),
            "'4' is not a valid value for AdjustIndex (0=horizontal, 1=vertical, -1=none)");
  EXPECT_EQ(SetMessage("JpegQuality=0"), "'0' is not a valid value for JpegQuality (1 \u2026 100)");
  EXPECT_NE(SetMessage("RotateIndex=sideways").find("left"), std::string::npos);
  // An edit that keeps numbers above its spin control's range takes them; a canvas size may be
  // empty; an edit's number has no range of its own.
  EXPECT_EQ(SetMessage("ZoomPercent=250"), "");
  // A percentage is a size: 0.5 is half a per cent, while 0 and less are refused with the range
  // they miss, not the spin control's.
  EXPECT_EQ(SetMessage("ZoomPercent=0.5"), "");
  EXPECT_EQ(SetMessage("ZoomPercent=-5"), "'-5' is not a valid value for ZoomPercent (a number above 0)");
  // A recipe step's --set reads its value by the same rule.
  try {
    ParseBatchArgs({"--step", "resize", "--set", "ZoomPercent=0"});
    ADD_FAILURE() << "a step's ZoomPercent=0 was taken";
  } catch (const ConversionError& error) {
    EXPECT_STREQ(error.what(), "'0' is not a valid value for ZoomPercent (a number above 0)");
  }
  EXPECT_EQ(SetMessage("CanvasWidth="), "");
  EXPECT_EQ(SetMessage("CutX=-20"), "");
  EXPECT_NE(SetMessage("CutX=left").find("'left'"), std::string::npos);
  EXPECT_NE(SetMessage("OutlineColor=nocolour").find("OutlineColor"), std::string::npos);
  EXPECT_EQ(SetMessage("OutlineColor=clRed"), "");
}

TEST(DeclarationsTest, TheFilesRowsFollowTheDeclaredPlaces) {
  int place = 0;
  for (const SettingRow& row : SettingsTable()) EXPECT_EQ(row.position, ++place) << row.key;
  for (const SettingRow& row : StoredSettings()) {
    if (row.position == 0) { EXPECT_STRNE(row.section, kSettingsSection) << row.key; }
  }
}

TEST(DeclarationsTest, TheRefusalsComeFromTheDeclarations) {
  SettingsValues values = SettingsValues::Design("/p");
  const Operation& resize = *FindOperation("resize");
  EXPECT_EQ(WhyNothingIsWritten(resize, values), "");
  values.Set("ZoomPercent", "0");
  EXPECT_EQ(WhyNothingIsWritten(resize, values), "ZoomPercent is '0', not above 0");
  // In exact mode the percentage is not used, and the exact size is checked instead.
  values.Set("UsePercent", "0");
  values.Set("UseExact", "1");
  values.Set("ZoomWidth", "8");
  values.Set("ZoomHeight", "-1");
  EXPECT_EQ(WhyNothingIsWritten(resize, values), "ZoomHeight is '-1', not above 0");
  values.Set("ZoomHeight", "abc");  // left to the making of the job, which names it
  EXPECT_EQ(WhyNothingIsWritten(resize, values), "");
  EXPECT_EQ(WhyNothingIsWritten(*FindOperation("straighten"), values),
            "AdjustIndex chooses no correction");
}

}  // namespace
}  // namespace tessaly
