/*
 * Pins down which texts the number readers accept, for integers and for decimals. The Try
 * functions return false on bad text, while StrToInt and StrToFloat throw ConversionError. The
 * decimal separator is shared state that affects later calls.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace tessaly {
namespace {

struct IntCase {
  const char* text;
  bool ok;
  int value;
};

TEST(StrToInt, ReadsTheClassLibrarySyntax) {
  // Leading blanks are accepted, trailing ones are not. Hex covers the full 32 bits, so 0xFFFFFFFF
  // reads as -1, while decimal 2147483648 is refused as too large.
  const IntCase cases[] = {
      {"0", true, 0},          {"42", true, 42},        {"-17", true, -17},
      {"+5", true, 5},         {"  7", true, 7},        {"$FF", true, 255},
      {"0x10", true, 16},      {"0X1f", true, 31},      {"0xFFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},                  {"-2147483648", true, int(-2147483648LL)},
      {"2147483648", false, 0}, {"", false, 0},          {"abc", false, 0},
      {"12a", false, 0},       {"7 ", false, 0},        {"0x", false, 0},
      {"$", false, 0},         {"-", false, 0},         {"1.5", false, 0},
      {"0x100000000", false, 0},
  };
  for (const auto& c : cases) {
    int value = 0;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(StrToInt, ErrorNamesTheText) {
  try {
    StrToInt("abc");
    FAIL();
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

TEST(StrToFloat, ReadsDecimalsInTheUsersFormat) {
  // Set first so the test does not depend on an earlier setting.
  SetDecimalSeparator('.');
  EXPECT_DOUBLE_EQ(double(StrToFloat("33.3")), 33.3);
  // Unlike integers, decimals may have blanks on both sides.
  EXPECT_DOUBLE_EQ(double(StrToFloat(" 50 ")), 50.0);
  EXPECT_DOUBLE_EQ(double(StrToFloat("-0.5")), -0.5);
  EXPECT_DOUBLE_EQ(double(StrToFloat("1e2")), 100.0);
  long double v;
  EXPECT_FALSE(TryStrToFloat("1,5", v));
  EXPECT_FALSE(TryStrToFloat("", v));
  EXPECT_FALSE(TryStrToFloat("abc", v));
  EXPECT_FALSE(TryStrToFloat("1e", v));
  SetDecimalSeparator(',');
  EXPECT_DOUBLE_EQ(double(StrToFloat("1,5")), 1.5);
  EXPECT_FALSE(TryStrToFloat("1.5", v));
  // Restores the point, or later tests would read with a comma.
  SetDecimalSeparator('.');
  EXPECT_THROW(StrToFloat("x"), ConversionError);
}

TEST(Trim, DropsBlanksAtBothEnds) {
  EXPECT_EQ(Trim("  a b \t"), "a b");
  EXPECT_EQ(Trim("   "), "");
}

}  // namespace
}  // namespace tessaly
