#include "app/settings_table.h"

#include "platform/errors.h"
#include "platform/numbers.h"

namespace tessaly {

namespace {

using K = SettingKind;
using A = SettingApply;

constexpr const char* kWaterTextDefault = "Korvane Studio(http://www.korvane.example/)";

const std::array<SettingRow, kSettingCount> kTable = {{
    {"SearchFileFolder", K::Text, nullptr, A::EditText, "edtFolder", nullptr},
    {"SearchFileType", K::Text, "*.jpg;*.bmp;*.jpeg", A::EditText, "edtFileType", nullptr},
    {"SearchSubFolder", K::Integer, "1", A::CheckBox, "chkSub", nullptr},
    {"UseWaterText", K::Integer, "1", A::Radio, "rbText", nullptr},
    {"UseWaterImage", K::Integer, "0", A::Radio, "rbImage", nullptr},
    {"WaterText", K::Text, kWaterTextDefault, A::EditText, "edtWaterText", nullptr},
    {"WaterImage", K::Text, "", A::EditText, "edtWaterImage", nullptr},
    {"WaterPosition", K::Integer, "0", A::ItemIndex, "cbbPos", nullptr},
    {"WaterX", K::Text, "10", A::EditText, "edtX", nullptr},
    {"WaterY", K::Text, "10", A::EditText, "edtY", nullptr},
    {"WaterTrans", K::Text, "50", A::EditTextThenSpin, "edtTrans", "udTrans"},
    {"WaterFontName", K::Text, "宋体", A::FontName, "watermarkFont", nullptr},
    {"WaterFontSize", K::Integer, "12", A::FontSize, "watermarkFont", nullptr},
    {"WaterFontColor", K::Integer, "0", A::FontColor, "watermarkFont", nullptr},
    {"SaveNewDir", K::Text, "", A::EditText, "edtSaveDir", nullptr},
    {"DispZoom", K::Text, "50", A::EditTextThenSpin, "edtDispZoom", "udDispZoom"},
    {"UsePercent", K::Integer, "1", A::Radio, "rbPer", nullptr},
    {"UseExact", K::Integer, "0", A::Radio, "rbExact", nullptr},
    {"ZoomWidth", K::Text, "", A::EditText, "edtWidth", nullptr},
    {"ZoomHeight", K::Text, "", A::EditText, "edtHeight", nullptr},
    {"ZoomPercent", K::Text, "100", A::EditTextThenSpin, "edtPer", "udZoom"},
    {"CanvasWidth", K::Text, "", A::EditText, "edtCvWidth", nullptr},
    {"CanvasHeight", K::Text, "", A::EditText, "edtCvHeight", nullptr},
    {"CanvasPos", K::Integer, "0", A::ItemIndex, "cmbCvPos", nullptr},
    {"JpegQuality", K::Integer, "100", A::TrackBar, "tbQuality", nullptr},
    {"ZoomType", K::Integer, "0", A::ItemIndex, "cmbZoomType", nullptr},
    {"CanvasUse", K::Integer, "0", A::CheckBox, "chkCanvas", nullptr},
    {"CutWidth", K::Text, "100", A::EditText, "edtCutWidth", nullptr},
    {"CutHeight", K::Text, "100", A::EditText, "edtCutHeight", nullptr},
    {"CutX", K::Text, "0", A::EditText, "edtCutX", nullptr},
    {"CutY", K::Text, "0", A::EditText, "edtCutY", nullptr},
    {"CutWidthOffset", K::Text, "0", A::EditText, "edtWidthOff", nullptr},
    {"CutHeightOffset", K::Text, "0", A::EditText, "edtHeightOff", nullptr},
    {"UseCutFix", K::Integer, "1", A::Radio, "rbCutFix", nullptr},
    {"UseCutOffset", K::Integer, "0", A::Radio, "rbCutOffset", nullptr},
    {"UseCutPercent", K::Integer, "0", A::CheckBox, "chkPercent", nullptr},
    {"CutAuto", K::Integer, "1", A::RadioAutoElseMan, "rbCutAuto", "rbCutMan"},
    {"UseColorBit", K::Integer, "1", A::Radio, "rbColorBit", nullptr},
    {"UseColorChange", K::Integer, "0", A::Radio, "rbColorChange", nullptr},
    {"ColorBit", K::Integer, "0", A::ItemIndex, "cbbColorBit", nullptr},
    {"ColorOrg", K::Integer, "0", A::ItemIndex, "clrbxOrg", nullptr},
    {"ColorNew", K::Integer, "0", A::ItemIndex, "clrbxNew", nullptr},
    {"RotateIndex", K::Integer, "0", A::ItemIndex, "cbbRota", nullptr},
    {"RotateAuto", K::Integer, "1", A::RadioAutoElseMan, "rbRotaAuto", "rbRotaMan"},
    {"AdjustIndex", K::Integer, "0", A::ItemIndex, "cbbAdjust", nullptr},
    {"AdjustAuto", K::Integer, "1", A::RadioAutoElseMan, "rbAdjAuto", "rbAdjMan"},
    {"OutlineColor", K::Text, "0xFFFFFF", A::EditText, "edtOutColor", nullptr},
    {"OutlineEdge", K::Text, "0", A::EditText, "edtOutEdge", nullptr},
    {"CombineBackFile", K::Text, "", A::EditText, "edtCombinePic", nullptr},
    {"CombineX", K::Text, "100", A::EditText, "edtCombineX", nullptr},
    {"CombineY", K::Text, "100", A::EditText, "edtCombineY", nullptr},
    {"ActiveIndex", K::Integer, "0", A::ActivePage, "pgc1", nullptr},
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
