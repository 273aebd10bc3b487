/*
 * Turns stored tips into text and links, and applies the limits of a download. Bytes read from
 * disk become lines, and each line can then be cut into a tip. During a download TipsBody gathers
 * the pieces, and TipsFileContent decides from the outcome what is kept.
 */
#include "app/tips.h"

#include <cctype>
#include <cstring>

#include "platform/file_write.h"

namespace tessaly {

namespace {

constexpr const char* kSeparator = "@#$";

// Number of bytes of the first `count` UTF-8 characters of `text` (or its whole length).
size_t BytesOfCharacters(const std::string& text, size_t count) {
  size_t at = 0;
  for (size_t seen = 0; seen < count && at < text.size(); ++seen) {
    // Takes the lead byte, then its continuation bytes (10xxxxxx), so C3 A9 counts as one
    // character.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

}  // namespace

std::vector<std::string> SplitTipLines(const std::string& body) {
  std::vector<std::string> lines;
  std::string current;
  bool open = false;  // a line has started since the last break
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current.clear();
      open = false;
      // Skips the LF of a CR LF pair, so "a\r\n\r\nb" gives "a", "" and "b".
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
    } else {
      current += c;
      open = true;
    }
  }
  if (open) lines.push_back(current);
  return lines;
}

std::vector<std::string> ReadTipsFile(const std::string& path) {
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  return SplitTipLines(std::string(bytes.begin(), bytes.end()));
}

Tip SplitTip(const std::string& line) {
  size_t at = line.find(kSeparator);
  // A line of two characters or fewer gives an empty link, since the offset stops at its end.
  if (at == std::string::npos) return Tip{"", line.substr(BytesOfCharacters(line, 2))};
  return Tip{line.substr(0, at), line.substr(at + std::strlen(kSeparator))};
}

std::string TipCaption(const std::string& text) { return text + " >>"; }

bool IsWebLink(const std::string& link) {
  std::string lower = link.substr(0, 8);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return (lower.rfind("http://", 0) == 0 && link.size() > 7) ||
         (lower.rfind("https://", 0) == 0 && link.size() > 8);
}

bool TipsBody::Append(const char* data, size_t size) {
  if (overflowed_) return false;
  // Cannot wrap, as the kept text never exceeds the limit; a body of exactly 65536 bytes still
  // fits.
  if (size > kTipsBodyLimit - text_.size()) {
    overflowed_ = true;
    // Swapping releases the buffer, which clear() need not do.
    std::string().swap(text_);
    return false;
  }
  text_.append(data, size);
  return true;
}

bool MayFollowRedirect(const std::string& target, int count) {
  return count >= 1 && count <= kTipsMaxRedirects && IsWebLink(target);
}

std::string TipsFileContent(const TipsOutcome& outcome, const TipsBody& body) {
  if (!outcome.answered || outcome.cut || body.overflowed()) return {};
  return body.text();
}

}  // namespace tessaly
