#pragma once
// An initialisation file (sections in square brackets, key=value lines), read and written the way
// desktop programs have always treated them: section and key names without regard to case, spaces
// around a value dropped, one pair of enclosing double quotes removed, at most 2047 characters of a
// value, "0x"/"0X" hexadecimal integers, and every line that is not touched kept in place.
#include <cstddef>
#include <string>
#include <vector>

namespace tessaly {

class IniFile {
 public:
  // The longest value a read returns; longer values are cut (at a character boundary).
  static constexpr size_t kMaxValueLength = 2047;

  IniFile() = default;
  // Parses `text` (UTF-8, lines ending in CR, LF or CR LF). Never throws: lines that are neither a
  // section, a key nor a comment are kept as they are and ignored when reading.
  explicit IniFile(const std::string& text);

  // The file at `path`; an empty file object when it does not exist. Throws FileError when it
  // exists but cannot be read.
  static IniFile Load(const std::string& path);

  // True when `section` exists and holds at least one key.
  bool HasKeys(const std::string& section) const;
  // True when `section` holds `key`.
  bool HasKey(const std::string& section, const std::string& key) const;

  // The value of the first `key` in the first `section` (spaces dropped, one pair of enclosing
  // double quotes removed, cut to kMaxValueLength), or `fallback` when the key is missing.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& fallback) const;
  // The value read as a whole number (decimal, or hexadecimal after "0x", "0X" or the class
  // library's "$"), or `fallback`
  // when the key is missing or its value is not an integer.
  int ReadInteger(const std::string& section, const std::string& key, int fallback) const;

  // Sets `key` to `value`: an existing key is replaced in place, a new key goes after the last
  // key of its section, a missing section is appended. Line breaks in `value` become spaces so
  // that a value can never add lines of its own.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Sets `key` to `value` in decimal.
  void WriteInteger(const std::string& section, const std::string& key, int value);

  // The whole file as text, one line per line, each ended by "\n".
  std::string Text() const;
  // Writes Text() to `path` atomically (a crash never leaves a half-written file). Throws
  // FileError when it cannot be written.
  void Save(const std::string& path) const;

 private:
  struct Line {
    std::string text;     // the line as stored
    std::string section;  // for a section line: its name; else empty
    std::string key;      // for a key line: its name, trimmed; else empty
    bool isSection = false;
    bool isKey = false;
  };
  static Line ParseLine(const std::string& text);
  // Index of the first section line named `section`, or npos.
  size_t FindSection(const std::string& section) const;
  // Index of the first line of `key` in the section starting at `sectionLine`, or npos.
  size_t FindKey(size_t sectionLine, const std::string& key) const;

  std::vector<Line> lines_;
};

// A settings value as UTF-16 text for a text field, losing nothing: UTF-8 sequences are decoded,
// and each byte that is not part of one (a folder name in Latin-1) becomes the lone surrogate
// U+DC00 + byte, which SettingsBytesFromUtf16 turns back into that byte.
std::u16string Utf16FromSettingsBytes(const std::string& bytes);
// The bytes of a text field's UTF-16 text for the settings file: UTF-8, except that the lone
// surrogates U+DC80 … U+DCFF give the byte they stand for (other lone surrogates give U+FFFD).
std::string SettingsBytesFromUtf16(const std::u16string& text);

// Case-insensitive comparison of two names (ASCII letters without case).
bool SameName(const std::string& a, const std::string& b);

// `folder` and `name` joined with exactly one "/" between them.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace tessaly
