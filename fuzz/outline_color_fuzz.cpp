// The outline-crop background colour text: a colour or ConversionError, nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "operations/outline.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  try {
    (void)ParseOutlineColor(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const ConversionError&) {
  }
  return 0;
}
