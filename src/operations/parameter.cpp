/*
 * Turns a parameter's declaration into the text users read and checks typed values against it.
 * ParameterRangeText words what a declaration accepts, and CheckParameterValue quotes that wording
 * in most of its errors, so the branches for a type in the two have to change together. Both
 * decide through the same helpers whether low and high count. Nothing is kept between calls: each
 * result depends on the arguments alone.
 */
#include "operations/parameter.h"

#include <cctype>

#include "operations/outline.h"
#include "platform/errors.h"
#include "platform/numbers.h"

namespace tessaly {

namespace {

// The defaults, low 0 and high -1, make this false, so a declaration that sets neither has no
// limit.
bool Limited(const Parameter& p) { return p.low <= p.high; }

// Whether the window's control holds numbers above its range as typed (the resize percentage).
bool ChecksRange(const Parameter& p) { return Limited(p) && !p.keepsTextAboveRange; }

std::string Range(int low, int high) { return std::to_string(low) + " \u2026 " + std::to_string(high); }

// Does not return, so code after a call can rely on the value having passed.
[[noreturn]] void Refuse(const Parameter& p, const std::string& value) {
  throw ConversionError("'" + value + "' is not a valid value for " + p.key + " (" +
                        ParameterRangeText(p) + ")");
}

bool SameLetters(const char* a, const std::string& b) {
  const std::string left(a);
  if (left.size() != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    // The casts matter: std::tolower is undefined for a negative char, which a byte above 127 can
    // be.
    if (std::tolower(static_cast<unsigned char>(left[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The index of a choice named `value` (without case), or -2.
int ChoiceNamed(const Parameter& p, const std::string& value) {
  for (size_t i = 0; i < p.choices.size(); ++i) {
    // Counted from low: with low 1, the second name gives 2.
    if (SameLetters(p.choices[i], value)) return p.low + int(i);
  }
  // -1 cannot mark a miss, because it is itself a value a choice may take.
  return -2;
}

}  // namespace

const char* ParamTypeName(ParamType type) {
  switch (type) {
    case ParamType::kInteger: return "integer";
    case ParamType::kDecimal: return "decimal";
    case ParamType::kBoolean: return "boolean";
    case ParamType::kChoice: return "choice";
    case ParamType::kColour: return "colour";
    case ParamType::kFont: return "font";
    case ParamType::kText: return "text";
    case ParamType::kFile: return "file";
    case ParamType::kFolder: return "folder";
  }
  return "text";
}

std::string ParameterDesign(const Parameter& p, const std::string& searchFolder) {
  if (!p.defaultValue) {
    // An empty folder stays empty; adding the slash would turn it into the root folder.
    return searchFolder.empty() || searchFolder.back() == '/' ? searchFolder : searchFolder + "/";
  }
  // Only null falls back to the default; a design value of "" is used as it is.
  return p.designValue ? p.designValue : p.defaultValue;
}

std::string ParameterRangeText(const Parameter& p) {
  std::string text;
  switch (p.type) {
    case ParamType::kInteger:
      text = ChecksRange(p) ? Range(p.low, p.high) : "a whole number";
      break;
    case ParamType::kDecimal:
      text = ChecksRange(p) ? Range(p.low, p.high) : p.aboveZero ? "a number above 0" : "a number";
      break;
    case ParamType::kBoolean:
      return "0 or 1";
    case ParamType::kChoice:
      for (size_t i = 0; i < p.choices.size(); ++i) {
        if (!text.empty()) text += ", ";
        // With low 1 and the names left and right, the text becomes "1=left, 2=right".
        text += std::to_string(p.low + int(i)) + "=" + p.choices[i];
      }
      return p.takesNone ? text + ", -1=none" : text;
    case ParamType::kColour:
      return p.kind == SettingKind::Text ? "a colour number or name" : "a colour number 0x00BBGGRR";
    case ParamType::kFont:
      return "a font family";
    case ParamType::kText:
      return "any text";
    case ParamType::kFile:
      return "a file";
    case ParamType::kFolder:
      return "a folder";
  }
  // Only the two number types get here; the other cases return above.
  if (p.mayBeEmpty) text += ", or empty";
  return text;
}

std::string CheckParameterValue(const Parameter& p, const std::string& value) {
  switch (p.type) {
    case ParamType::kInteger:
    case ParamType::kBoolean:
    case ParamType::kChoice: {
      if (value.empty() && p.mayBeEmpty) return value;
      int number = 0;
      if (!TryStrToInt(value, number)) {
        // Names are tried only after the number parse fails, so a name made of digits would be
        // read as an index.
        const int named = p.type == ParamType::kChoice ? ChoiceNamed(p, value) : -2;
        if (named == -2 && p.type == ParamType::kChoice) {
          throw ConversionError("'" + value + "' is not a valid integer value or choice for " +
                                p.key + " (" + ParameterRangeText(p) + ")");
        }
        if (named == -2) throw ConversionError("'" + value + "' is not a valid integer value");
        number = named;
      }
      if (p.type == ParamType::kBoolean && number != 0 && number != 1) Refuse(p, value);
      // Unlike an integer, a choice is held to its bounds even when low > high, so its declaration
      // must set high. With 0 to 1 and takesNone, -1 passes and 2 is refused.
      if (p.type == ParamType::kChoice && !(p.takesNone && number == -1) &&
          (number < p.low || number > p.high)) {
        Refuse(p, value);
      }
      if (p.type == ParamType::kInteger && ChecksRange(p) && (number < p.low || number > p.high)) {
        Refuse(p, value);
      }
      // A text key keeps the number as typed; an integer key holds it in decimal.
      return p.kind == SettingKind::Text && p.type == ParamType::kInteger ? value
                                                                           : std::to_string(number);
    }
    case ParamType::kDecimal: {
      if (value.empty() && p.mayBeEmpty) return value;
      long double number = 0;
      if (!TryStrToFloat(value, number)) {
        throw ConversionError("'" + value + "' is not a valid number for " + p.key);
      }
      if (ChecksRange(p) && (number < p.low || number > p.high)) Refuse(p, value);
      // The negated test also refuses a NaN, which passes the range test above because its
      // comparisons are false.
      if (p.aboveZero && !(number > 0)) Refuse(p, value);
      return value;
    }
    case ParamType::kColour:
      if (p.kind == SettingKind::Text) {
        try {
          // The parsed colour is dropped; only whether parsing throws counts, and the error is
          // replaced by one naming the key.
          ParseOutlineColor(value);
        } catch (const ConversionError&) {
          Refuse(p, value);
        }
        return value;
      } else {
        int number = 0;
        if (!TryStrToInt(value, number)) Refuse(p, value);
        return std::to_string(number);
      }
    // These types accept any text, including an empty one, whatever mayBeEmpty says.
    case ParamType::kFont:
    case ParamType::kText:
    case ParamType::kFile:
    case ParamType::kFolder:
      return value;
  }
  return value;
}

}  // namespace tessaly
