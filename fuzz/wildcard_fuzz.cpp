// The wildcard matcher against a plain dynamic-programming matcher of the same rule: "*" any run
// of characters, "?" one character (a lead byte and the continuation bytes after it), ASCII
// letters without case, other bytes exactly. Patterns are typed into a text field, so they are
// compared for well-formed UTF-8 patterns; names may hold any bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/search.h"
#include "fuzz_support.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool Continuation(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

// The byte after the character that starts (or is under way) at `at`.
size_t NextCharacter(const std::string& text, size_t at) {
  ++at;
  while (at < text.size() && Continuation(text[at])) ++at;
  return at;
}

// Lead bytes followed by exactly as many continuation bytes as they announce.
bool WellFormedUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const uint8_t lead = uint8_t(text[i]);
    size_t extra = 0;
    if (lead < 0x80) extra = 0;
    else if ((lead >> 5) == 6) extra = 1;
    else if ((lead >> 4) == 14) extra = 2;
    else if ((lead >> 3) == 30) extra = 3;
    else return false;
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k)
      if (!Continuation(text[i + k])) return false;
    i += extra + 1;
  }
  return true;
}

bool ReferenceMatch(const std::string& pattern, const std::string& name) {
  // can[j]: the pattern so far matches the first j bytes of the name.
  std::vector<char> can(name.size() + 1, 0), next(name.size() + 1, 0);
  can[0] = 1;
  for (char p : pattern) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t j = 0; j <= name.size(); ++j) {
      if (p == '*') {
        if (can[j]) next[j] = 1;
        if (next[j] && j < name.size()) next[NextCharacter(name, j)] = 1;
      } else if (p == '?') {
        if (can[j] && j < name.size()) next[NextCharacter(name, j)] = 1;
      } else if (can[j] && j < name.size() && Lower(p) == Lower(name[j])) {
        next[j + 1] = 1;
      }
    }
    can.swap(next);
  }
  return can[name.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  FuzzedDataProvider input(data, size);
  const std::string pattern = input.ConsumeRandomLengthString(512);
  const std::string name = input.ConsumeRemainingBytesAsString();
  const bool matched = WildcardMatch(pattern, name);
  if (WellFormedUtf8(pattern))
    fuzz::Require(matched == ReferenceMatch(pattern, name), "matches as the reference matcher");
  fuzz::Require(WildcardMatch("*", name), "a star matches every name");
  return 0;
}
