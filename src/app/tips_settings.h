#pragma once
// Whether the window downloads the tips page when it starts, and from where: the settings
// file's own [Tips] section. A file without the section gives the defaults, and the section is
// written only once it holds a choice, so files written before stay as they are.
#include <string>

#include "app/ini_file.h"

namespace tessaly {

constexpr const char* kTipsSection = "Tips";
constexpr const char* kTipsDownloadKey = "Download";
constexpr const char* kTipsAddressKey = "Address";

// Whether the download is on in a settings file without a choice: on, as the window has always
// fetched its tips at start.
constexpr bool kTipsDownloadByDefault = true;

struct TipsSettings {
  bool download = kTipsDownloadByDefault;
  std::string address;  // the tips page; empty: the built-in address

  // The [Tips] keys of `file`: Download 0 or 1 (anything else: the default), Address (an empty
  // or missing one: the built-in address).
  static TipsSettings From(const IniFile& file);
  // Writes both keys into `file`'s [Tips] section when the section exists or a value differs
  // from its default; a file of defaults is left without the section.
  void WriteTo(IniFile& file) const;
};

}  // namespace tessaly
