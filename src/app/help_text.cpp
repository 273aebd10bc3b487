#include "app/help_text.h"

#include <cstdint>
#include <sstream>
#include <vector>

namespace tessaly {

namespace {

// The display width of UTF-8 `text`: one column a character, two for East Asian wide ones.
size_t Columns(const std::string& text) {
  size_t columns = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    uint32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                      (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                      (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                      (code >= 0xFFE0 && code <= 0xFFE6);
    columns += wide ? 2 : 1;
    i += length;
  }
  return columns;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The words of a synopsis: a bracketed group ("[--set KEY=VALUE]...", "[--files-from LIST
// [--null]]") is one word, so that it is never broken.
std::vector<std::string> SynopsisWords(const std::string& text) {
  std::vector<std::string> words;
  int depth = 0;
  for (const std::string& word : Words(text)) {
    if (depth > 0) {
      words.back() += ' ' + word;
    } else {
      words.push_back(word);
    }
    for (char c : word) depth += c == '[' ? 1 : c == ']' ? -1 : 0;
    if (depth < 0) depth = 0;
  }
  return words;
}

size_t Indentation(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? line.size() : first;
}

// The column of an option line's description ("  --out DIR   output folder": the "o" of
// "output"), or 0 when `line` is no option line or has no description.
size_t DescriptionColumn(const std::string& line) {
  if (line.compare(0, 3, "  -") != 0) return 0;
  const size_t gap = line.find("  ", 2);
  if (gap == std::string::npos) return 0;
  const size_t start = line.find_first_not_of(' ', gap);
  return start == std::string::npos ? 0 : start;
}

// Appends `lead` (already `leadColumns` wide) followed by `words` filled to `width` at `indent`.
void Fill(std::string& out, const std::string& lead, size_t leadColumns,
          const std::vector<std::string>& words, size_t indent, size_t width) {
  std::string line = lead;
  size_t columns = leadColumns;
  // A lead that ends in a word (an option and the first word of its description) takes a space.
  bool lineHasWords = !lead.empty() && lead.back() != ' ';
  for (const std::string& word : words) {
    const size_t wordColumns = Columns(word);
    if (lineHasWords && columns + 1 + wordColumns > width) {
      out += line + '\n';
      line.assign(indent, ' ');
      columns = indent;
      lineHasWords = false;
    }
    if (lineHasWords) {
      line += ' ';
      ++columns;
    }
    line += word;
    columns += wordColumns;
    lineHasWords = true;
  }
  out += line + '\n';
}

}  // namespace

std::string FitHelpText(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  std::string out;
  for (size_t i = 0; i < lines.size();) {
    const std::string& line = lines[i];
    if (line.find_first_not_of(' ') == std::string::npos) {
      out += '\n';
      ++i;
    } else if (line.compare(0, 7, "Usage: ") == 0) {
      // "Usage: PROGRAM" and its groups, continued under the first group.
      std::string synopsis = line;
      for (++i; i < lines.size() && Indentation(lines[i]) > 0 && DescriptionColumn(lines[i]) == 0; ++i)
        synopsis += ' ' + lines[i];
      std::vector<std::string> words = SynopsisWords(synopsis);
      const std::string first = words.size() > 1 ? words[0] + ' ' + words[1] : words[0];
      words.erase(words.begin(), words.begin() + (words.size() > 1 ? 2 : 1));
      Fill(out, first, Columns(first), words, Columns(first) + 1, width);
    } else if (const size_t column = DescriptionColumn(line)) {
      std::string description = line.substr(column);
      for (++i; i < lines.size() && Indentation(lines[i]) == column && DescriptionColumn(lines[i]) == 0 &&
                lines[i].size() > column;
           ++i)
        description += ' ' + lines[i].substr(column);
      const std::string lead = line.substr(0, column);
      std::vector<std::string> words = Words(description);
      // The first word goes on the option's own line, however long.
      std::string first = lead + words.front();
      words.erase(words.begin());
      Fill(out, first, Columns(first), words, column, width);
    } else if (Indentation(line) == 0) {
      std::string paragraph = line;
      for (++i; i < lines.size() && !lines[i].empty() && Indentation(lines[i]) == 0; ++i)
        paragraph += ' ' + lines[i];
      Fill(out, "", 0, Words(paragraph), 0, width);
    } else {
      const size_t indent = Indentation(line);
      std::vector<std::string> words = Words(line);
      std::string first = std::string(indent, ' ') + words.front();
      words.erase(words.begin());
      Fill(out, first, Columns(first), words, indent, width);
      ++i;
    }
  }
  return out;
}

}  // namespace tessaly
