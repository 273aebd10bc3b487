/*
 * Checks UTF-8 one sequence at a time, writes code points back as UTF-8, and turns arbitrary bytes
 * into printable text. The escaper walks its input with the sequence check, which tells it both
 * how far to step and whether the bytes are text. A length of zero means failure, and the code
 * point left behind is then meaningless.
 */
#include "platform/utf8.h"

namespace tessaly {

size_t Utf8Sequence(std::string_view bytes, size_t i, char32_t& code) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // The caller keeps i below bytes.size(): the lead byte is read before the length is compared
  // with what is left.
  const unsigned char lead = at(i);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  size_t length = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) length = 2, code = lead & 0x1F, minimum = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, code = lead & 0x0F, minimum = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, code = lead & 0x07, minimum = 0x10000;
  else return 0;
  if (i + length > bytes.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (at(i + k) & 0x3F);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80, and is refused.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// U+20AC takes the third branch: 0x20AC >> 12 is 2, giving E2, then 82 and AC.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

std::string EscapedForTerminal(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  const auto hex = [&out](unsigned char c) {
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  };
  for (size_t i = 0; i < bytes.size();) {
    char32_t code = 0;
    const size_t length = Utf8Sequence(bytes, i, code);
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (length == 0) {
      hex(c);
      // Steps one byte only, so that a valid sequence beginning right after the bad byte is still
      // found.
      ++i;
      continue;
    }
    if (length == 1 && (c < 0x20 || c == 0x7F)) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case 0x1B: out += "\\e"; break;
        default: hex(c);
      }
    } else if (code >= 0x80 && code < 0xA0) {
      // U+009B arrives as C2 9B and leaves as \xc2\x9b.
      for (size_t k = 0; k < length; ++k) hex(static_cast<unsigned char>(bytes[i + k]));  // C1
    } else {
      out.append(bytes.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace tessaly
