#include "platform/text_shape.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <memory>

namespace tessaly {

namespace {

hb_unicode_funcs_t* Unicode() { return hb_unicode_funcs_get_default(); }

// Scripts whose letters stand side by side unchanged, one glyph per character.
bool IsPlainScript(hb_script_t script, char32_t cp) {
  switch (script) {
    case HB_SCRIPT_COMMON:
    case HB_SCRIPT_UNKNOWN:  // unassigned: no font has it, which the layout reports
    case HB_SCRIPT_LATIN:
    case HB_SCRIPT_GREEK:
    case HB_SCRIPT_CYRILLIC:
    case HB_SCRIPT_HAN:
    case HB_SCRIPT_HIRAGANA:
    case HB_SCRIPT_KATAKANA:
    case HB_SCRIPT_BOPOMOFO:
      return true;
    case HB_SCRIPT_HANGUL:  // whole syllables; conjoining letters are composed by shaping
      return cp >= 0xAC00 && cp <= 0xD7A3;
    default:
      return false;
  }
}

bool IsMarkOrFormat(hb_unicode_general_category_t category) {
  return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_FORMAT;
}

// A run with its bidirectional level, before the runs are put in the order they are seen.
struct LeveledRun {
  TextRun run;
  int level = 0;
};

// The level of each character (rules P2 to L1 of the bidirectional algorithm).
std::vector<int> Levels(const std::u32string& text) {
  const auto n = FriBidiStrIndex(text.size());
  std::vector<FriBidiChar> chars(text.begin(), text.end());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size(), 0);
  fribidi_get_bidi_types(chars.data(), n, types.data());
  fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;  // from the first strong character
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction,
                                          levels.data()) == 0) {
    std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
  }
  std::vector<int> out(levels.begin(), levels.end());
  // Spaces, controls and isolates that end the line take the paragraph's level.
  const int paragraph = direction == FRIBIDI_PAR_RTL ? 1 : 0;
  for (size_t i = text.size(); i-- > 0;) {
    if (!FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(types[i]) && !FRIBIDI_IS_ISOLATE(types[i])) break;
    out[i] = paragraph;
  }
  return out;
}

// The script a character belongs to on its own; characters common to several scripts (spaces,
// digits, punctuation) and combining marks have none (HB_SCRIPT_COMMON) and go with their run.
hb_script_t OwnScript(char32_t cp) {
  const hb_script_t script = hb_unicode_script(Unicode(), cp);
  return script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN ? HB_SCRIPT_COMMON : script;
}

// Runs made only of common characters take the script of the run before them, or at the start
// of the line of the first run after them that has one.
void SettleCommonScripts(std::vector<LeveledRun>& runs) {
  uint32_t last = HB_SCRIPT_COMMON;
  for (const LeveledRun& r : runs) {
    if (r.run.script != HB_SCRIPT_COMMON && last == HB_SCRIPT_COMMON) last = r.run.script;
  }
  for (LeveledRun& r : runs) {
    if (r.run.script == HB_SCRIPT_COMMON) r.run.script = last;
    else last = r.run.script;
  }
}

// Rule L2: from the highest level down to the lowest odd one, every stretch of runs at that
// level or above is reversed.
void ReorderRuns(std::vector<LeveledRun>& runs) {
  int highest = 0, lowestOdd = 1 << 30;
  for (const LeveledRun& r : runs) {
    highest = std::max(highest, r.level);
    if (r.level % 2 == 1) lowestOdd = std::min(lowestOdd, r.level);
  }
  for (int level = highest; level >= lowestOdd; --level) {
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < runs.size() && runs[end].level >= level) ++end;
      std::reverse(runs.begin() + long(i), runs.begin() + long(end));
      i = end;
    }
  }
}

struct BufferDeleter {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

}  // namespace

bool NeedsShaping(const std::u32string& text) {
  for (char32_t cp : text) {
    const FriBidiCharType type = fribidi_get_bidi_type(cp);
    if (FRIBIDI_IS_RTL(type) || type == FRIBIDI_TYPE_AN || FRIBIDI_IS_EXPLICIT(type) ||
        FRIBIDI_IS_ISOLATE(type)) {
      return true;
    }
    if (IsMarkOrFormat(hb_unicode_general_category(Unicode(), cp))) return true;
    if (!IsPlainScript(hb_unicode_script(Unicode(), cp), cp)) return true;
  }
  return false;
}

std::vector<TextRun> VisualRuns(const std::u32string& text, const std::vector<int>& fontOfCharacter) {
  const std::vector<int> levels = Levels(text);
  std::vector<LeveledRun> runs;
  for (size_t i = 0; i < text.size(); ++i) {
    const int font = i < fontOfCharacter.size() ? fontOfCharacter[i] : 0;
    const hb_script_t script = OwnScript(text[i]);
    if (!runs.empty()) {
      TextRun& last = runs.back().run;
      const bool sameScript =
          script == HB_SCRIPT_COMMON || last.script == HB_SCRIPT_COMMON || last.script == script;
      if (runs.back().level == levels[i] && last.font == font && sameScript) {
        ++last.length;
        if (last.script == HB_SCRIPT_COMMON) last.script = script;
        continue;
      }
    }
    LeveledRun next;
    next.run.start = i;
    next.run.length = 1;
    next.run.rightToLeft = levels[i] % 2 == 1;
    next.run.script = script;
    next.run.font = font;
    next.level = levels[i];
    runs.push_back(next);
  }
  SettleCommonScripts(runs);
  ReorderRuns(runs);
  std::vector<TextRun> out;
  out.reserve(runs.size());
  for (const LeveledRun& r : runs) out.push_back(r.run);
  return out;
}

std::vector<RunGlyph> ShapeRun(hb_font_t* font, const std::u32string& text, const TextRun& run) {
  std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
  hb_buffer_add_codepoints(buffer.get(), reinterpret_cast<const hb_codepoint_t*>(text.data()),
                           int(text.size()), unsigned(run.start), int(run.length));
  hb_buffer_set_direction(buffer.get(), run.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer.get(), hb_script_t(run.script));
  hb_buffer_set_language(buffer.get(), hb_language_from_string("und", -1));
  unsigned flags = HB_BUFFER_FLAG_DEFAULT;
  if (run.start == 0) flags |= HB_BUFFER_FLAG_BOT;
  if (run.start + run.length == text.size()) flags |= HB_BUFFER_FLAG_EOT;
  hb_buffer_set_flags(buffer.get(), hb_buffer_flags_t(flags));
  hb_shape(font, buffer.get(), nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
  std::vector<RunGlyph> glyphs(count);
  for (unsigned i = 0; i < count; ++i) {
    glyphs[i] = {infos[i].codepoint, infos[i].cluster, positions[i].x_advance,
                 positions[i].x_offset, positions[i].y_offset};
  }
  return glyphs;
}

}  // namespace tessaly
