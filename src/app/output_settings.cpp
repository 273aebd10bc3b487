#include "app/output_settings.h"

#include "platform/errors.h"
#include "platform/numbers.h"

namespace tessaly {

namespace {

size_t IndexOf(const std::string& key) {
  const auto& table = OutputSettingsTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (SameName(table[i].key, key)) return i;
  }
  throw ConversionError("Unknown setting \"" + key + "\"");
}

}  // namespace

const std::vector<OutputSettingRow>& OutputSettingsTable() {
  static const std::vector<OutputSettingRow> table = {
      {"UprightOnLoad", 1, 0, 1, "--no-upright", 0},
      {"KeepPhotoData", 1, 0, 1, "--strip", 0},
      {"KeepFileDates", 0, 0, 1, "--keep-dates", 1},
      {"LosslessJpegTurns", 0, 0, 1, "--lossless", 1},
      {"NameClash", int(NameClash::kReplace), 0, 2, "--clash", -1},
      {"WriteJpegQuality", 90, 1, 100, "--quality", -1},
      {"OutputFormat", int(OutputFormat::kSame), 0, 4, "--format", -1},
      {"ShrinkOnLoad", 0, 0, 1, "--shrink-on-load", 1},
      {"RequantizeJpeg", 0, 0, 1, "--requantize", 1},
      {"LosslessJpegCrop", 0, 0, 2, "--lossless-crop", 1},
      // The runner always goes on past a failed file, so no flag of its own sets this one.
      {"OnFailure", 0, 0, 1, nullptr, -1},
  };
  return table;
}

const OutputSettingRow* FindOutputSetting(const std::string& key) {
  for (const OutputSettingRow& row : OutputSettingsTable()) {
    if (SameName(row.key, key)) return &row;
  }
  return nullptr;
}

OutputSettings::OutputSettings() {
  for (const OutputSettingRow& row : OutputSettingsTable()) values_.push_back(row.defaultValue);
}

OutputSettings OutputSettings::From(const IniFile& file) {
  OutputSettings settings;
  const auto& table = OutputSettingsTable();
  for (size_t i = 0; i < table.size(); ++i) {
    const int v = file.ReadInteger(kOutputSection, table[i].key, table[i].defaultValue);
    if (v >= table[i].minimum && v <= table[i].maximum) settings.values_[i] = v;
  }
  return settings;
}

OutputSettings OutputSettings::Of(const OutputOptions& o) {
  OutputSettings s;
  s.Set("UprightOnLoad", o.uprightOnLoad);
  s.Set("KeepPhotoData", o.keepPhotoData);
  s.Set("KeepFileDates", o.keepFileDates);
  s.Set("LosslessJpegTurns", o.losslessJpegTurns);
  s.Set("NameClash", int(o.nameClash));
  s.Set("WriteJpegQuality", o.jpegQuality);
  s.Set("OutputFormat", int(o.outputFormat));
  s.Set("ShrinkOnLoad", o.shrinkOnLoad);
  s.Set("RequantizeJpeg", o.requantizeJpeg);
  s.Set("LosslessJpegCrop", o.losslessJpegCrop);
  s.Set("OnFailure", o.goOnAfterFailure);
  return s;
}

int OutputSettings::Value(const std::string& key) const { return values_[IndexOf(key)]; }

void OutputSettings::Set(const std::string& key, int value) {
  const size_t i = IndexOf(key);
  const OutputSettingRow& row = OutputSettingsTable()[i];
  if (value < row.minimum || value > row.maximum) {
    throw ConversionError("'" + std::to_string(value) + "' is not a valid value for " + row.key +
                          " (" + std::to_string(row.minimum) + " \u2026 " +
                          std::to_string(row.maximum) + ")");
  }
  values_[i] = value;
}

void OutputSettings::ApplyOption(const std::string& option) {
  const size_t equals = option.find('=');
  if (equals == std::string::npos) {
    throw ConversionError("\"" + option + "\" is not of the form KEY=VALUE");
  }
  const std::string key = Trim(option.substr(0, equals));
  IndexOf(key);  // an unknown key is named before its value is looked at
  Set(key, StrToInt(Trim(option.substr(equals + 1))));
}

OutputOptions OutputSettings::Options() const {
  OutputOptions o;
  o.uprightOnLoad = Value("UprightOnLoad") != 0;
  o.keepPhotoData = Value("KeepPhotoData") != 0;
  o.keepFileDates = Value("KeepFileDates") != 0;
  o.losslessJpegTurns = Value("LosslessJpegTurns") != 0;
  o.nameClash = NameClash(Value("NameClash"));
  o.jpegQuality = Value("WriteJpegQuality");
  o.outputFormat = OutputFormat(Value("OutputFormat"));
  o.shrinkOnLoad = Value("ShrinkOnLoad") != 0;
  o.requantizeJpeg = Value("RequantizeJpeg") != 0;
  o.losslessJpegCrop = Value("LosslessJpegCrop");
  o.goOnAfterFailure = Value("OnFailure") != 0;
  return o;
}

void OutputSettings::WriteTo(IniFile& file) const {
  bool chosen = file.HasKeys(kOutputSection);
  const auto& table = OutputSettingsTable();
  for (size_t i = 0; i < table.size(); ++i) chosen = chosen || values_[i] != table[i].defaultValue;
  if (!chosen) return;
  for (size_t i = 0; i < table.size(); ++i) file.WriteInteger(kOutputSection, table[i].key, values_[i]);
}

}  // namespace tessaly
