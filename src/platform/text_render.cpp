#include "platform/text_render.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/errors.h"
#include "platform/kit_pixels.h"

namespace tessaly {

namespace {

// Pixel heights beyond this are drawn at this height: no watermark needs more, and the glyph
// rasteriser's work grows with the square of the height.
constexpr int kMaxPixelHeight = 2000;
constexpr size_t kMaxMaskBytes = size_t(1) << 30;
// How many fallback fonts are kept per description, in fontconfig's order of preference.
constexpr size_t kMaxFallbacks = 8;

// ---- font files, resolved through fontconfig once per process ----

struct FontFile {
  std::string path;
  int index = 0;
  bool operator<(const FontFile& o) const { return path != o.path ? path < o.path : index < o.index; }
};

struct ResolvedFont {
  FontFile primary;                 // empty path: fontconfig found nothing
  std::vector<FontFile> fallbacks;  // fonts for characters the primary lacks
  bool embolden = false;            // bold asked of a face that has no bold style
  bool oblique = false;             // italic asked of a face that has no italic style
};

// Chinese family names written in Latin letters; like names in Chinese characters, they are
// resolved with the language zh-cn when the face itself is not installed.
bool IsChineseFamilyName(const std::string& face) {
  static const char* const kNames[] = {"simsun", "nsimsun", "simhei", "kaiti", "fangsong",
                                       "microsoft yahei", "microsoft jhenghei", "mingliu",
                                       "pmingliu", "dengxian", "youyuan", "lisu"};
  std::string lower;
  for (char ch : face) {
    if (uint8_t(ch) >= 0x80) return true;  // a name in Chinese (or other non-Latin) characters
    lower += char(std::tolower(uint8_t(ch)));
  }
  for (const char* name : kNames)
    if (lower == name) return true;
  return false;
}

bool SameName(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  return true;
}

FcPattern* MakePattern(const FontDescription& font, bool chinese) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.face.c_str()));
  const int weight = std::clamp(font.weight <= 0 ? 400 : font.weight, 1, 1000);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (chinese) {
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcPatternAddLangSet(pattern, FC_LANG, langs);
    FcLangSetDestroy(langs);
  }
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}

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
    if (FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch && font.weight >= 600 &&
        weight < FC_WEIGHT_DEMIBOLD)
      resolved.embolden = true;
    if (FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch && font.italic &&
        slant == FC_SLANT_ROMAN)
      resolved.oblique = true;
    FcPatternDestroy(match);
  }
  FcPatternDestroy(plain);

  // Fallbacks for characters the primary font lacks: Chinese coverage first.
  FcPattern* chinese = MakePattern(font, true);
  FcResult result = FcResultNoMatch;
  if (FcFontSet* set = FcFontSort(nullptr, chinese, FcTrue, nullptr, &result)) {
    for (int i = 0; i < set->nfont && resolved.fallbacks.size() < kMaxFallbacks; ++i) {
      FontFile file;
      if (!FileOf(set->fonts[i], file)) continue;
      if (file.path == resolved.primary.path && file.index == resolved.primary.index) continue;
      resolved.fallbacks.push_back(file);
    }
    FcFontSetDestroy(set);
  }
  FcPatternDestroy(chinese);
  if (resolved.primary.path.empty() && !resolved.fallbacks.empty()) {
    resolved.primary = resolved.fallbacks.front();
    resolved.fallbacks.erase(resolved.fallbacks.begin());
  }
  return resolved;
}

// Font lookups are shared by every thread; a batch resolves its font once.
const ResolvedFont& ResolveCached(const FontDescription& font) {
  static std::mutex mutex;
  static std::map<std::string, ResolvedFont> cache;
  const std::string key = font.face + '\n' + std::to_string(font.weight) + (font.italic ? "i" : "r");
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, Resolve(font)).first;
  return it->second;  // map nodes stay where they are
}

// ---- FreeType faces, one library per thread ----

struct FtDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

class FreeTypeContext {
 public:
  FreeTypeContext() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~FreeTypeContext() {
    faces_.clear();
    if (library_) FT_Done_FreeType(library_);
  }
  // The face of `file`, opened once per thread; nullptr when it cannot be opened.
  FT_Face Face(const FontFile& file) {
    if (!library_ || file.path.empty()) return nullptr;
    auto it = faces_.find(file);
    if (it != faces_.end()) return it->second.get();
    FT_Face face = nullptr;
    if (FT_New_Face(library_, file.path.c_str(), file.index, &face) != 0) face = nullptr;
    if (face && !FT_IS_SCALABLE(face)) {
      FT_Done_Face(face);
      face = nullptr;
    }
    if (face) FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    faces_.emplace(file, std::unique_ptr<FT_FaceRec_, FtDeleter>(face));
    return face;
  }

