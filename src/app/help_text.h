#pragma once
// Fitting a --help text to the terminal's usual 80 columns, so that the texts can be written (or
// put together from tables, or translated) without counting columns.
#include <string>

namespace tessaly {

constexpr size_t kHelpWidth = 80;

// `text` with every paragraph filled to `width` columns, breaking only at spaces:
//   - an option line ("  --name ARG   what it does") and the lines below it indented to its
//     description are one paragraph, filled at the description's column;
//   - a line that starts with a word and the lines after it up to a blank line, an option line or
//     an indented line are one paragraph, filled at column 0;
//   - "Usage: PROGRAM ..." and the indented lines after it are one synopsis, filled under its
//     first group; a bracketed group is never broken;
//   - other indented lines are broken alone at their own indentation.
// A word longer than the room left stays whole on a line of its own. Columns are counted in
// characters, East Asian wide ones as two. Line breaks end every line, as in `text`.
std::string FitHelpText(const std::string& text, size_t width = kHelpWidth);

}  // namespace tessaly
