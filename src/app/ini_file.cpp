/*
 * Keeps an initialisation file as a list of its lines, so that a change to one key leaves the
 * other lines in place. ParseLine classifies a line once, on loading or writing, and the look-ups
 * then scan the list: first for the section line, then for the key up to the next section line.
 * Writes change only the list in memory until Save puts the whole text on disk. The free functions
 * convert values to and from UTF-16 for text fields and compare or join names.
 */
#include "app/ini_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/numbers.h"
#include "platform/utf8.h"

namespace tessaly {

namespace {

constexpr size_t npos = std::string::npos;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // The cut steps back while the first byte left out is a continuation byte. With a limit of 2047
  // and a two-byte character at offsets 2046 and 2047, the result is 2046 bytes long.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current.clear();
      // CR LF counts as one break; without this skip every such line would be followed by an empty
      // one.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current += c;
    }
  }
  // A last line without a break still counts, while a break at the very end adds no empty line.
  if (!current.empty()) lines.push_back(current);
  return lines;
}

}  // namespace

std::u16string Utf16FromSettingsBytes(const std::string& bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t code = 0;
    const size_t length = Utf8Sequence(bytes, i, code);
    if (length == 0) {
      // The byte 0xE9 on its own becomes U+DCE9. Only one byte is passed over, so decoding resumes
      // at the very next one.
      text += char16_t(0xDC00 + static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    // Code points beyond U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, whose upper bits
    // give 0xD83D and whose low ten bits give 0xDE00.
    if (code >= 0x10000) {
      text += char16_t(0xD800 + ((code - 0x10000) >> 10));
      text += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      text += char16_t(code);
    }
    i += length;
  }
  return text;
}

std::string SettingsBytesFromUtf16(const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    // Pairs must be tested before lone surrogates, because the second half of a pair may lie in
    // U+DC80 to U+DCFF and would otherwise be written as a raw byte.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      AppendUtf8(bytes, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      bytes += char(unit - 0xDC00);  // a byte that was not UTF-8 in the file
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(bytes, 0xFFFD);
    } else {
      AppendUtf8(bytes, unit);
    }
  }
  return bytes;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // An empty folder means a relative name; adding the slash would turn it into a path from the
  // root.
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Only the names are stored apart from the text; a value is cut out of the text when it is read. A
// line that fits no rule, such as "[Common" without its bracket or "=5" without a key, keeps both
// flags false and is passed over by the look-ups.
IniFile::Line IniFile::ParseLine(const std::string& text) {
  Line line;
  line.text = text;
  std::string trimmed = TrimBlanks(text);
  if (trimmed.empty() || trimmed[0] == ';') return line;
  if (trimmed[0] == '[') {
    size_t close = trimmed.find(']');
    if (close != npos) {
      line.isSection = true;
      line.section = TrimBlanks(trimmed.substr(1, close - 1));
    }
    return line;
  }
  // The first "=" separates key and value, so "a=b=c" is the key "a" with the value "b=c".
  size_t equals = trimmed.find('=');
  if (equals == npos) return line;
  std::string key = TrimBlanks(trimmed.substr(0, equals));
  if (key.empty()) return line;
  line.isKey = true;
  line.key = key;
  return line;
}

IniFile::IniFile(const std::string& text) {
  for (const std::string& raw : SplitLines(text)) lines_.push_back(ParseLine(raw));
}

IniFile IniFile::Load(const std::string& path) {
  struct stat info {};
  // Only a missing file counts as empty. Other stat failures go on to ReadWholeFile, so that an
  // existing file is not mistaken for an empty one and then overwritten by a later Save.
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return IniFile();
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  return IniFile(std::string(bytes.begin(), bytes.end()));
}

// When a section name occurs twice, the first one is used for reading and writing alike.
size_t IniFile::FindSection(const std::string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].isSection && SameName(lines_[i].section, section)) return i;
  }
  return npos;
}

size_t IniFile::FindKey(size_t sectionLine, const std::string& key) const {
  // The caller must have ruled out npos for sectionLine: adding 1 to it gives 0, and the search
  // would start at the top of the file.
  for (size_t i = sectionLine + 1; i < lines_.size() && !lines_[i].isSection; ++i) {
    if (lines_[i].isKey && SameName(lines_[i].key, key)) return i;
  }
  return npos;
}

bool IniFile::HasKeys(const std::string& section) const {
  size_t start = FindSection(section);
  if (start == npos) return false;
  for (size_t i = start + 1; i < lines_.size() && !lines_[i].isSection; ++i) {
    if (lines_[i].isKey) return true;
  }
  return false;
}

bool IniFile::HasKey(const std::string& section, const std::string& key) const {
  size_t start = FindSection(section);
  return start != npos && FindKey(start, key) != npos;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
  size_t start = FindSection(section);
  if (start == npos) return fallback;
  size_t at = FindKey(start, key);
  if (at == npos) return fallback;
  const std::string& text = lines_[at].text;
  std::string value = TrimBlanks(text.substr(text.find('=') + 1));
  // Blanks were trimmed before this, so those inside the quotes survive. The length test keeps a
  // lone quote from serving as both the opening and the closing one.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return CutUtf8(value, kMaxValueLength);
}

int IniFile::ReadInteger(const std::string& section, const std::string& key,
                         int fallback) const {
  std::string text = ReadString(section, key, "");
  // A missing key and an empty value both arrive here as "" and give the fallback.
  if (text.empty()) return fallback;
  int value = 0;
  // The class library's integer rule: decimal, or hexadecimal after "0x", "0X" or "$".
  if (!TryStrToInt(text, value)) return fallback;
  return value;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  std::string clean = value;
  for (char& c : clean) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  Line line = ParseLine(key + "=" + clean);
  size_t start = FindSection(section);
  if (start == npos) {
    lines_.push_back(ParseLine("[" + section + "]"));
    lines_.push_back(line);
    return;
  }
  size_t at = FindKey(start, key);
  // The line is rebuilt from key and value, so blanks around "=" and quotes around the old value
  // are not kept.
  if (at != npos) {
    // Keep the key's spelling as it stands in the file.
    lines_[at] = ParseLine(lines_[at].key + "=" + clean);
    return;
  }
  // With no keys in the section the new line goes directly below its heading. Otherwise it follows
  // the last key, so blank lines or comments before the next section stay below it: with "[A]" at
  // 0, "x=1" at 1 and an empty line at 2, it is inserted at 2.
  size_t insertAt = start + 1;
  for (size_t i = start + 1; i < lines_.size() && !lines_[i].isSection; ++i) {
    if (lines_[i].isKey) insertAt = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

std::string IniFile::Text() const {
  std::string text;
  for (const Line& line : lines_) {
    // Every line gets "\n", so a file loaded with CR LF endings is saved with LF.
    text += line.text;
    text += '\n';
  }
  return text;
}

void IniFile::Save(const std::string& path) const {
  std::string text = Text();
  WriteFileAtomic(path, text.data(), text.size());
}

}  // namespace tessaly