  // Sets the face's pixel size; changing a size runs the font's hinting set-up, so a size the
  // face already has is not set again.
  void SetSize(FT_Face face, int pixelHeight) {
    int& current = sizes_[face];
    if (current == pixelHeight) return;
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelHeight));
    current = pixelHeight;
  }

 private:
  FT_Library library_ = nullptr;
  std::map<FontFile, std::unique_ptr<FT_FaceRec_, FtDeleter>> faces_;
  std::map<FT_Face, int> sizes_;
};

FreeTypeContext& Context() {
  thread_local FreeTypeContext context;
  return context;
}

// ---- layout ----

// UTF-8 to code points; invalid sequences give U+FFFD, control characters a space.
std::vector<char32_t> DecodeUtf8(const std::string& text) {
  std::vector<char32_t> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b = s[i];
    int length = 0;
    char32_t cp = 0;
    if (b < 0x80) length = 1, cp = b;
    else if ((b & 0xE0) == 0xC0) length = 2, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) length = 3, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) length = 4, cp = b & 0x07;
    bool ok = length > 0 && i + length <= n;
    for (int k = 1; ok && k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (cp < 0x20 || cp == 0x7F) cp = ' ';
    out.push_back(cp);
    i += size_t(length);
  }
  return out;
}

struct PlacedGlyph {
  FT_Face face;
  FT_UInt index;
  int penX;  // left edge of the glyph's advance, pixels from the box's left
};

struct FaceMetrics {
  int ascent = 0;
  int descent = 0;
};

// Ascent and descent in whole pixels at the face's current size: the font's Windows metrics
// when it has them (what a Windows text cell uses), else its ascender and descender.
FaceMetrics MetricsOf(FT_Face face, int pixelHeight) {
  FaceMetrics m;
  const double scale = double(pixelHeight) / double(face->units_per_EM ? face->units_per_EM : 1000);
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && (os2->usWinAscent + os2->usWinDescent) > 0) {
    m.ascent = int(std::lround(os2->usWinAscent * scale));
    m.descent = int(std::lround(os2->usWinDescent * scale));
  } else {
    m.ascent = int(std::lround(face->ascender * scale));
    m.descent = int(std::lround(-face->descender * scale));
  }
  m.ascent = std::max(m.ascent, 0);
  m.descent = std::max(m.descent, 0);
  if (m.ascent + m.descent == 0) m.ascent = pixelHeight;
  return m;
}

struct Layout {
  const ResolvedFont* font = nullptr;
  FT_Face primary = nullptr;
  int pixelHeight = 0;
  int width = 0;
  int ascent = 0;
  int descent = 0;
  std::vector<PlacedGlyph> glyphs;
};

// Loads glyph `index` of `face` at the face's size with the synthetic styles applied.
bool LoadGlyph(FT_Face face, FT_UInt index, const ResolvedFont& font) {
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
  if (font.oblique) FT_GlyphSlot_Oblique(face->glyph);
  if (font.embolden) FT_GlyphSlot_Embolden(face->glyph);
  return true;
}

