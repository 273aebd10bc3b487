#pragma once
// Text measuring and drawing for the watermark: a font description resolved through fontconfig
// to a font file, shaped with HarfBuzz, ordered with FriBidi and rendered antialiased with
// FreeType at 96 dots per inch.
//
// One layout serves both measuring and drawing, so TextExtent(font, text) is exactly the box the
// kit draws. The text is one line, drawn as typed ("%" stays "%"); line breaks, tabs and other
// control characters are laid out as spaces (the line is never broken).
//
// Lines of Latin, Greek, Cyrillic, Chinese, Japanese or Korean text alone are laid out one glyph
// per character, each advancing by its hinted advance in whole pixels (no kerning, no
// ligatures), so their pixels stay what they have always been. Any other line (right-to-left
// letters, combining marks, Arabic, Hebrew, the Indic scripts, Thai, ...) is ordered by the
// Unicode bidirectional algorithm, the paragraph's direction taken from its first strong
// character, and each run of one font, script and direction is shaped; a right-to-left line
// reads from the right edge of the same box.
//
// Characters the chosen font lacks are taken from a fallback font that has them: first the
// fonts fontconfig sorts after the chosen one (language zh-cn first, so Chinese renders with the
// installed CJK font), then the installed font fontconfig rates best among those that have the
// character. A face that is not installed falls back to fontconfig's nearest match. A character
// no installed font has is an error naming it, never a box.
//
// Thread use: the functions may be called from several threads at once; resolved fonts are
// cached per thread (one FreeType library per thread), font file lookups process-wide.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/color.h"
#include "platform/errors.h"
#include "platform/kit_image.h"

namespace tessaly {

// The description of a watermark font.
struct FontDescription {
  std::string face = "宋体";  // family name as chosen ("宋体", "DejaVu Sans", ...)
  double pointSize = 9.75;    // size in points, informational; pixelHeight is what counts
  int pixelHeight = 13;       // character (em) height in pixels, without internal leading
  int weight = 400;           // 100 ... 900; 400 normal, 700 bold
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int charset = 1;            // character set code, carried along; fallback fonts cover scripts
};

// round(points × 96 / 72): the pixel height of a font size on a 96 dpi screen.
int PixelHeightFromPoints(double points);

// A description from a face, a size in points and the styles; weight 700 when bold, else 400.
FontDescription MakeFontDescription(const std::string& face, double points, bool bold = false,
                                    bool italic = false, bool underline = false,
                                    bool strikeOut = false);

struct TextSize {
  int width = 0;   // tw: the sum of the glyph advances in whole pixels
  int height = 0;  // th: ascent + descent of the font in pixels (the line height)
  bool operator==(const TextSize&) const = default;
};

// A text with characters that no installed font has; the message names them as code points
// ("No installed font can draw the character U+0378 of the text.").
class UndrawableTextError : public Error {
 public:
  explicit UndrawableTextError(std::vector<char32_t> characters);
  // The characters, each once, in the order of the text.
  const std::vector<char32_t>& characters() const { return characters_; }

 private:
  std::vector<char32_t> characters_;
};

// "U+0378, U+10FFFD": characters named by their code points.
std::string CodePointNames(const std::vector<char32_t>& characters);

// The extent (tw, th) of `text` (UTF-8) in `font`. An empty text has width 0 and the font's
// line height. Invalid UTF-8 bytes count as U+FFFD. Throws UndrawableTextError for characters
// no installed font has.
TextSize TextExtent(const FontDescription& font, const std::string& text);

// A rendered line: coverage 0 ... 255 per pixel of the text box, rows from the top.
// Underline and strike-out bars are part of the coverage.
struct TextMask {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> coverage;  // width × height bytes
  uint8_t at(int x, int y) const { return coverage[size_t(y) * size_t(width) + size_t(x)]; }
};

// Renders `text` in `font` into a mask of exactly TextExtent(font, text). Throws as TextExtent.
TextMask RenderText(const FontDescription& font, const std::string& text);

// The text box's left column for an anchor column x: x − (boxWidth div 2), raised to 0.
int TextBoxLeft(int x, int boxWidth);

// Draws a rendered mask with the anchor (x, y), rows from the top: the box is centred on column
// x (left = TextBoxLeft(x, width)) and its bottom row is row y (rows y − height + 1 ... y). Each
// pixel with coverage c > 0 inside the picture becomes, per channel,
// text + (picture − text) × (255 − c) / 255, truncated toward zero; pixels with c = 0 and
// pixels outside the picture are untouched. A pixel of the picture's alpha plane that is not
// opaque takes the text by the "over" rule instead (kit::OverTranslucent: over alpha 0 the text
// colour with alpha c). Palette pictures receive the nearest palette entry of the blended colour.
// Only the box's area is touched; nothing happens to an invalid picture.
void DrawTextMask(KitImage& picture, const TextMask& mask, Color color, int x, int y);

// Renders and draws `text` in one call (RenderText + DrawTextMask). Batches that draw the same
// text on many pictures render it once with RenderText and call DrawTextMask per picture.
void DrawText(KitImage& picture, const FontDescription& font, const std::string& text,
              Color color, int x, int y);

// One glyph of a laid-out line: the font file it comes from, its index there, the character it
// starts from (an index into the text's characters), and its origin in 1/64 pixel from the
// box's left edge and above the baseline. Glyphs come left to right as drawn.
struct LaidOutGlyph {
  std::string fontFile;
  int fontIndex = 0;  // the face within the file
  unsigned glyph = 0;
  unsigned cluster = 0;
  int x = 0;
  int y = 0;
};

// The glyphs RenderText draws for `text` in `font`. For diagnostics and tests. Throws as
// TextExtent.
std::vector<LaidOutGlyph> LayOutText(const FontDescription& font, const std::string& text);

// The font file fontconfig resolves `font` to (the primary font, before per-character
// fallback); empty when fontconfig finds none. For diagnostics and tests.
std::string ResolvedFontFile(const FontDescription& font);

}  // namespace tessaly
