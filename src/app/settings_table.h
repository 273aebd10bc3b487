#pragma once
// The 52 keys of the settings file tessaly.dat as one table: key, kind, default, the control it
// belongs to and how it is applied. The window's LoadSettings/SaveSettings and the command-line
// runner's --set KEY=VALUE both walk this table.
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
  ActivePage,        // active page of pgcOperations, counting hidden pages
};

struct SettingRow {
  const char* key;
  SettingKind kind;
  const char* defaultValue;  // the value of a missing key; nullptr = the program's folder
  SettingApply apply;
  const char* control;       // object name of the control (or of the window's font field)
  const char* partner;       // the spin control, the "manual" radio button or the other radio
                             // button of the group; else nullptr
  // The control's value in a new window, where it differs from defaultValue (nullptr: the same;
  // the search folder's is the program's folder with a "/").
  const char* designValue = nullptr;
  // What the control accepts: a spin control's or a track bar's range (clamped), a list's item
  // indexes (any other index chooses nothing, -1), the pages of the page control (any other page
  // is not taken). low > high: no limit.
  int low = 0;
  int high = -1;
  // A spin control's edit keeps a number above the range as typed (the spin control stops at its
  // end): the resize percentage, where 200 means 200 %, not 100.
  bool keepsTextAboveRange = false;
};

constexpr size_t kSettingCount = 52;

// The keys in the order they are read and written.
const std::array<SettingRow, kSettingCount>& SettingsTable();

// The row of `key` (without case), or nullptr.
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

  // Applies one "KEY=VALUE" option: spaces around the value dropped, integer keys checked with the
  // file's integer rule. Throws ConversionError "Unknown setting \"KEY\"" for a key outside the
  // table, "'<value>' is not a valid integer value" for a bad integer, and a message for a text
  // without "=".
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
