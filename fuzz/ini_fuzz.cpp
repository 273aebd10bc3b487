// The settings-file reader on any text: reads, writes and the saved text read back the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/ini_file.h"
#include "fuzz_support.h"

namespace {

// Names the file format can always hold: letters, digits and "_", not empty.
bool PlainName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(16);
  const std::string key = input.ConsumeRandomLengthString(16);
  const std::string value = input.ConsumeRandomLengthString(64);
  const std::string text = input.ConsumeRemainingBytesAsString();

  IniFile ini(text);
  (void)ini.HasKeys(section);
  (void)ini.HasKey(section, key);
  const std::string read = ini.ReadString(section, key, "");
  fuzz::Require(read.size() <= IniFile::kMaxValueLength, "values are cut to the longest value");
  (void)ini.ReadInteger(section, key, -1);

  // Parsing is stable: the text of a parsed file parses to the same text.
  const std::string once = ini.Text();
  fuzz::Require(IniFile(once).Text() == once, "a saved file reloads unchanged");

  // Section and key names come from the program, never from users: the written file is only
  // checked for names the format can hold. Values may hold anything.
  ini.WriteString(section, key, value);
  if (!PlainName(section) || !PlainName(key)) return 0;
  fuzz::Require(ini.HasKey(section, key), "a written key is there");
  const IniFile reloaded(ini.Text());
  fuzz::Require(reloaded.ReadString(section, key, "") == ini.ReadString(section, key, ""),
                "a written value reads the same after saving");
  ini.WriteInteger(section, key, int(size));
  fuzz::Require(ini.ReadInteger(section, key, -1) == int(size), "a written integer reads back");
  return 0;
}
