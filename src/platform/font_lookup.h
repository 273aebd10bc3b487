#pragma once
// Which installed font files draw a watermark font, asked of fontconfig once per process: the
// file of the chosen face with the styles it lacks, the fonts that stand in for characters it
// lacks, and the best installed font for any one character.
//
// Thread use: both functions may be called from several threads at once.
#include <string>
#include <vector>

#include "platform/text_render.h"

namespace tessaly {

// A face in a font file (a collection holds several).
struct FontFile {
  std::string path;  // empty: no font
  int index = 0;
  bool operator<(const FontFile& o) const { return path != o.path ? path < o.path : index < o.index; }
};

struct ResolvedFont {
  FontFile primary;                 // empty path: fontconfig found nothing
  std::vector<FontFile> fallbacks;  // fonts for characters the primary lacks, best first
  bool embolden = false;            // bold asked of a face that has no bold style
  bool oblique = false;             // italic asked of a face that has no italic style
};

// The font files of `font`: fontconfig's match for its face, weight and slant (a Chinese face
// that is not installed matched with the language zh-cn, so that a CJK font stands in for it),
// and the fonts fontconfig sorts after it with the language zh-cn. The result stays valid for
// the process's life.
const ResolvedFont& ResolveFont(const FontDescription& font);

// Among the installed fonts that have `character`, the one fontconfig rates best for `font`
// (its family, weight and slant; Chinese characters asked with the language zh-cn), TrueType
// and OpenType files before other formats, which cannot be shaped. Empty when none has it.
FontFile FontWithCharacter(const FontDescription& font, char32_t character);

}  // namespace tessaly
