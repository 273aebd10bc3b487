#pragma once
// The shaping half of the text layout: which lines need it, how a line splits into runs of one
// font, one script and one direction in the order they are seen (FriBidi), and each run's glyphs
// and positions (HarfBuzz). Fonts and rasterising stay with text_render.cpp.
#include <cstdint>
#include <string>
#include <vector>

struct hb_font_t;

namespace tessaly {

// True when `text` (code points) needs more than one glyph per character placed side by side:
// a right-to-left character or a bidirectional control, a combining mark or a joiner, or a
// character of a script whose letters change shape or order (Arabic, Hebrew points, the Indic
// scripts, Thai, ...). Latin, Greek, Cyrillic and Chinese, Japanese and Korean characters alone
// need none.
bool NeedsShaping(const std::u32string& text);

// A run of characters drawn with one font, in one script and one direction.
struct TextRun {
  size_t start = 0;   // the first character, an index into the line
  size_t length = 0;
  bool rightToLeft = false;
  uint32_t script = 0;  // the run's script as an OpenType script tag ("Arab", "Latn", ...)
  int font = 0;       // the font of every character of the run, as given by the caller
};

// The runs of `text` in the order they are seen from left to right: the Unicode bidirectional
// algorithm (the paragraph's direction from its first strong character) gives each character
// its level; runs change where the level, the font (`fontOfCharacter`, one entry per
// character) or the script changes; trailing spaces take the paragraph's level.
std::vector<TextRun> VisualRuns(const std::u32string& text, const std::vector<int>& fontOfCharacter);

// A shaped glyph: its index in the run's font, the character it starts from (an index into the
// line), and its advance and offset in 1/64 pixel, y upwards.
struct RunGlyph {
  uint32_t glyph = 0;
  uint32_t cluster = 0;
  int32_t xAdvance = 0;
  int32_t xOffset = 0;
  int32_t yOffset = 0;
};

// Shapes `run` of `text` with `font` (whose scale is the pixel height × 64), the characters
// around it as context. The glyphs come left to right as they are drawn. The language is left
// undetermined so that the result depends on the text and the font only, never on the locale.
std::vector<RunGlyph> ShapeRun(hb_font_t* font, const std::u32string& text, const TextRun& run);

}  // namespace tessaly
