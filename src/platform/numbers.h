#pragma once
// Reading numbers typed into fields the way the user expects of a desktop program.
#include <string>

namespace tessaly {

// A whole number: optional blanks, optional sign, decimal digits, or hexadecimal after "$",
// "0x" or "0X". Anything else (empty text, letters, a value beyond 32 bits) throws
// ConversionError "'<text>' is not a valid integer value".
int StrToInt(const std::string& text);
// The same rule, returning false instead of throwing.
bool TryStrToInt(const std::string& text, int& value);

// A decimal number in the user's format (decimal separator from DecimalSeparator(), optional
// exponent), read in extended precision. Otherwise throws ConversionError
// "'<text>' is not a valid floating point value".
long double StrToFloat(const std::string& text);
bool TryStrToFloat(const std::string& text, long double& value);

// The user's decimal separator, read once from the locale settings; tests may replace it.
char DecimalSeparator();
void SetDecimalSeparator(char separator);

// Text with blanks and control characters removed at both ends.
std::string Trim(const std::string& text);

}  // namespace tessaly
