// The message catalog reader on any bytes: a catalog or nothing with a reason, never a stray read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/mo_catalog.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  const std::vector<uint8_t> bytes(data, data + size);
  std::string reason;
  const std::optional<MoCatalog> catalog = MoCatalog::Parse(bytes, &reason);
  if (!catalog) {
    fuzz::Require(!reason.empty(), "a refused catalog says why");
    return 0;
  }
  // Look up a few texts cut from the data itself, so that real entries are found too.
  for (size_t start = 0; start < size && start < 256; start += 17) {
    const size_t length = std::min<size_t>(size - start, start % 23);
    const std::string* found = catalog->Find(std::string(bytes.begin() + start,
                                                         bytes.begin() + start + length));
    if (found) fuzz::Require(!found->empty(), "empty translations count as untranslated");
  }
  (void)catalog->Find("");
  (void)catalog->size();
  return 0;
}
