#pragma once
// The keys of the settings file tessaly.dat: the 52 keys of [Common] in the file's order, then the
// keys of the operations that keep a section of their own ([Sharpen]), all from the operations'
// declarations. The window's LoadSettings/SaveSettings and the command-line runner's --set
// KEY=VALUE both walk these rows.
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/ini_file.h"
#include "app/program_folder.h"
#include "operations/parameter.h"

namespace tessaly {

constexpr const char* kSettingsFileName = "tessaly.dat";
constexpr const char* kSettingsSection = "Common";

// A key of the settings file is a declared parameter (operations/parameter.h).
using SettingRow = Parameter;

constexpr size_t kSettingCount = 52;

// The keys of [Common] in the order they are read and written.
const std::array<SettingRow, kSettingCount>& SettingsTable();

// Every stored key: the table's, then those of each section of its own in declaration order.
const std::vector<SettingRow>& StoredSettings();

// The keys the window keeps for itself (search, output folder, display zoom, active page).
const std::vector<Parameter>& WindowKeys();

// The row of `key` (without case) among the stored keys, or nullptr.
const SettingRow* FindSetting(const std::string& key);

// The default text of a row; `searchFolder` (the state folders' pictures folder) for
// SearchFileFolder.
std::string SettingDefault(const SettingRow& row, const std::string& searchFolder);

// The value of `row` in a window that has loaded no settings file; `searchFolder` with a
// trailing "/" for SearchFileFolder.
std::string SettingDesign(const SettingRow& row, const std::string& searchFolder);

// What the window's loading takes from a settings file, key by key in the table's order. A spin
// control's key whose text is no whole number (an emptied zoom field) is left out, so that key
// keeps its design value, and the loading goes on with the next key; `unreadable` lists such keys
// with their texts. A file without a section Common, or one whose section holds no key, gives no
// value at all.
struct SettingsFileRead {
  std::vector<std::pair<const SettingRow*, std::string>> values;
  std::vector<std::pair<const SettingRow*, std::string>> unreadable;
};
// `searchFolder` is SearchFileFolder's default, as for ReadSetting.
SettingsFileRead ReadSettingsFile(const IniFile& file, const std::string& searchFolder);

// The value of `row` in `file`: the text for text keys; for integer keys the integer in decimal
// (hexadecimal after "0x" read as such, a non-integer or missing value giving the default).
std::string ReadSetting(const IniFile& file, const SettingRow& row,
                        const std::string& searchFolder);

class SettingsValues;

// Writes the keys of the sections of their own ([Sharpen]) from `values`: a section the file
// holds, or one whose values differ from the design values, gets all its keys; the others are
// left out, so a file written before such a section existed keeps its bytes.
void WriteOwnSections(IniFile& file, const SettingsValues& values, const std::string& searchFolder);

// Every key's value, in table order through the key name; used by the command-line runner.
class SettingsValues {
 public:
  // The values of tessaly.dat in folders.config; the defaults (the search folder's being
  // folders.pictures) for missing keys, and all of them when the file is missing or its section is
  // empty. Throws FileError when the file cannot be read.
  static SettingsValues Load(const StateFolders& folders);
  // All defaults, `searchFolder` for SearchFileFolder.
  static SettingsValues Defaults(const std::string& searchFolder);
  // The values of a window that has loaded no settings file (the controls' design values), the
  // search folder's being `searchFolder`.
  static SettingsValues Design(const std::string& searchFolder);
  // The values the window's controls hold after loading `read`: the design values, then each
  // value read taken as its control takes it (Take).
  static SettingsValues FromRead(const SettingsFileRead& read, const std::string& searchFolder);

  // The value of `key` (without case). Throws ConversionError for an unknown key.
  const std::string& Text(const std::string& key) const;
  // The integer of an integer key. Throws ConversionError for an unknown or text key.
  int Integer(const std::string& key) const;

  // Applies one "KEY=VALUE" option: spaces around the value dropped, integers read with the
  // file's integer rule, the value checked against the key's declaration (CheckParameterValue).
  // Throws ConversionError "Unknown setting \"KEY\"" for a key outside the table, "'<value>' is
  // not a valid integer value for KEY (…)" for a bad integer, "'<value>' is not a valid value for
  // KEY (…)" for one outside the key's range or choices, and a message for a text without "=".
  void ApplyOption(const std::string& option);

  // Sets `row` as loading a value into its control does: a spin control's or track bar's number
  // clamped to its range (a spin control's text that is no whole number kept as it is), a list
  // index outside its items giving -1, a chosen radio button clearing the other one of its group,
  // a check box or radio button 1 or 0, a page outside the page control and a font size below 1
  // not taken. `value` is read as ReadSetting gives it (integers in decimal).
  void Take(const SettingRow& row, const std::string& value);
  // Sets `key` to `value` as it stands, without any rule (a value written back from the controls).
  void Set(const std::string& key, const std::string& value);

 private:
  const std::string& Slot(const std::string& key) const;
  std::map<std::string, std::string> values_;  // by the table's key spelling
};

}  // namespace tessaly
