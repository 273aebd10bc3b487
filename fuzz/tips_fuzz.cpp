// The tips file on any content: lines without line breaks, each split into text and link, and
// only http/https links treated as web links.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/tips.h"
#include "fuzz_support.h"
#include "platform/errors.h"

namespace {

bool StartsWithoutCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  const std::string body(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = SplitTipLines(body);
  for (const std::string& line : lines) {
    fuzz::Require(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
                  "a tip line holds no line break");
    const Tip tip = SplitTip(line);
    fuzz::Require(tip.text.size() + tip.link.size() <= line.size(), "a tip is cut from its line");
    (void)TipCaption(tip.text);
    if (IsWebLink(tip.link))
      fuzz::Require(StartsWithoutCase(tip.link, "http://") || StartsWithoutCase(tip.link, "https://"),
                    "only http and https links are web links");
  }
  // The same through the file reader.
  try {
    const std::vector<std::string> fromFile = ReadTipsFile(fuzz::WriteScratch(data, size, ".dat"));
    fuzz::Require(fromFile == lines, "the file gives the same lines as its text");
  } catch (const FileError&) {
  }
  return 0;
}
