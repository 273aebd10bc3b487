#pragma once
// UTF-8 sequences checked strictly, so that bytes which are not UTF-8 (a Latin-1 file name, say)
// can be told apart from text and kept as they are.
#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly {

// The length (1 … 4) of the valid UTF-8 sequence at bytes[i], with its code point in `code`, or 0
// when the byte starts none: stray continuation bytes, overlong forms, encoded surrogates, values
// past U+10FFFF and sequences cut short are not valid.
size_t Utf8Sequence(std::string_view bytes, size_t i, char32_t& code);

// `bytes` as it may be shown on a terminal or in a log of lines: valid UTF-8 kept, control
// characters (C0, DEL, C1) as \n, \r, \t, \e or \xHH, and every byte that is not UTF-8 as
// \xHH. A file name with an escape sequence or a line break can then neither
// drive the terminal nor forge a line.
std::string EscapedForTerminal(std::string_view bytes);

// Appends the UTF-8 form of `code` (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t code);

}  // namespace tessaly