Layout MakeLayout(const FontDescription& description, const std::string& text) {
  Layout layout;
  layout.pixelHeight = std::clamp(description.pixelHeight, 1, kMaxPixelHeight);
  const ResolvedFont& font = ResolveCached(description);
  layout.font = &font;
  FreeTypeContext& ft = Context();
  layout.primary = ft.Face(font.primary);
  std::vector<FT_Face> fallbacks(font.fallbacks.size(), nullptr);
  if (!layout.primary) {  // no usable font at all: nothing is drawn, the height still counts
    layout.ascent = layout.pixelHeight;
    return layout;
  }
  ft.SetSize(layout.primary, layout.pixelHeight);
  FaceMetrics metrics = MetricsOf(layout.primary, layout.pixelHeight);
  layout.ascent = metrics.ascent;
  layout.descent = metrics.descent;
  std::vector<FT_Face> used;
  long pen = 0;
  for (char32_t cp : DecodeUtf8(text)) {
    FT_Face face = layout.primary;
    FT_UInt index = FT_Get_Char_Index(face, cp);
    for (size_t k = 0; index == 0 && k < font.fallbacks.size(); ++k) {
      if (!fallbacks[k]) {
        fallbacks[k] = ft.Face(font.fallbacks[k]);
        if (!fallbacks[k]) continue;
      }
      const FT_UInt candidate = FT_Get_Char_Index(fallbacks[k], cp);
      if (candidate != 0) face = fallbacks[k], index = candidate;
    }
    if (face != layout.primary && std::find(used.begin(), used.end(), face) == used.end()) {
      used.push_back(face);
      ft.SetSize(face, layout.pixelHeight);
      const FaceMetrics m = MetricsOf(face, layout.pixelHeight);
      layout.ascent = std::max(layout.ascent, m.ascent);
      layout.descent = std::max(layout.descent, m.descent);
    }
    ft.SetSize(face, layout.pixelHeight);
    long advance = 0;
    if (LoadGlyph(face, index, font)) advance = (face->glyph->advance.x + 32) >> 6;
    layout.glyphs.push_back({face, index, int(std::min<long>(pen, 1 << 30))});
    pen += advance;
  }
  layout.width = int(std::clamp<long>(pen, 0, 1 << 30));
  return layout;
}

// Rows [top, top + thickness) of the mask get full coverage across the box.
void DrawBar(TextMask& mask, int top, int thickness) {
  thickness = std::max(thickness, 1);
  top = std::clamp(top, 0, std::max(mask.height - thickness, 0));
  for (int y = top; y < std::min(top + thickness, mask.height); ++y)
    std::memset(mask.coverage.data() + size_t(y) * size_t(mask.width), 255, size_t(mask.width));
}

void DrawBars(const FontDescription& description, const Layout& layout, TextMask& mask) {
  if (!layout.primary || mask.width == 0) return;
  FT_Face face = layout.primary;
  const double scale = double(layout.pixelHeight) / double(face->units_per_EM ? face->units_per_EM : 1000);
  const int baseline = layout.ascent;
  if (description.underline) {
    const int thick = std::max(1, int(std::lround(face->underline_thickness * scale)));
    const int position = int(std::lround(-face->underline_position * scale));  // below baseline
    DrawBar(mask, baseline + position - thick / 2, thick);
  }
  if (description.strikeOut) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    int thick = std::max(1, int(std::lround(face->underline_thickness * scale)));
    int position = int(std::lround(layout.pixelHeight * 0.3));  // above baseline
    if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
      thick = std::max(1, int(std::lround(os2->yStrikeoutSize * scale)));
      position = int(std::lround(os2->yStrikeoutPosition * scale));
    }
    DrawBar(mask, baseline - position - thick / 2, thick);
  }
}

// The palette index of the colour nearest to `c`, remembering recent answers.
class NearestCache {
 public:
  explicit NearestCache(const std::vector<Color>& palette) : palette_(palette) {}
  int operator()(Color c) {
    auto it = cache_.find(c);
    if (it != cache_.end()) return it->second;
    const int index = NearestPaletteIndex(palette_, c);
    cache_.emplace(c, index);
    return index;
  }

 private:
  const std::vector<Color>& palette_;
  std::map<Color, int> cache_;
};

// text + (picture − text) × (255 − c) / 255, truncated toward zero.
inline uint8_t TextChannel(int picture, int text, int c) {
  return uint8_t(text + (picture - text) * (255 - c) / 255);
}

}  // namespace

int PixelHeightFromPoints(double points) { return int(std::lround(points * 96.0 / 72.0)); }

FontDescription MakeFontDescription(const std::string& face, double points, bool bold, bool italic,
                                    bool underline, bool strikeOut) {
  FontDescription font;
  font.face = face;
  font.pointSize = points;
  font.pixelHeight = PixelHeightFromPoints(points);
  font.weight = bold ? 700 : 400;
  font.italic = italic;
  font.underline = underline;
  font.strikeOut = strikeOut;
  return font;
}

TextSize TextExtent(const FontDescription& font, const std::string& text) {
  const Layout layout = MakeLayout(font, text);
  return {layout.width, layout.ascent + layout.descent};
}

