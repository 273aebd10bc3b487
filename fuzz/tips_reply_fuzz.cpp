// The handling of a tips reply on any content: the body arrives in pieces of the sizes the
// input's first bytes give; it is kept whole up to the limit and dropped once it passes it, and
// only what was kept reaches the tips file. Every line of the input is also tried as a redirect
// target: only http and https addresses are followed, never more than the redirect limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/tips.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  if (size < 2) return 0;
  // The first byte sets the piece size (1 … 255 bytes, or whole pieces of 8 KiB for 0); the
  // second repeats the rest, so bodies beyond the limit are reached.
  const size_t piece = data[0] == 0 ? size_t(8) << 10 : data[0];
  const size_t repeats = 1 + data[1] % 32;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  TipsBody body;
  std::string expected;
  bool over = false;
  for (size_t r = 0; r < repeats; ++r) {
    for (size_t at = 0; at < text.size(); at += piece) {
      const std::string part = text.substr(at, piece);
      const bool kept = body.Append(part.data(), part.size());
      if (!over && expected.size() + part.size() <= kTipsBodyLimit) {
        expected += part;
        fuzz::Require(kept, "a body within the limit is kept");
      } else {
        over = true;
        fuzz::Require(!kept, "a body past the limit is refused");
      }
    }
  }
  fuzz::Require(body.text().size() <= kTipsBodyLimit, "never more than the limit is kept");
  fuzz::Require(body.overflowed() == over, "the body passed the limit exactly when it overflowed");
  fuzz::Require(body.text() == (over ? std::string() : expected), "the kept body is the pieces");
  fuzz::Require(TipsFileContent({true, false}, body) == body.text(), "a whole reply is stored");
  fuzz::Require(TipsFileContent({true, true}, body).empty(), "a cut reply stores nothing");
  fuzz::Require(TipsFileContent({false, false}, body).empty(), "no reply stores nothing");

  size_t start = 0;
  for (int count = 0; start <= text.size(); ++count) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string target = text.substr(start, end - start);
    if (MayFollowRedirect(target, count)) {
      fuzz::Require(IsWebLink(target), "only web addresses are followed");
      fuzz::Require(count >= 1 && count <= kTipsMaxRedirects, "no more redirects than the limit");
    }
    start = end + 1;
  }
  return 0;
}
