#include "app/settings_table.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/numbers.h"

namespace tessaly {

namespace {

using K = SettingKind;
using A = SettingApply;

constexpr const char* kWaterTextDefault = "Korvane Studio(http://www.korvane.example/)";
// The font a new window's watermark font has: the platform's default font as Qt gives it without
// a desktop's own choice.
constexpr const char* kPlatformFontName = "Sans Serif";
constexpr const char* kPlatformFontSize = "9";

const std::array<SettingRow, kSettingCount> kTable = {{
    {"SearchFileFolder", K::Text, nullptr, A::EditText, "edtFolder", nullptr},
    {"SearchFileType", K::Text, "*.jpg;*.bmp;*.jpeg", A::EditText, "edtFileType", nullptr, "*.jpg;*.bmp;*.png"},
    {"SearchSubFolder", K::Integer, "1", A::CheckBox, "chkSub", nullptr},
    {"UseWaterText", K::Integer, "1", A::Radio, "rbText", "rbImage"},
    {"UseWaterImage", K::Integer, "0", A::Radio, "rbImage", "rbText"},
    {"WaterText", K::Text, kWaterTextDefault, A::EditText, "edtWaterText", nullptr},
    {"WaterImage", K::Text, "", A::EditText, "edtWaterImage", nullptr},
    {"WaterPosition", K::Integer, "0", A::ItemIndex, "cbbPos", nullptr, nullptr, 0, 6},
    {"WaterX", K::Text, "10", A::EditText, "edtX", nullptr},
    {"WaterY", K::Text, "10", A::EditText, "edtY", nullptr},
    {"WaterTrans", K::Text, "50", A::EditTextThenSpin, "edtTrans", "udTrans", "1", 0, 100},
    {"WaterFontName", K::Text, "宋体", A::FontName, "watermarkFont", nullptr, kPlatformFontName},
    {"WaterFontSize", K::Integer, "12", A::FontSize, "watermarkFont", nullptr, kPlatformFontSize},
    {"WaterFontColor", K::Integer, "0", A::FontColor, "watermarkFont", nullptr},
    {"SaveNewDir", K::Text, "", A::EditText, "edtSaveDir", nullptr},
    {"DispZoom", K::Text, "50", A::EditTextThenSpin, "edtDispZoom", "udDispZoom", nullptr, 1, 100},
    {"UsePercent", K::Integer, "1", A::Radio, "rbPer", "rbExact"},
    {"UseExact", K::Integer, "0", A::Radio, "rbExact", "rbPer"},
    {"ZoomWidth", K::Text, "", A::EditText, "edtWidth", nullptr},
    {"ZoomHeight", K::Text, "", A::EditText, "edtHeight", nullptr},
    {"ZoomPercent", K::Text, "100", A::EditTextThenSpin, "edtPer", "udZoom", "1", 1, 100, true},
    {"CanvasWidth", K::Text, "", A::EditText, "edtCvWidth", nullptr},
    {"CanvasHeight", K::Text, "", A::EditText, "edtCvHeight", nullptr},
    {"CanvasPos", K::Integer, "0", A::ItemIndex, "cmbCvPos", nullptr, nullptr, 0, 8},
    {"JpegQuality", K::Integer, "100", A::TrackBar, "tbQuality", nullptr, nullptr, 1, 100},
    {"ZoomType", K::Integer, "0", A::ItemIndex, "cmbZoomType", nullptr, nullptr, 0, 2},
    {"CanvasUse", K::Integer, "0", A::CheckBox, "chkCanvas", nullptr},
    {"CutWidth", K::Text, "100", A::EditText, "edtCutWidth", nullptr, "500"},
    {"CutHeight", K::Text, "100", A::EditText, "edtCutHeight", nullptr, "500"},
    {"CutX", K::Text, "0", A::EditText, "edtCutX", nullptr},
    {"CutY", K::Text, "0", A::EditText, "edtCutY", nullptr},
    {"CutWidthOffset", K::Text, "0", A::EditText, "edtWidthOff", nullptr},
    {"CutHeightOffset", K::Text, "0", A::EditText, "edtHeightOff", nullptr},
    {"UseCutFix", K::Integer, "1", A::Radio, "rbCutFix", "rbCutOffset"},
    {"UseCutOffset", K::Integer, "0", A::Radio, "rbCutOffset", "rbCutFix"},
    {"UseCutPercent", K::Integer, "0", A::CheckBox, "chkPercent", nullptr},
    {"CutAuto", K::Integer, "1", A::RadioAutoElseMan, "rbCutAuto", "rbCutMan"},
    {"UseColorBit", K::Integer, "1", A::Radio, "rbColorBit", "rbColorChange"},
    {"UseColorChange", K::Integer, "0", A::Radio, "rbColorChange", "rbColorBit"},
    {"ColorBit", K::Integer, "0", A::ItemIndex, "cbbColorBit", nullptr, "-1", 0, 5},
    {"ColorOrg", K::Integer, "0", A::ItemIndex, "clrbxOrg", nullptr, nullptr, 0, 49},
    {"ColorNew", K::Integer, "0", A::ItemIndex, "clrbxNew", nullptr, nullptr, 0, 49},
    {"RotateIndex", K::Integer, "0", A::ItemIndex, "cbbRota", nullptr, "-1", 0, 4},
    {"RotateAuto", K::Integer, "1", A::RadioAutoElseMan, "rbRotaAuto", "rbRotaMan"},
    {"AdjustIndex", K::Integer, "0", A::ItemIndex, "cbbAdjust", nullptr, "-1", 0, 1},
    {"AdjustAuto", K::Integer, "1", A::RadioAutoElseMan, "rbAdjAuto", "rbAdjMan"},
    {"OutlineColor", K::Text, "0xFFFFFF", A::EditText, "edtOutColor", nullptr},
    {"OutlineEdge", K::Text, "0", A::EditText, "edtOutEdge", nullptr, "3"},
    {"CombineBackFile", K::Text, "", A::EditText, "edtCombinePic", nullptr},
    {"CombineX", K::Text, "100", A::EditText, "edtCombineX", nullptr},
    {"CombineY", K::Text, "100", A::EditText, "edtCombineY", nullptr},
    {"ActiveIndex", K::Integer, "0", A::ActivePage, "pgcOperations", nullptr, nullptr, 0, 10},
}};

}  // namespace

const std::array<SettingRow, kSettingCount>& SettingsTable() { return kTable; }

const SettingRow* FindSetting(const std::string& key) {
  for (const SettingRow& row : kTable) {
    if (SameName(row.key, key)) return &row;
  }
  return nullptr;
}

std::string SettingDefault(const SettingRow& row, const std::string& searchFolder) {
  return row.defaultValue ? row.defaultValue : searchFolder;
}

std::string SettingDesign(const SettingRow& row, const std::string& searchFolder) {
  if (!row.defaultValue) {
    return searchFolder.empty() || searchFolder.back() == '/' ? searchFolder : searchFolder + "/";
  }
  return row.designValue ? row.designValue : row.defaultValue;
}

SettingsFileRead ReadSettingsFile(const IniFile& file, const std::string& searchFolder) {
  SettingsFileRead read;
  if (!file.HasKeys(kSettingsSection)) return read;
  for (const SettingRow& row : kTable) {
    std::string value = ReadSetting(file, row, searchFolder);
    int number = 0;
    if (row.apply == SettingApply::EditTextThenSpin && !TryStrToInt(value, number)) {
      read.unreadable.emplace_back(&row, std::move(value));  // its spin control cannot take it
      continue;
    }
    read.values.emplace_back(&row, std::move(value));
  }
  return read;
}

std::string ReadSetting(const IniFile& file, const SettingRow& row,
                        const std::string& searchFolder) {
  std::string fallback = SettingDefault(row, searchFolder);
  if (row.kind == SettingKind::Text) return file.ReadString(kSettingsSection, row.key, fallback);
  return std::to_string(file.ReadInteger(kSettingsSection, row.key, StrToInt(fallback)));
}

SettingsValues SettingsValues::Defaults(const std::string& searchFolder) {
  SettingsValues values;
  for (const SettingRow& row : kTable) values.values_[row.key] = SettingDefault(row, searchFolder);
  return values;
}

SettingsValues SettingsValues::Design(const std::string& searchFolder) {
  SettingsValues values;
  for (const SettingRow& row : kTable) values.values_[row.key] = SettingDesign(row, searchFolder);
  return values;
}

SettingsValues SettingsValues::FromRead(const SettingsFileRead& read,
                                        const std::string& searchFolder) {
  SettingsValues values = Design(searchFolder);
  for (const auto& [row, value] : read.values) values.Take(*row, value);
  return values;
}

void SettingsValues::Set(const std::string& key, const std::string& value) {
  const SettingRow* row = FindSetting(key);
  if (!row) throw ConversionError("Unknown setting \"" + key + "\"");
  values_[row->key] = value;
}

void SettingsValues::Take(const SettingRow& row, const std::string& value) {
  const bool limited = row.low <= row.high;
  int number = 0;
  const bool isNumber = TryStrToInt(value, number);
  std::string& slot = values_[row.key];
  switch (row.apply) {
    case SettingApply::EditText:
      slot = value;
      return;
    case SettingApply::EditTextThenSpin:
      // The spin control writes its position into the edit; a text it cannot take stays, and so
      // does a number above its range where the edit keeps those.
      slot = isNumber && limited && !(row.keepsTextAboveRange && number > row.high)
                 ? std::to_string(std::clamp(number, row.low, row.high))
                 : value;
      return;
    case SettingApply::CheckBox:
    case SettingApply::RadioAutoElseMan:
      slot = number != 0 ? "1" : "0";
      return;
    case SettingApply::Radio:
      slot = number != 0 ? "1" : "0";
      if (number != 0 && row.partner) {
        // Choosing a radio button clears the other one of its group.
        for (const SettingRow& other : kTable) {
          if (other.apply == SettingApply::Radio && std::string(other.control) == row.partner) {
            values_[other.key] = "0";
          }
        }
      }
      return;
    case SettingApply::ItemIndex:
      slot = !limited || (number >= row.low && number <= row.high) ? std::to_string(number) : "-1";
      return;
    case SettingApply::TrackBar:
      slot = std::to_string(limited ? std::clamp(number, row.low, row.high) : number);
      return;
    case SettingApply::FontName:
    case SettingApply::FontColor:
      slot = value;
      return;
    case SettingApply::FontSize:
      if (number > 0) slot = std::to_string(number);
      return;
    case SettingApply::ActivePage:
      if (!limited || (number >= row.low && number <= row.high)) slot = std::to_string(number);
      return;
  }
}

SettingsValues SettingsValues::Load(const StateFolders& folders) {
  SettingsValues values = Defaults(folders.pictures);
  IniFile file = IniFile::Load(JoinPath(folders.config, kSettingsFileName));
  if (!file.HasKeys(kSettingsSection)) return values;
  for (const SettingRow& row : kTable) values.values_[row.key] = ReadSetting(file, row, folders.pictures);
  return values;
}

const std::string& SettingsValues::Slot(const std::string& key) const {
  const SettingRow* row = FindSetting(key);
  if (!row) throw ConversionError("Unknown setting \"" + key + "\"");
  return values_.at(row->key);
}

const std::string& SettingsValues::Text(const std::string& key) const { return Slot(key); }

int SettingsValues::Integer(const std::string& key) const {
  const SettingRow* row = FindSetting(key);
  if (row && row->kind != SettingKind::Integer) {
    throw ConversionError("The setting \"" + key + "\" is not a number");
  }
  return StrToInt(Slot(key));
}

void SettingsValues::ApplyOption(const std::string& option) {
  size_t equals = option.find('=');
  if (equals == std::string::npos) {
    throw ConversionError("'" + option + "' is not of the form KEY=VALUE");
  }
  std::string key = Trim(option.substr(0, equals));
  // The same reading as the file's, so an option means what the same line in tessaly.dat means.
  IniFile line{"[" + std::string(kSettingsSection) + "]\n" + key + "=" +
               option.substr(equals + 1) + "\n"};
  const SettingRow* row = FindSetting(key);
  if (!row) throw ConversionError("Unknown setting \"" + key + "\"");
  std::string value = line.ReadString(kSettingsSection, row->key, "");
  if (row->kind == SettingKind::Integer) {
    int number = 0;
    if (!TryStrToInt(value, number)) {
      throw ConversionError("'" + value + "' is not a valid integer value");
    }
    value = std::to_string(number);
  }
  values_[row->key] = value;
}

}  // namespace tessaly
