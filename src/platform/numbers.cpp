/*
 * Turns typed text into 32-bit integers and extended-precision numbers with scans that accept a
 * text only when it is used up to its last character. The float path trims the text, checks it
 * against the current decimal separator and hands strtold a copy normalised to '.'. The throwing
 * forms wrap the Try forms, and the separator is the one piece of state kept between calls.
 */
#include "platform/numbers.h"

#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/errors.h"

namespace tessaly {

namespace {

// 0 means not read yet, so setting the separator to 0 makes the next DecimalSeparator call ask the
// locale again.
char g_separator = 0;

char LocaleSeparator() {
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  // Only a one-byte separator fits the char, so a longer one falls back to '.'. It is copied here
  // because the string belongs to `loc`, which is freed next.
  const char separator = (radix && radix[0] && !radix[1]) ? radix[0] : '.';
  freelocale(loc);
  return separator;
}

// Without the cast, bytes from 0x80 up, as in UTF-8 letters, would be negative where char is
// signed and count as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool TryStrToInt(const std::string& text, int& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = base == 16 ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    // Checking after each digit keeps the value below 2^32 before the next multiplication, so the
    // 64-bit sum cannot wrap however long the text is.
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  if (base == 16) {  // hexadecimal texts may name all 32 bits, 0xFFFFFFFF is -1
    if (magnitude > 0xFFFFFFFFull) return false;
    const int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    value = negative ? -bits : bits;
    return true;
  }
  // The negative range reaches one further: "-2147483648" passes, "2147483648" does not.
  if (negative ? magnitude > 0x80000000ull : magnitude > 0x7FFFFFFFull) return false;
  value = negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
  return true;
}

int StrToInt(const std::string& text) {
  int value = 0;
  if (!TryStrToInt(text, value)) throw ConversionError("'" + text + "' is not a valid integer value");
  return value;
}

bool TryStrToFloat(const std::string& text, long double& value) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  // Accept digits, one separator, an optional exponent; rewrite the separator to '.' for strtold
  // in the C locale.
  std::string normal;
  normal.reserve(t.size());
  const char separator = DecimalSeparator();
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') normal += t[i++];
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      normal += c;
    } else if (c == separator && !point) {
      // A second separator ends the scan and fails the length check below; with ',' as separator,
      // "1.5" stops at the '.' and fails the same way.
      point = true;
      normal += '.';
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) normal += t[i++];
    bool expDigits = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      expDigits = true;
      normal += t[i];
    }
    if (!expDigits) return false;
  }
  if (i != t.size()) return false;
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  // strtold reports a range error through errno but does not clear it on success, so an old ERANGE
  // would reject a good number.
  errno = 0;
  char* end = nullptr;
  value = strtold_l(normal.c_str(), &end, c);
  freelocale(c);
  return end && *end == 0 && errno != ERANGE;
}

long double StrToFloat(const std::string& text) {
  long double value = 0;
  if (!TryStrToFloat(text, value)) throw ConversionError("'" + text + "' is not a valid floating point value");
  return value;
}

char DecimalSeparator() {
  if (!g_separator) g_separator = LocaleSeparator();
  return g_separator;
}

void SetDecimalSeparator(char separator) { g_separator = separator; }

}  // namespace tessaly
