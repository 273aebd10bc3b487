/*
 * Declares the output options as one list of parameters and converts their values between the
 * settings file, KEY=VALUE options and an OutputOptions struct. The rows of OutputSettingsTable
 * are derived from the declarations, and an OutputSettings object holds a number and a text for
 * each row. Declarations, rows, values_ and texts_ share one index, so IndexOf turns a key into a
 * position valid in all four. Set and SetText check what they store, while From replaces unusable
 * file values with defaults instead of failing.
 */
#include "app/output_settings.h"

#include "imaging/output_names.h"
#include "platform/errors.h"
#include "platform/numbers.h"

namespace tessaly {

namespace {

using A = SettingApply;

// Unlike FindOutputSetting, throws for an unknown key, so callers can index the parallel vectors
// with the result unchecked.
size_t IndexOf(const std::string& key) {
  const auto& table = OutputSettingsTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (SameName(table[i].key, key)) return i;
  }
  throw ConversionError("Unknown setting \"" + key + "\"");
}

}  // namespace

const std::vector<Parameter>& OutputParameters() {
  using T = ParamType;
  // The order here is the order of the table, of values_ and texts_, and of the keys written to
  // the file. For a choice the stored number is the position in its choices: "webp" is 3 for
  // OutputFormat. Options casts such numbers straight to the enums, so reordering choices changes
  // what stored settings mean. A new key also needs a line in both Of and Options, or its value is
  // lost between the two forms.
  static const std::vector<Parameter> parameters = {
      {.key = "UprightOnLoad", .defaultValue = "1", .apply = A::CheckBox, .type = T::kBoolean,
       .description = "turns a JPEG upright by its EXIF orientation as it loads",
       .section = kOutputSection, .flag = "--no-upright", .flagValue = 0},
      {.key = "KeepPhotoData", .defaultValue = "1", .apply = A::CheckBox, .type = T::kBoolean,
       .description = "writes the source's EXIF, XMP and IPTC data into the output",
       .section = kOutputSection, .flag = "--strip", .flagValue = 0},
      {.key = "KeepFileDates", .apply = A::CheckBox, .type = T::kBoolean,
       .description = "gives each output its source's modification time",
       .section = kOutputSection, .flag = "--keep-dates", .flagValue = 1},
      {.key = "LosslessJpegTurns", .apply = A::CheckBox, .type = T::kBoolean,
       .description = "turns and flips JPEGs without re-encoding where their size allows",
       .section = kOutputSection, .flag = "--lossless", .flagValue = 1},
      {.key = "NameClash", .apply = A::ItemIndex, .low = 0, .high = 2, .type = T::kChoice,
       .choices = {"replace", "skip", "number"},
       .description = "what happens when an output file exists", .section = kOutputSection,
       .flag = "--clash", .takesNone = false},
      {.key = "WriteJpegQuality", .defaultValue = "90", .apply = A::SpinBox, .low = 1,
       .high = 100, .type = T::kInteger,
       .description = "JPEG quality of every tab but the file-size tab",
       .section = kOutputSection, .flag = "--quality"},
      {.key = "OutputFormat", .apply = A::ItemIndex, .low = 0, .high = 4, .type = T::kChoice,
       .choices = {"same", "jpeg", "png", "webp", "tiff"},
       .description = "the format every tab but the file-size tab writes",
       .section = kOutputSection, .flag = "--format", .takesNone = false},
      {.key = "ShrinkOnLoad", .apply = A::CheckBox, .type = T::kBoolean,
       .description = "resizes a JPEG from a decode at 1/2, 1/4 or 1/8 of its size",
       .section = kOutputSection, .flag = "--shrink-on-load", .flagValue = 1},
      {.key = "KeepLayout", .apply = A::CheckBox, .type = T::kBoolean,
       .description = "keeps the source's alpha, depth and layout where the output holds them",
       .section = kOutputSection, .flag = "--keep-layout", .flagValue = 1},
      {.key = "RequantizeJpeg", .apply = A::CheckBox, .type = T::kBoolean,
       .description = "file-size tab: re-encodes JPEGs from their coefficients, no decode",
       .section = kOutputSection, .flag = "--requantize", .flagValue = 1},
      {.key = "LosslessJpegCrop", .apply = A::ItemIndex, .low = 0, .high = 2, .type = T::kChoice,
       .choices = {"never", "on-grid", "to-grid"},
       .description = "crops JPEGs by moving compressed blocks: never, on the grid or onto it",
       .section = kOutputSection, .flag = "--lossless-crop", .flagValue = 1, .takesNone = false},
      {.key = "NameTemplate", .kind = SettingKind::Text, .defaultValue = "", .type = T::kText,
       .description = "output names from {name} {ext} {counter} {date}...; empty: the source's",
       .section = kOutputSection, .flag = "--name-template"},
      {.key = "KeepFolderTree", .apply = A::CheckBox, .type = T::kBoolean,
       .description = "writes each output into its source's folder under the output folder",
       .section = kOutputSection, .flag = "--keep-tree", .flagValue = 1},
      {.key = "OnFailure", .apply = A::ItemIndex, .low = 0, .high = 1, .type = T::kChoice,
       .choices = {"stop", "go-on"},
       .description = "the window's runs at a failed file: stop, or go on (the runner goes on)",
       .section = kOutputSection},
  };
  return parameters;
}

