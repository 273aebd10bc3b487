/*
 * Turns a font description into font files by building fontconfig patterns from it. ResolveFont
 * gives the whole answer for a description, the matched face, the styles to imitate and the
 * fallbacks, while FontWithCharacter searches for one character. Both build their patterns with
 * MakePattern, read files out of the results with FileOf, and keep answers in a mutex-guarded
 * cache of their own under the key CacheKey makes. Nothing removes cache entries, so an answer,
 * even an empty one, holds until the process ends.
 */
#include "platform/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

namespace tessaly {

namespace {

// How many fallback fonts are kept per description, in fontconfig's order of preference.
constexpr size_t kMaxFallbacks = 8;

// Chinese family names written in Latin letters; like names in Chinese characters, they are
// resolved with the language zh-cn when the face itself is not installed.
bool IsChineseFamilyName(const std::string& face) {
  static const char* const kNames[] = {"simsun", "nsimsun", "simhei", "kaiti", "fangsong",
                                       "microsoft yahei", "microsoft jhenghei", "mingliu",
                                       "pmingliu", "dengxian", "youyuan", "lisu"};
  std::string lower;
  for (char ch : face) {
    // One byte of 0x80 or more settles the answer, so an accented Latin name in UTF-8 also counts
    // here.
    if (uint8_t(ch) >= 0x80) return true;  // a name in Chinese (or other non-Latin) characters
    lower += char(std::tolower(uint8_t(ch)));
  }
  for (const char* name : kNames)
    if (lower == name) return true;
  return false;
}

// Compares byte by byte, folding case with tolower. The length check comes first, so b[i] stays
// inside the string.
bool SameName(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  return true;
}

// The pattern fontconfig matches for `font`; with the language zh-cn when `chinese`, and
// asking for a font that has `character` when it is not 0.
FcPattern* MakePattern(const FontDescription& font, bool chinese, char32_t character = 0) {
  // The caller owns the returned pattern and must destroy it.
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.face.c_str()));
  // A weight of 0 or less means 400, and 1200 becomes 1000. The result is on the OpenType scale,
  // which the next step converts to fontconfig's own, where 400 is 80 and 700 is 200.
  const int weight = std::clamp(font.weight <= 0 ? 400 : font.weight, 1, 1000);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (chinese) {
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("zh-cn"));
    // The pattern keeps its own copy of the set, so the local one is destroyed here; the character
    // set below works the same way.
    FcPatternAddLangSet(pattern, FC_LANG, langs);
    FcLangSetDestroy(langs);
  }
  if (character != 0) {
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, FcChar32(character));
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcCharSetDestroy(wanted);
  }
  // Matching and sorting expect both substitutions to have run: first the user's configuration
  // rules, then defaults for whatever is still unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}

// The path string belongs to the pattern, so it is copied into `file` before the caller destroys
// the match. Without a path `file` is left untouched; without an index it gets 0.
bool FileOf(FcPattern* match, FontFile& file) {
  FcChar8* path = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &path) != FcResultMatch || !path) return false;
  file.path = reinterpret_cast<const char*>(path);
  int index = 0;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  file.index = index;
  return true;
}

bool HasFamily(FcPattern* match, const std::string& face) {
  FcChar8* family = nullptr;
  // A font can carry several family names, such as localised ones, and a match on one of them is
  // enough.
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i)
    if (SameName(face, reinterpret_cast<const char*>(family))) return true;
  return false;
}

// The best match of `pattern`, or nullptr.
FcPattern* Match(FcPattern* pattern) {
  FcResult result = FcResultNoMatch;
  return FcFontMatch(nullptr, pattern, &result);
}

