/*
 * Turns the bytes of a compiled gettext catalog into a map from source text to translation and
 * answers look-ups from that map. Load reads the file and hands its bytes to Parse, which checks
 * size, magic number, revision and table bounds before it walks the two string tables in step. A
 * failed check yields no catalog at all, so a half-filled map never reaches a caller.
 */
#include "app/mo_catalog.h"

#include <algorithm>
#include <cctype>

#include "platform/errors.h"
#include "platform/file_write.h"

namespace tessaly {

namespace {

constexpr uint32_t kMagic = 0x950412de;
// Parse assembles the first four bytes in little-endian order, so this value turns up exactly when
// the file was written big-endian.
constexpr uint32_t kMagicSwapped = 0xde120495;
constexpr size_t kHeaderSize = 28;  // magic, revision, count, two table offsets, hash size/offset

// Reads 32-bit words in the byte order the magic number announced.
class WordReader {
 public:
  WordReader(const std::vector<uint8_t>& data, bool bigEndian) : data_(data), big_(bigEndian) {}
  uint32_t at(uint64_t offset) const {
    // No bounds check here: the caller must have made sure that four bytes exist at the offset.
    const uint8_t* p = data_.data() + offset;
    if (big_) return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }

 private:
  const std::vector<uint8_t>& data_;
  bool big_;
};

bool Fail(std::string* reason, const char* why) {
  if (reason) *reason = why;
  return false;
}

// The string of table entry `index` (length word, then offset word), checked against the end.
bool ReadEntry(const std::vector<uint8_t>& data, const WordReader& words, uint64_t table,
               uint32_t index, std::string& out) {
  // Computed in 64 bits, since an index of 0x20000000 times 8 would wrap to 0 in 32 bits and pass
  // the end check.
  uint64_t entry = table + uint64_t(index) * 8;
  if (entry + 8 > data.size()) return false;
  uint64_t length = words.at(entry);
  uint64_t offset = words.at(entry + 4);
  // The offset is tested first so that the subtraction cannot wrap. With 100 bytes, offset 90 and
  // length 20, only 10 bytes remain and the entry is refused.
  if (offset > data.size() || length > data.size() - offset) return false;
  out.assign(reinterpret_cast<const char*>(data.data() + offset), size_t(length));
  return true;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// True when the header entry's Content-Type names the UTF-8 character set.
bool DeclaresUtf8(const std::string& header) {
  std::string lower = Lower(header);
  size_t at = lower.find("charset=");
  if (at == std::string::npos) return false;
  // Skips the 8 characters of "charset=". A header with "text/plain; charset=UTF-8" and a newline
  // after it leaves "utf-8", as the header was lower-cased first.
  size_t begin = at + 8;
  size_t end = begin;
  while (end < lower.size() && !std::isspace(static_cast<unsigned char>(lower[end])) &&
         lower[end] != ';') {
    ++end;
  }
  std::string charset = lower.substr(begin, end - begin);
  return charset == "utf-8" || charset == "utf8";
}

// The part of a plural entry before its first NUL: the singular form.
std::string Singular(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::optional<MoCatalog> MoCatalog::Parse(const std::vector<uint8_t>& data, std::string* reason) {
  if (data.size() < kHeaderSize) {
    Fail(reason, "file too short for a catalog header");
    return std::nullopt;
  }
  uint32_t magicLittle = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                         uint32_t(data[3]) << 24;
  if (magicLittle != kMagic && magicLittle != kMagicSwapped) {
    Fail(reason, "not a catalog (bad magic number)");
    return std::nullopt;
  }
  WordReader words(data, magicLittle == kMagicSwapped);
  uint32_t revision = words.at(4);
  // The upper 16 bits are the major revision; 0 and 1 are accepted with whatever minor revision
  // the lower bits hold.
  if ((revision >> 16) > 1) {
    Fail(reason, "unknown catalog revision");
    return std::nullopt;
  }
  uint32_t count = words.at(8);
  uint64_t originals = words.at(12);
  uint64_t translations = words.at(16);
  if (originals + uint64_t(count) * 8 > data.size() ||
      translations + uint64_t(count) * 8 > data.size()) {
    Fail(reason, "string tables reach past the end of the file");
    return std::nullopt;
  }
  MoCatalog catalog;
  bool sawHeader = false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string msgid;
    std::string msgstr;
    if (!ReadEntry(data, words, originals, i, msgid) ||
        !ReadEntry(data, words, translations, i, msgstr)) {
      Fail(reason, "a string reaches past the end of the file");
      return std::nullopt;
    }
    // The entry with the empty msgid is the header; it is checked but not stored, so size() leaves
    // it out.
    if (msgid.empty()) {
      if (!DeclaresUtf8(msgstr)) {
        Fail(reason, "the catalog does not declare the UTF-8 character set");
        return std::nullopt;
      }
      sawHeader = true;
      continue;
    }
    std::string translation = Singular(msgstr);
    // A plural entry "file", NUL, "files" is stored under "file" alone. When two entries share a
    // key, emplace keeps the first.
    if (!translation.empty()) catalog.messages_.emplace(Singular(msgid), translation);
  }
  if (!sawHeader) {
    Fail(reason, "the catalog has no header declaring its character set");
    return std::nullopt;
  }
  return catalog;
}

std::optional<MoCatalog> MoCatalog::Load(const std::string& path, std::string* reason) {
  try {
    return Parse(ReadWholeFile(path), reason);
  } catch (const Error& error) {
    if (reason) *reason = error.what();
    return std::nullopt;
  }
}

const std::string* MoCatalog::Find(const std::string& msgid) const {
  auto it = messages_.find(msgid);
  // The pointer leads into the map, so it must not be used after the catalog is gone.
  return it == messages_.end() ? nullptr : &it->second;
}

}  // namespace tessaly
