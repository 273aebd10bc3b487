/*
 * Gathers the parameters declared by the window and by the operations into one table of stored
 * settings, and reads, converts, checks and writes values by it. Rows() builds the table on first
 * use and keeps it unchanged, so pointers to its rows stay good for the whole run. SettingsValues
 * holds each value as text under the table's key spelling. ReadSettingsFile and then FromRead give
 * what the window's controls would hold, each value passing through Take; Load keeps the converted
 * text without those control rules, and ApplyOption checks a value against its declaration.
 */
#include "app/settings_table.h"

#include <algorithm>
#include <stdexcept>

#include "app/operation_registry.h"

#include "platform/errors.h"
#include "platform/numbers.h"

namespace tessaly {

namespace {

using K = SettingKind;
using A = SettingApply;
using T = ParamType;

// The keys the window keeps for itself: the list's search, the output folder, the display zoom
// and the active page.
const std::vector<Parameter>& WindowParameters() {
  // The positions share one numbering with the operations' keys: 1, 2, 3, 15, 16 and 52 are taken
  // here, so the operations have to fill the other 46 places or Rows() throws.
  static const std::vector<Parameter> parameters = {
      {.key = "SearchFileFolder", .kind = K::Text, .defaultValue = nullptr, .control = "edtFolder",
       .type = T::kFolder, .caption = "文件目录：",
       .description = "folders the search looks in, separated by ';'", .position = 1},
      {.key = "SearchFileType", .kind = K::Text, .defaultValue = "*.jpg;*.bmp;*.jpeg",
       .control = "edtFileType", .designValue = "*.jpg;*.bmp;*.png", .type = T::kText,
       .caption = "文件类型：",
       .description = "names the search lists: wildcards * and ?, separated by ';'",
       .position = 2},
      {.key = "SearchSubFolder", .defaultValue = "1", .apply = A::CheckBox, .control = "chkSub",
       .type = T::kBoolean, .caption = "搜索时包含子目录",
       .description = "the search also looks in the folders' sub-folders", .position = 3},
      {.key = "SaveNewDir", .kind = K::Text, .defaultValue = "", .control = "edtSaveDir",
       .type = T::kFolder, .caption = "输出目录：",
       .description = "the output folder every tab writes into", .position = 15},
      {.key = "DispZoom", .kind = K::Text, .defaultValue = "50", .apply = A::EditTextThenSpin,
       .control = "edtDispZoom", .partner = "udDispZoom", .low = 1, .high = 100,
       .type = T::kInteger, .caption = "显示比例：",
       .description = "the preview's zoom in per cent; the crop tab cuts at this scale",
       .position = 16},
      {.key = "ActiveIndex", .apply = A::ActivePage, .control = "pgcOperations", .low = 0,
       .high = kLastPage, .type = T::kChoice,
       .choices = {"watermark", "resize", "filesize", "crop", "rotate", "straighten", "colour",
                   "outline", "combine", "about", "effects", "sharpen", "recipe"},
       .description = "the page shown at start; the runner's tab without --tab",
       .position = 52},
  };
  return parameters;
}

// The stored keys: [Common]'s by their place in the file, then the sections of their own.
struct StoredRows {
  std::array<SettingRow, kSettingCount> common;
  // Holds the rows of `common` first, so index kSettingCount is the first key with a section of
  // its own; WriteOwnSections starts there.
  std::vector<SettingRow> all;
};

// Built once, on the first call. A wrong declaration throws std::logic_error out of that call, and
// since the static is then not initialised, the next call tries again.
const StoredRows& Rows() {
  static const StoredRows rows = [] {
    StoredRows made;
    std::vector<SettingRow> own;
    std::array<bool, kSettingCount> placed{};
    auto take = [&](const Parameter& p) {
      // Position 0 marks a key outside [Common]. These rows keep their declaration order, which
      // keeps the keys of one section side by side as long as they are declared together.
      if (p.position == 0) {
        own.push_back(p);
        return;
      }
      const size_t at = size_t(p.position - 1);
      // The bounds are tested before `placed[at]` is read. Position 52 gives index 51, the last
      // place; 53 gives index 52 and is refused.
      if (p.position < 1 || at >= kSettingCount || placed[at]) {
        throw std::logic_error(std::string("the settings place of ") + p.key + " is taken or none");
      }
      placed[at] = true;
      made.common[at] = p;
    };
    for (const Parameter& p : WindowParameters()) take(p);
    for (const Operation& operation : Operations()) {
      for (const Parameter& p : operation.params) take(p);
    }
    for (size_t i = 0; i < kSettingCount; ++i) {
      // A gap would leave an empty row in the table that every walk over the settings would meet.
      if (!placed[i]) throw std::logic_error("no key for place " + std::to_string(i + 1) + " of [Common]");
    }
    made.all.assign(made.common.begin(), made.common.end());
    made.all.insert(made.all.end(), own.begin(), own.end());
    return made;
  }();
  return rows;
}

}  // namespace

const std::vector<Parameter>& WindowKeys() { return WindowParameters(); }

const std::array<SettingRow, kSettingCount>& SettingsTable() { return Rows().common; }

const std::vector<SettingRow>& StoredSettings() { return Rows().all; }

// Takes the first match in table order. Values are stored by key alone, without the section, so a
// key name has to be unique across all sections.
const SettingRow* FindSetting(const std::string& key) {
  for (const SettingRow& row : StoredSettings()) {
    if (SameName(row.key, key)) return &row;
  }
  return nullptr;
}

std::string SettingDefault(const SettingRow& row, const std::string& searchFolder) {
  // A null default stands for the search folder. An empty text is a default of its own, as for
  // SaveNewDir, and is returned as it is.
  return row.defaultValue ? row.defaultValue : searchFolder;
}

std::string SettingDesign(const SettingRow& row, const std::string& searchFolder) {
  return ParameterDesign(row, searchFolder);
}

void WriteOwnSections(IniFile& file, const SettingsValues& values, const std::string& searchFolder) {
  const std::vector<SettingRow>& rows = StoredSettings();
  for (size_t first = kSettingCount; first < rows.size();) {
    const std::string section = rows[first].section;
    size_t end = first;
    // A section already in the file is written even when all its values are back at the design
    // values; otherwise the old ones would stay in the file.
    bool write = file.HasKeys(section);
    // Runs over the neighbouring rows of one section, and at least once, so `first` always moves
    // on. One differing value is enough to have the whole section written.
    while (end < rows.size() && section == rows[end].section) {
      write = write || values.Text(rows[end].key) != SettingDesign(rows[end], searchFolder);
      ++end;
    }
    for (size_t i = first; write && i < end; ++i) {
      file.WriteString(section, rows[i].key, values.Text(rows[i].key));
    }
    first = end;
  }
}

SettingsFileRead ReadSettingsFile(const IniFile& file, const std::string& searchFolder) {
  SettingsFileRead read;
  for (const SettingRow& row : StoredSettings()) {
    // A file whose section holds no key gives no value of that section.
    if (!file.HasKeys(row.section)) continue;
    std::string value = ReadSetting(file, row, searchFolder);
    int number = 0;
    // The row goes to `unreadable` alone, so FromRead never sees it and the design value remains.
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
  if (row.kind == SettingKind::Text) return file.ReadString(row.section, row.key, fallback);
  // The default is converted before the file is asked, so an integer row needs a numeric default
  // even when the file holds the key.
  return std::to_string(file.ReadInteger(row.section, row.key, StrToInt(fallback)));
}

// Defaults and design values can differ: SearchFileType ends in "*.jpeg" here and in "*.png" in
// Design.
SettingsValues SettingsValues::Defaults(const std::string& searchFolder) {
  SettingsValues values;
  for (const SettingRow& row : StoredSettings()) {
    values.values_[row.key] = SettingDefault(row, searchFolder);
  }
  return values;
}

SettingsValues SettingsValues::Design(const std::string& searchFolder) {
  SettingsValues values;
  for (const SettingRow& row : StoredSettings()) {
    values.values_[row.key] = SettingDesign(row, searchFolder);
  }
  return values;
}

SettingsValues SettingsValues::FromRead(const SettingsFileRead& read,
                                        const std::string& searchFolder) {
  SettingsValues values = Design(searchFolder);
  // Table order matters: when a file sets two radio buttons of a pair to 1, the later row clears
  // the earlier one if it names it as partner.
  for (const auto& [row, value] : read.values) values.Take(*row, value);
  return values;
}

void SettingsValues::Set(const std::string& key, const std::string& value) {
  const SettingRow* row = FindSetting(key);
  if (!row) throw ConversionError("Unknown setting \"" + key + "\"");
  // Stored under the table's spelling, so a key typed in other letter case reaches the same entry.
  values_[row->key] = value;
}

void SettingsValues::Take(const SettingRow& row, const std::string& value) {
  // A `low` above `high` means that no range is declared.
  const bool limited = row.low <= row.high;
  int number = 0;
  const bool isNumber = TryStrToInt(value, number);
  // Makes an empty entry for a key not held yet. Font size and page may leave the entry untouched,
  // so the object should be filled first, as FromRead does with Design.
  std::string& slot = values_[row.key];
  switch (row.apply) {
    case SettingApply::EditText:
      slot = value;
      return;
    // In a range of 1 to 100, "0" becomes "1", and "250" becomes "100" unless keepsTextAboveRange
    // is set, when it stays "250".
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
      // A 0 leaves the partner alone, so both buttons may end at 0.
      if (number != 0 && row.partner) {
        // Choosing a radio button clears the other one of its group.
        for (const SettingRow& other : StoredSettings()) {
          // `partner` names a control, not a key, hence the search by control.
          if (other.apply == SettingApply::Radio && std::string(other.control) == row.partner) {
            values_[other.key] = "0";
          }
        }
      }
      return;
    case SettingApply::ItemIndex:
      // Not clamped to the nearest item: with items 0 to 3, 7 gives "-1".
      slot = !limited || (number >= row.low && number <= row.high) ? std::to_string(number) : "-1";
      return;
    case SettingApply::TrackBar:
    case SettingApply::SpinBox:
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
      // A refused page leaves the earlier one in place.
      if (!limited || (number >= row.low && number <= row.high)) slot = std::to_string(number);
      return;
  }
}

SettingsValues SettingsValues::Load(const StateFolders& folders) {
  SettingsValues values = Defaults(folders.pictures);
  IniFile file = IniFile::Load(JoinPath(folders.config, kSettingsFileName));
  for (const SettingRow& row : StoredSettings()) {
    // Replaces the default with the text as read; a number outside its range is not clamped here,
    // unlike in Take.
    if (file.HasKeys(row.section)) values.values_[row.key] = ReadSetting(file, row, folders.pictures);
  }
  return values;
}

const std::string& SettingsValues::Slot(const std::string& key) const {
  const SettingRow* row = FindSetting(key);
  if (!row) throw ConversionError("Unknown setting \"" + key + "\"");
  // Defaults and Design fill in every stored key, so `at` finds it; on an empty SettingsValues it
  // would throw std::out_of_range.
  return values_.at(row->key);
}

const std::string& SettingsValues::Text(const std::string& key) const { return Slot(key); }

int SettingsValues::Integer(const std::string& key) const {
  const SettingRow* row = FindSetting(key);
  // An unknown key passes this test on purpose of the null row and gets its error from Slot below.
  if (row && row->kind != SettingKind::Integer) {
    throw ConversionError("The setting \"" + key + "\" is not a number");
  }
  return StrToInt(Slot(key));
}

void SettingsValues::ApplyOption(const std::string& option) {
  size_t equals = option.find('=');
  // Splits at the first "=", so "SaveNewDir=/a=b" gives the value "/a=b".
  if (equals == std::string::npos) {
    throw ConversionError("'" + option + "' is not of the form KEY=VALUE");
  }
  std::string key = Trim(option.substr(0, equals));
  // The same reading as the file's, so an option means what the same line in tessaly.dat means.
  const SettingRow* row = FindSetting(key);
  if (!row) throw ConversionError("Unknown setting \"" + key + "\"");
  // Builds a small settings file in memory, for DispZoom=40 a section line and that one line, and
  // reads it back by the file's rules. If the check then throws, the value held before stays.
  IniFile line{"[" + std::string(row->section) + "]\n" + key + "=" + option.substr(equals + 1) +
               "\n"};
  // Checked against the declaration: a value the key does not take names the key and its range.
  values_[row->key] = CheckParameterValue(*row, line.ReadString(row->section, row->key, ""));
}

}  // namespace tessaly