ResolvedFont Resolve(const FontDescription& font) {
  ResolvedFont resolved;
  if (!FcInit()) return resolved;
  FcPattern* plain = MakePattern(font, false);
  FcPattern* match = Match(plain);
  // A Chinese face that is not installed is asked again with the language zh-cn, so that a CJK
  // font stands in for it rather than a Latin one.
  if (match && !HasFamily(match, font.face) && IsChineseFamilyName(font.face)) {
    FcPattern* chinese = MakePattern(font, true);
    // The first match is given up only once the second exists, so a failed retry still leaves a
    // font.
    if (FcPattern* cjk = Match(chinese)) {
      FcPatternDestroy(match);
      match = cjk;
    }
    FcPatternDestroy(chinese);
  }
  if (match) {
    FileOf(match, resolved.primary);
    int weight = 0, slant = 0;
    FcBool embolden = FcFalse;
    if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden)
      resolved.embolden = true;
    // Covers a light face that fontconfig did not mark for emboldening: 700 asked and a regular
    // face found gives embolden, while a request for 500 never does so here.
    if (FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch && font.weight >= 600 &&
        weight < FC_WEIGHT_DEMIBOLD)
      resolved.embolden = true;
    // Only an upright face is slanted; one that is already oblique serves as italic.
    if (FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch && font.italic &&
        slant == FC_SLANT_ROMAN)
      resolved.oblique = true;
    FcPatternDestroy(match);
  }
  FcPatternDestroy(plain);

  // Fallbacks for characters the primary font lacks: Chinese coverage first.
  FcPattern* chinese = MakePattern(font, true);
  FcResult result = FcResultNoMatch;
  // FcTrue trims the list: fonts that add no characters to those before them are left out.
  if (FcFontSet* set = FcFontSort(nullptr, chinese, FcTrue, nullptr, &result)) {
    for (int i = 0; i < set->nfont && resolved.fallbacks.size() < kMaxFallbacks; ++i) {
      FontFile file;
      if (!FileOf(set->fonts[i], file)) continue;
      // The index is compared too, because another face of the same collection file is still a
      // useful fallback.
      if (file.path == resolved.primary.path && file.index == resolved.primary.index) continue;
      resolved.fallbacks.push_back(file);
    }
    FcFontSetDestroy(set);
  }
  FcPatternDestroy(chinese);
  // With no file from the match, the best fallback moves up to primary and leaves the list, so it
  // is not listed twice.
  if (resolved.primary.path.empty() && !resolved.fallbacks.empty()) {
    resolved.primary = resolved.fallbacks.front();
    resolved.fallbacks.erase(resolved.fallbacks.begin());
  }
  return resolved;
}

// Gives for example "Arial\n700i"; the line break keeps digits at the end of a name apart from the
// weight. The weight is used as given, so 0 and 400 are cached separately though they make the
// same pattern.
std::string CacheKey(const FontDescription& font) {
  return font.face + '\n' + std::to_string(font.weight) + (font.italic ? "i" : "r");
}

// The ranges are wider than Chinese characters: the kana U+3042 is inside the first one, while the
// Hangul syllable U+AC00 lies outside them all.
bool IsHanCharacter(char32_t cp) {
  return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x3FFFF);
}

// FontWithCharacter, before its cache.
FontFile FindFontWithCharacter(const FontDescription& font, char32_t character) {
  FontFile found;
  if (!FcInit()) return found;
  FcPattern* pattern = MakePattern(font, IsHanCharacter(character), character);
  FcResult result = FcResultNoMatch;
  // FcFalse keeps the full list, since trimming could drop a TrueType font whose characters an
  // earlier font of another format already covers.
  if (FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result)) {
    FontFile other;
    for (int i = 0; i < set->nfont && found.path.empty(); ++i) {
      FcPattern* candidate = set->fonts[i];
      FcCharSet* charset = nullptr;
      FcBool scalable = FcFalse;
      // The character in the pattern only influences the order, so each candidate's own character
      // set is checked. Fonts that are not scalable are passed over.
      if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &charset) != FcResultMatch ||
          !FcCharSetHasChar(charset, FcChar32(character)) ||
          FcPatternGetBool(candidate, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) {
        continue;
      }
      FcChar8* format = nullptr;
      const bool sfnt = FcPatternGetString(candidate, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
                        (SameName(reinterpret_cast<const char*>(format), "TrueType") ||
                         SameName(reinterpret_cast<const char*>(format), "CFF"));
      FontFile file;
      if (!FileOf(candidate, file)) continue;
      // The first TrueType or CFF file ends the loop; the first file of another format is only
      // remembered, and used if the list runs out.
      if (sfnt) found = file;
      else if (other.path.empty()) other = file;
    }
    if (found.path.empty()) found = other;
    FcFontSetDestroy(set);
  }
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace

const ResolvedFont& ResolveFont(const FontDescription& font) {
  static std::mutex mutex;
  static std::map<std::string, ResolvedFont> cache;
  const std::string key = CacheKey(font);
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(key);
  // Resolve runs under the lock, so a description is resolved once and other callers wait
  // meanwhile, even for cached fonts.
  if (it == cache.end()) it = cache.emplace(key, Resolve(font)).first;
  return it->second;  // map nodes stay where they are
}

FontFile FontWithCharacter(const FontDescription& font, char32_t character) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, char32_t>, FontFile> cache;
  const auto key = std::make_pair(CacheKey(font), character);
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  // The search runs without the lock, so two threads may look for the same key at once. The later
  // emplace then keeps the entry already stored, and both return that one.
  FontFile file = FindFontWithCharacter(font, character);
  std::lock_guard<std::mutex> lock(mutex);
  return cache.emplace(key, std::move(file)).first->second;
}

}  // namespace tessaly
