// The wildcard matcher against a plain dynamic-programming matcher of the same rule: "*" any run,
// "?" one character, ASCII letters without case, other bytes exactly.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/search.h"
#include "fuzz_support.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool ReferenceMatch(const std::string& pattern, const std::string& name) {
  // can[j]: the pattern so far matches the first j characters of the name.
  std::vector<char> can(name.size() + 1, 0), next(name.size() + 1, 0);
  can[0] = 1;
  for (char p : pattern) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t j = 0; j <= name.size(); ++j) {
      if (p == '*') {
        next[j] = can[j] || (j > 0 && next[j - 1]);
      } else if (j > 0 && can[j - 1] && (p == '?' || Lower(p) == Lower(name[j - 1]))) {
        next[j] = 1;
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
  fuzz::Require(matched == ReferenceMatch(pattern, name), "matches as the reference matcher");
  fuzz::Require(WildcardMatch("*", name), "a star matches every name");
  return 0;
}
