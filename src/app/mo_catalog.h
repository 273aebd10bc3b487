#pragma once
// Our reader of GNU gettext compiled catalogs (.mo files): both byte orders, the hash table not
// needed, UTF-8 catalogs only.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessaly {

class MoCatalog {
 public:
  // Parses a whole .mo file. Returns nothing (and, when `reason` is given, why) when the data is
  // not a catalog: bad magic number, unknown major revision, tables or strings reaching past the
  // end, or a header that does not declare the UTF-8 character set. Never throws on bad data.
  static std::optional<MoCatalog> Parse(const std::vector<uint8_t>& data,
                                        std::string* reason = nullptr);
  // Reads and parses the file at `path`; nothing when it cannot be read or is not a catalog.
  static std::optional<MoCatalog> Load(const std::string& path, std::string* reason = nullptr);

  // The translation of `msgid` (the singular form for plural entries), or nullptr when the
  // catalog has none. Entries with an empty translation count as untranslated.
  const std::string* Find(const std::string& msgid) const;
  // Number of translated messages, the header not counted.
  size_t size() const { return messages_.size(); }

 private:
  std::unordered_map<std::string, std::string> messages_;
};

}  // namespace tessaly
