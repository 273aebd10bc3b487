#pragma once
// The output options' own section of the settings file, [Output], beside the 52 keys of
// [Common]: one row per key (name, default, range, the runner's flag), read and written by the
// window and applied by the runner's --set. A file without the section gives the defaults, and
// the section is written only once it holds a choice, so files written before stay as they are.
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "imaging/photo_data.h"
#include "operations/parameter.h"

namespace tessaly {

constexpr const char* kOutputSection = "Output";

struct OutputSettingRow {
  const char* key;    // key in [Output]
  int defaultValue;
  int minimum;        // values outside minimum … maximum are refused (read from a file: default)
  int maximum;
  const char* flag;   // the runner's option that sets it ("--strip" …), or nullptr
  int flagValue;      // the value the flag sets; flags with flagValue < 0 take a value
  bool text = false;  // a text key (the numbers above unused): its design value is ""
};

// The declarations of the [Output] keys, in the order they are written.
const std::vector<Parameter>& OutputParameters();

// The rows in the order they are written, from the declarations.
const std::vector<OutputSettingRow>& OutputSettingsTable();
// The row of `key` (without case), or nullptr.
const OutputSettingRow* FindOutputSetting(const std::string& key);

// The values of the [Output] keys.
class OutputSettings {
 public:
  // Every key at its default.
  OutputSettings();
  // The keys of `file`'s [Output] section; a missing key, a non-integer or a value out of range
  // gives the default.
  static OutputSettings From(const IniFile& file);
  // The keys that give `options`.
  static OutputSettings Of(const OutputOptions& options);

  int Value(const std::string& key) const;
  // The value of a text key ("" for a number key).
  const std::string& Text(const std::string& key) const;
  // Sets the text key `key`. Throws ConversionError for a key outside the table, a number key,
  // and a value the key refuses (a name template that is wrong, CheckNameTemplate).
  void SetText(const std::string& key, const std::string& value);
  // Sets `key`. Throws ConversionError "Unknown setting \"KEY\"" for a key outside the table and
  // "'<value>' is not a valid value for KEY (min … max)" for a value out of range.
  void Set(const std::string& key, int value);
  // Applies "KEY=VALUE" (spaces around the value dropped; a text key's value taken as the
  // settings file gives it). Throws ConversionError as Set and SetText do, and for a number key's
  // value that is no integer.
  void ApplyOption(const std::string& option);

  // The options these values choose.
  OutputOptions Options() const;
  // Writes every key into `file`'s [Output] section when the section exists or a value differs
  // from its default; a file of defaults is left without the section.
  void WriteTo(IniFile& file) const;

 private:
  std::vector<int> values_;  // in table order
  std::vector<std::string> texts_;  // in table order, "" for the number keys
};

}  // namespace tessaly
