// The integer and decimal readers on any text: the throwing and non-throwing forms agree, and
// only ConversionError is ever thrown.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/search.h"
#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  if (size == 0) return 0;
  // The first byte chooses the user's decimal separator.
  SetDecimalSeparator(data[0] & 1 ? ',' : '.');
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  int value = 0;
  const bool isInt = TryStrToInt(text, value);
  try {
    fuzz::Require(StrToInt(text) == value && isInt, "StrToInt agrees with TryStrToInt");
  } catch (const ConversionError&) {
    fuzz::Require(!isInt, "StrToInt refuses what TryStrToInt refuses");
  }

  long double decimal = 0;
  const bool isFloat = TryStrToFloat(text, decimal);
  try {
    const long double again = StrToFloat(text);
    fuzz::Require(isFloat && (again == decimal || (again != again && decimal != decimal)),
                  "StrToFloat agrees with TryStrToFloat");
  } catch (const ConversionError&) {
    fuzz::Require(!isFloat, "StrToFloat refuses what TryStrToFloat refuses");
  }

  try {
    (void)SizeLimitFromText(text);
  } catch (const ConversionError&) {
  }
  const std::string trimmed = Trim(text);
  fuzz::Require(Trim(trimmed) == trimmed, "trimming twice changes nothing");
  return 0;
}
