#pragma once
// One parameter of an operation, declared once: its settings key and section, its type with its
// range or named values, its design value, the catalog text of its caption and a line saying what
// it does, and how the settings file and the window's control hold it. The settings table, the
// runner's --set checks and --list-keys, the man page's key reference, the making of jobs and the
// window's tabs all read these declarations; no other place lists keys.
#include <string>
#include <vector>

namespace tessaly {

// How the settings file stores a value.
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
  SpinBox,           // value of a spin box, kept inside its range
  FontName,          // family name of the watermark font
  FontSize,          // size of the watermark font in points
  FontColor,         // colour number (0x00BBGGRR) of the watermark font
  ActivePage,        // active page of the page control, counting hidden pages
};

// What a value means to a user.
enum class ParamType {
  kInteger,  // a whole number, within [low, high] when low <= high
  kDecimal,  // a number with a fraction, in the user's locale in the window
  kBoolean,  // 0 or 1
  kChoice,   // the index of one of `choices` (low is the first one's), -1 = nothing chosen
  kColour,   // a colour number 0x00BBGGRR, or a colour name where the text form allows it
  kFont,     // a font family name
  kText,
  kFile,
  kFolder,
};

// A value with which the operation writes no file at all, whatever the files: the runner refuses
// it before any work. Checked only while each key of `whenOn` is non-zero and each of `whenOff` is 0.
struct WritesNothing {
  enum class Rule { kNever, kNotAboveZero, kOutsideRange };
  Rule rule = Rule::kNever;
  std::vector<const char*> whenOn = {};
  std::vector<const char*> whenOff = {};
  const char* nothing = nullptr;  // what a choice outside its range chooses none of ("correction")
};

struct Parameter {
  const char* key;
  SettingKind kind = SettingKind::Integer;
  // The value of a key missing from a file that has its section; nullptr = the program's folder.
  const char* defaultValue = "0";
  SettingApply apply = SettingApply::EditText;
  const char* control = nullptr;  // object name of the control (or of the window's font field)
  // The spin control, the "manual" radio button or the other radio button of the group; else
  // nullptr.
  const char* partner = nullptr;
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
  // The value is a size that must be above 0, whatever the spin control's range (the resize
  // percentage, where 0.5 means 0.5 % and 250 means 250 %): 0 and less are refused.
  bool aboveZero = false;

  ParamType type = ParamType::kText;
  std::vector<const char*> choices = {};  // a choice's named values, from `low` on
  const char* caption = nullptr;          // catalog text of the label beside the control
  const char* description = nullptr;      // one line: what the value does
  const char* section = "Common";         // the settings file's section
  // The place in the section [Common] (1 … 52), which keeps the order of the file; 0 for a key
  // of a section of its own, which is written in the order of its declaration.
  int position = 0;
  WritesNothing writesNothing = {};
  // A text may be empty (a canvas size that takes the picture's size) besides the type's values.
  bool mayBeEmpty = false;
  // The runner's option that sets the key ("--strip"), and the value it sets; a flag with
  // flagValue < 0 takes a value of its own.
  const char* flag = nullptr;
  int flagValue = -1;
  // A choice may also be -1, nothing chosen (a list of the window with no item selected).
  bool takesNone = true;
};

// "integer", "choice", … as --list-keys prints the type.
const char* ParamTypeName(ParamType type);

// The value a new window shows (the design value, else the default); `searchFolder` with a
// trailing "/" for the key without a default (the search folder).
std::string ParameterDesign(const Parameter& parameter, const std::string& searchFolder);

// The values the runner's --set accepts, as a user reads them: "1 … 100", "0 or 1",
// "0 = left, 1 = right (or their names), -1 = none", "a whole number", "any text".
std::string ParameterRangeText(const Parameter& parameter);

// Checks `value` (spaces already dropped) against the declaration and gives it in the form the
// settings hold it (an integer key's number in decimal, a choice's name as its index). Throws
// ConversionError naming the key and what it takes: "'<value>' is not a valid value for KEY
// (1 … 100)".
std::string CheckParameterValue(const Parameter& parameter, const std::string& value);

}  // namespace tessaly