const std::vector<OutputSettingRow>& OutputSettingsTable() {
  // Built once, on first use; the rows borrow their key and flag pointers from the declarations,
  // which are static too.
  static const std::vector<OutputSettingRow> table = [] {
    std::vector<OutputSettingRow> rows;
    for (const Parameter& p : OutputParameters()) {
      // A boolean is 0 or 1.
      const int high = p.type == ParamType::kBoolean ? 1 : p.high;
      // A text key's empty default is no number to convert, so its row gets 0 as default and
      // maximum, and its real value lives in texts_.
      const bool text = p.kind == SettingKind::Text;
      rows.push_back({p.key, text ? 0 : StrToInt(p.defaultValue), p.low, text ? 0 : high, p.flag,
                      p.flagValue, text});
    }
    return rows;
  }();
  return table;
}

// The pointer leads into the static table, so it stays valid and the caller does not own it.
const OutputSettingRow* FindOutputSetting(const std::string& key) {
  for (const OutputSettingRow& row : OutputSettingsTable()) {
    if (SameName(row.key, key)) return &row;
  }
  return nullptr;
}

OutputSettings::OutputSettings() {
  // Both vectors get one entry per row, whatever the key's kind; the entry of the other kind stays
  // 0 or empty.
  for (const OutputSettingRow& row : OutputSettingsTable()) values_.push_back(row.defaultValue);
  texts_.resize(values_.size());
}

// Starts from the defaults and overwrites only what the file gives in usable form, so one bad line
// does not cost the other keys their values.
OutputSettings OutputSettings::From(const IniFile& file) {
  OutputSettings settings;
  const auto& table = OutputSettingsTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].text) {
      try {
        // SetText runs the name template check, which may throw for a text edited by hand.
        settings.SetText(table[i].key, file.ReadString(kOutputSection, table[i].key, ""));
      } catch (const ConversionError&) {
        // a value the key refuses gives the design value, as a number out of range does
      }
      continue;
    }
    const int v = file.ReadInteger(kOutputSection, table[i].key, table[i].defaultValue);
    // Out of range is ignored, not clamped: WriteJpegQuality=0 lies below the minimum of 1 and
    // leaves the default 90.
    if (v >= table[i].minimum && v <= table[i].maximum) settings.values_[i] = v;
  }
  return settings;
}

// The reverse of Options. It goes through Set and SetText, so an options struct with a value
// outside its range, such as a jpegQuality of 0, throws ConversionError. The picture decoder's
// request is filled from this result, so an option left out here would reach the decoder as its
// default.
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
  s.Set("KeepLayout", o.keepLayout);
  s.Set("LosslessJpegCrop", o.losslessJpegCrop);
  s.SetText("NameTemplate", o.nameTemplate);
  s.Set("KeepFolderTree", o.keepFolderTree);
  // True becomes 1, the position of "go-on"; false becomes 0, "stop".
  s.Set("OnFailure", o.goOnAfterFailure);
  return s;
}

