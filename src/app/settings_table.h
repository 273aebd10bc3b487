#pragma once
// The 52 keys of the settings file tessaly.dat as one table: key, kind, default, the control it
// belongs to and how it is applied. The window's LoadSettings/SaveSettings and the command-line
// runner's --set KEY=VALUE both walk this table.
#include <array>
#include <cstddef>
#include <map>
#include <string>

#include "app/ini_file.h"
#include "app/program_folder.h"

namespace tessaly {

constexpr const char* kSettingsFileName = "tessaly.dat";
constexpr const char* kSettingsSection = "Common";

enum class SettingKind { Text, Integer };

// How a value reaches its control and is read back from it.
enum class SettingApply {
  EditText,          // text of a line edit
  EditTextThenSpin,  // text of a line edit; then its spin control takes the text's integer value
  CheckBox,          // ticked when non-zero
  Radio,             // chosen when non-zero; otherwise only cleared
  RadioAutoElseMan,  // chosen when non-zero; when it is then not chosen, `partner` is chosen
  ItemIndex,         // zero-based item index of a list (-1 = nothing chosen)
  TrackBar,          // position of a track bar
  FontName,          // family name of the watermark font
  FontSize,          // size of the watermark font in points
  FontColor,         // colour number (0x00BBGGRR) of the watermark font
  ActivePage,        // active page of pgc1, counting hidden pages
};

struct SettingRow {
  const char* key;
  SettingKind kind;
  const char* defaultValue;  // the value of a missing key; nullptr = the program's folder
  SettingApply apply;
  const char* control;       // object name of the control (or of the window's font field)
  const char* partner;       // the spin control or the "manual" radio button; else nullptr
};

constexpr size_t kSettingCount = 52;

// The keys in the order they are read and written.
const std::array<SettingRow, kSettingCount>& SettingsTable();

// The row of `key` (without case), or nullptr.
const SettingRow* FindSetting(const std::string& key);

// The default text of a row; `searchFolder` (the state folders' pictures folder) for
// SearchFileFolder.
std::string SettingDefault(const SettingRow& row, const std::string& searchFolder);

// The value of `row` in `file`: the text for text keys; for integer keys the integer in decimal
// (hexadecimal after "0x" read as such, a non-integer or missing value giving the default).
std::string ReadSetting(const IniFile& file, const SettingRow& row,
                        const std::string& searchFolder);

// Every key's value, in table order through the key name; used by the command-line runner.
class SettingsValues {
 public:
  // The values of tessaly.dat in folders.config; the defaults (the search folder's being
  // folders.pictures) for missing keys, and all of them when the file is missing or its section is
  // empty. Throws FileError when the file cannot be read.
  static SettingsValues Load(const StateFolders& folders);
  // All defaults, `searchFolder` for SearchFileFolder.
  static SettingsValues Defaults(const std::string& searchFolder);

  // The value of `key` (without case). Throws ConversionError for an unknown key.
  const std::string& Text(const std::string& key) const;
  // The integer of an integer key. Throws ConversionError for an unknown or text key.
  int Integer(const std::string& key) const;

  // Applies one "KEY=VALUE" option: spaces around the value dropped, integer keys checked with the
  // file's integer rule. Throws ConversionError "Unknown setting \"KEY\"" for a key outside the
  // table, "'<value>' is not a valid integer value" for a bad integer, and a message for a text
  // without "=".
  void ApplyOption(const std::string& option);

 private:
  const std::string& Slot(const std::string& key) const;
  std::map<std::string, std::string> values_;  // by the table's key spelling
};

}  // namespace tessaly