TextMask RenderText(const FontDescription& description, const std::string& text) {
  const Layout layout = MakeLayout(description, text);
  TextMask mask;
  mask.width = layout.width;
  mask.height = layout.ascent + layout.descent;
  if (size_t(mask.width) * size_t(mask.height) > kMaxMaskBytes)
    throw ImageReadError("The text is too large to draw (" + std::to_string(mask.width) + " x " +
                         std::to_string(mask.height) + ")");
  mask.coverage.assign(size_t(mask.width) * size_t(mask.height), 0);
  FreeTypeContext& ft = Context();
  for (const PlacedGlyph& glyph : layout.glyphs) {
    ft.SetSize(glyph.face, layout.pixelHeight);
    if (!LoadGlyph(glyph.face, glyph.index, *layout.font)) continue;
    FT_GlyphSlot slot = glyph.face->glyph;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
    const int left = glyph.penX + slot->bitmap_left;
    const int top = layout.ascent - slot->bitmap_top;
    for (int r = 0; r < int(bitmap.rows); ++r) {
      const int y = top + r;
      if (y < 0 || y >= mask.height) continue;
      const uint8_t* in = bitmap.buffer + long(r) * bitmap.pitch;
      uint8_t* out = mask.coverage.data() + size_t(y) * size_t(mask.width);
      const int x0 = std::max(0, -left);
      const int x1 = std::min(int(bitmap.width), mask.width - left);
      for (int c = x0; c < x1; ++c) out[left + c] = std::max(out[left + c], in[c]);
    }
  }
  DrawBars(description, layout, mask);
  return mask;
}

int TextBoxLeft(int x, int boxWidth) {
  const long long left = (long long)x - boxWidth / 2;  // no overflow for anchors near INT_MIN
  return int(std::clamp<long long>(left, 0, INT32_MAX));
}

void DrawTextMask(KitImage& picture, const TextMask& mask, Color color, int x, int y) {
  if (!picture.valid() || mask.width <= 0 || mask.height <= 0) return;
  const long long left = TextBoxLeft(x, mask.width);
  const long long top = (long long)y - mask.height + 1;
  const int r0 = int(std::clamp<long long>(-top, 0, mask.height));
  const int r1 = int(std::clamp<long long>((long long)picture.height() - top, 0, mask.height));
  const int c0 = 0;
  const int c1 = int(std::clamp<long long>((long long)picture.width() - left, 0, mask.width));
  if (r0 >= r1 || c0 >= c1) return;
  const int tr = RedOf(color), tg = GreenOf(color), tb = BlueOf(color);
  const int bits = picture.bitsPerPixel();
  NearestCache nearest(picture.palette());
  for (int r = r0; r < r1; ++r) {
    const int py = int(top + r);
    const uint8_t* cov = mask.coverage.data() + size_t(r) * size_t(mask.width);
    uint8_t* row = picture.Row(py);
    uint8_t* rowAlpha = picture.hasAlpha() ? picture.AlphaRow(py) : nullptr;
    for (int c = c0; c < c1; ++c) {
      const int a = cov[c];
      if (a == 0) continue;
      const int px = int(left + c);
      uint8_t* underAlpha = rowAlpha && rowAlpha[px] != 255 ? rowAlpha + px : nullptr;
      if (bits == 24 && !underAlpha) {
        uint8_t* p = row + 3 * px;
        p[0] = TextChannel(p[0], tb, a);
        p[1] = TextChannel(p[1], tg, a);
        p[2] = TextChannel(p[2], tr, a);
        continue;
      }
      const Color under = picture.PixelColor(px, py);
      Color blended;
      if (underAlpha) {  // a pixel that is not opaque takes the text by the "over" rule
        const kit::OverResult o =
            kit::OverTranslucent(BlueOf(under), GreenOf(under), RedOf(under), *underAlpha, tb, tg, tr, a);
        blended = RGB(o.r, o.g, o.b);
        *underAlpha = o.alpha;
      } else {
        blended = RGB(TextChannel(RedOf(under), tr, a), TextChannel(GreenOf(under), tg, a),
                      TextChannel(BlueOf(under), tb, a));
      }
      if (bits == 24) {
        uint8_t* p = row + 3 * px;
        p[0] = BlueOf(blended), p[1] = GreenOf(blended), p[2] = RedOf(blended);
        continue;
      }
      kit::SetIndexAt(row, px, bits, nearest(blended));
    }
  }
}

void DrawText(KitImage& picture, const FontDescription& font, const std::string& text, Color color,
              int x, int y) {
  if (!picture.valid()) return;
  DrawTextMask(picture, RenderText(font, text), color, x, y);
}

std::string ResolvedFontFile(const FontDescription& font) { return ResolveCached(font).primary.path; }

}  // namespace tessaly