// A text key gives 0 here, since Set refuses to store a number for it.
int OutputSettings::Value(const std::string& key) const { return values_[IndexOf(key)]; }

const std::string& OutputSettings::Text(const std::string& key) const { return texts_[IndexOf(key)]; }

void OutputSettings::SetText(const std::string& key, const std::string& value) {
  const size_t i = IndexOf(key);
  const OutputSettingRow& row = OutputSettingsTable()[i];
  if (!row.text) throw ConversionError(std::string(row.key) + " needs a whole number");
  // An empty template skips the check because it is the default and means the source's names. The
  // check comes before the assignment, so a refused template leaves the old text in place.
  if (SameName(row.key, "NameTemplate") && !value.empty()) CheckNameTemplate(value);
  texts_[i] = value;
}

void OutputSettings::Set(const std::string& key, int value) {
  const size_t i = IndexOf(key);
  const OutputSettingRow& row = OutputSettingsTable()[i];
  if (row.text) throw ConversionError(std::string(row.key) + " takes a text, not a number");
  // Both ends are allowed: for WriteJpegQuality 1 and 100 pass, while 101 throws and the old value
  // stays.
  if (value < row.minimum || value > row.maximum) {
    throw ConversionError("'" + std::to_string(value) + "' is not a valid value for " + row.key +
                          " (" + ParameterRangeText(OutputParameters()[i]) + ")");
  }
  values_[i] = value;
}

void OutputSettings::ApplyOption(const std::string& option) {
  // Only the first equals sign separates key from value, so a text value may contain more of them.
  const size_t equals = option.find('=');
  if (equals == std::string::npos) {
    throw ConversionError("\"" + option + "\" is not of the form KEY=VALUE");
  }
  const std::string key = Trim(option.substr(0, equals));
  const size_t i = IndexOf(key);  // an unknown key is named before its value is looked at
  if (OutputSettingsTable()[i].text) {
    // The same reading as the file's, so an option means what the same line in tessaly.dat means.
    const IniFile line{"[" + std::string(kOutputSection) + "]\n" + key + "=" +
                       option.substr(equals + 1) + "\n"};
    SetText(key, line.ReadString(kOutputSection, key, ""));
  } else {
    // The declaration turns the text into a number's text first, then Set checks the range again
    // before storing. "WriteJpegQuality= 85" is trimmed to "85" and stored as 85.
    Set(key, StrToInt(CheckParameterValue(OutputParameters()[i], Trim(option.substr(equals + 1)))));
  }
}

// The casts to enums rely on the ranges kept by Set and From; NameClash, for example, can only be
// 0 to 2 here.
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
  o.keepLayout = Value("KeepLayout") != 0;
  o.losslessJpegCrop = Value("LosslessJpegCrop");
  o.nameTemplate = Text("NameTemplate");
  o.keepFolderTree = Value("KeepFolderTree") != 0;
  o.goOnAfterFailure = Value("OnFailure") != 0;
  return o;
}

void OutputSettings::WriteTo(IniFile& file) const {
  // A section that already has keys is always rewritten, even when every value is back at its
  // default; otherwise the file would keep the earlier choices.
  bool chosen = file.HasKeys(kOutputSection);
  const auto& table = OutputSettingsTable();
  for (size_t i = 0; i < table.size(); ++i) {
    // A text key's number stays equal to its row's 0, so for it only a non-empty text counts as a
    // choice.
    chosen = chosen || values_[i] != table[i].defaultValue || !texts_[i].empty();
  }
  if (!chosen) return;
  // One choice writes all keys: with only the quality changed to 85, the others are stored at
  // their defaults beside it.
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].text) {
      file.WriteString(kOutputSection, table[i].key, texts_[i]);
    } else {
      file.WriteInteger(kOutputSection, table[i].key, values_[i]);
    }
  }
}

}  // namespace tessaly
