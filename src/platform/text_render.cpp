#include "platform/text_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/errors.h"
#include "platform/font_lookup.h"
#include "platform/kit_pixels.h"
#include "platform/text_shape.h"

namespace tessaly {

namespace {

// Pixel heights beyond this are drawn at this height: no watermark needs more, and the glyph
// rasteriser's work grows with the square of the height.
constexpr int kMaxPixelHeight = 2000;
constexpr size_t kMaxMaskBytes = size_t(1) << 30;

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
    for (auto& [face, shaper] : shapers_) hb_font_destroy(shaper.font);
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
    if (face) files_.emplace(face, file);
    return face;
  }

  // The HarfBuzz font of `face` (read from the same file) at `pixelHeight`: scale pixels × 64,
  // so positions come in 1/64 pixel, and the pixel size for the font's device adjustments.
  // nullptr for a font that is no TrueType or OpenType file, which HarfBuzz cannot read.
  hb_font_t* Shaper(FT_Face face, int pixelHeight) {
    if (!FT_IS_SFNT(face)) return nullptr;
    auto it = shapers_.find(face);
    if (it == shapers_.end()) {
      hb_font_t* font = nullptr;
      if (hb_blob_t* blob = hb_blob_create_from_file_or_fail(files_[face].path.c_str())) {
        hb_face_t* hbFace = hb_face_create(blob, unsigned(files_[face].index));
        font = hb_font_create(hbFace);
        hb_face_destroy(hbFace);
        hb_blob_destroy(blob);
      }
      it = shapers_.emplace(face, ShaperFont{font, 0}).first;
    }
    ShaperFont& shaper = it->second;
    if (shaper.font && shaper.pixelHeight != pixelHeight) {
      hb_font_set_scale(shaper.font, pixelHeight * 64, pixelHeight * 64);
      hb_font_set_ppem(shaper.font, unsigned(pixelHeight), unsigned(pixelHeight));
      shaper.pixelHeight = pixelHeight;
    }
    return shaper.font;
  }

  // The file `face` was opened from.
  const FontFile& FileOfFace(FT_Face face) { return files_[face]; }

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
  std::map<FT_Face, FontFile> files_;
  struct ShaperFont {
    hb_font_t* font = nullptr;
    int pixelHeight = 0;
  };
  std::map<FT_Face, ShaperFont> shapers_;
};

FreeTypeContext& Context() {
  thread_local FreeTypeContext context;
  return context;
}

// ---- layout ----

// UTF-8 to code points; invalid sequences give U+FFFD, control characters a space.
std::u32string DecodeUtf8(const std::string& text) {
  std::u32string out;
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
  int x;  // the glyph's origin in 1/64 pixel from the box's left
  int y;  // and above the baseline
  uint32_t cluster;  // the character it starts from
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

// Characters that are never drawn (joiners, direction marks, variation selectors, ...): the
// shaping hides them, so they need no font of their own.
bool IsDefaultIgnorable(char32_t cp) {
  return cp == 0x00AD || cp == 0x034F || cp == 0x061C || (cp >= 0x115F && cp <= 0x1160) ||
         (cp >= 0x17B4 && cp <= 0x17B5) || (cp >= 0x180B && cp <= 0x180F) ||
         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x206F) || cp == 0x3164 || (cp >= 0xFE00 && cp <= 0xFE0F) ||
         cp == 0xFEFF || cp == 0xFFA0 || (cp >= 0xFFF0 && cp <= 0xFFF8) ||
         (cp >= 0x1BCA0 && cp <= 0x1BCA3) || (cp >= 0x1D173 && cp <= 0x1D17A) ||
         (cp >= 0xE0000 && cp <= 0xE0FFF);
}

// The face that draws each character of a line: the chosen font when it has the character,
// else the first of its fallback fonts that has it, else the installed font fontconfig rates
// best among those that have it.
class FaceChooser {
 public:
  FaceChooser(const FontDescription& description, const ResolvedFont& font, FT_Face primary)
      : description_(description), font_(font), primary_(primary),
        fallbacks_(font.fallbacks.size(), nullptr) {}

  struct Choice {
    FT_Face face = nullptr;  // nullptr: no installed font has the character
    FT_UInt index = 0;
  };

  Choice For(char32_t cp) {
    FreeTypeContext& ft = Context();
    if (const FT_UInt index = FT_Get_Char_Index(primary_, cp)) return {primary_, index};
    for (size_t k = 0; k < font_.fallbacks.size(); ++k) {
      if (!fallbacks_[k]) {
        fallbacks_[k] = ft.Face(font_.fallbacks[k]);
        if (!fallbacks_[k]) continue;
      }
      if (const FT_UInt index = FT_Get_Char_Index(fallbacks_[k], cp)) return {fallbacks_[k], index};
    }
    if (FT_Face face = ft.Face(FontWithCharacter(description_, cp))) {
      if (const FT_UInt index = FT_Get_Char_Index(face, cp)) return {face, index};
    }
    return {};
  }

 private:
  const FontDescription& description_;
  const ResolvedFont& font_;
  FT_Face primary_;
  std::vector<FT_Face> fallbacks_;
};

// Sets the faces of the layout to its size and widens its line to hold each face's ascent and
// descent.
void UseFaces(Layout& layout, const std::vector<FT_Face>& faces) {
  FreeTypeContext& ft = Context();
  for (FT_Face face : faces) {
    if (face == layout.primary) continue;
    ft.SetSize(face, layout.pixelHeight);
    const FaceMetrics m = MetricsOf(face, layout.pixelHeight);
    layout.ascent = std::max(layout.ascent, m.ascent);
    layout.descent = std::max(layout.descent, m.descent);
  }
}

// A line that needs no shaping: one glyph per character side by side, each advancing by its
// hinted advance in whole pixels.
void LayOutPlainLine(Layout& layout, const std::u32string& text, const std::vector<FaceChooser::Choice>& chosen) {
  FreeTypeContext& ft = Context();
  long pen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    FT_Face face = chosen[i].face;
    ft.SetSize(face, layout.pixelHeight);
    long advance = 0;
    if (LoadGlyph(face, chosen[i].index, *layout.font)) advance = (face->glyph->advance.x + 32) >> 6;
    const int x = int(std::min<long>(pen, 1 << 24)) * 64;
    layout.glyphs.push_back({face, chosen[i].index, x, 0, uint32_t(i)});
    pen += advance;
  }
  layout.width = int(std::clamp<long>(pen, 0, 1 << 24));
}

// The glyphs of a run whose font HarfBuzz cannot read: its characters side by side in the
// run's direction, each advancing by the font's advance.
std::vector<RunGlyph> PlaceRunUnshaped(FT_Face face, const std::vector<FaceChooser::Choice>& chosen,
                                       const TextRun& run) {
  std::vector<RunGlyph> glyphs;
  for (size_t k = 0; k < run.length; ++k) {
    const size_t i = run.rightToLeft ? run.start + run.length - 1 - k : run.start + k;
    if (chosen[i].index == 0) continue;  // a character that is never drawn
    FT_Fixed advance = 0;
    FT_Get_Advance(face, chosen[i].index, FT_LOAD_NO_HINTING, &advance);  // 16.16 pixels
    glyphs.push_back({chosen[i].index, uint32_t(i), int32_t((advance + 512) >> 10), 0, 0});
  }
  return glyphs;
}

// A line that needs shaping: split into runs of one face, script and direction in the order
// they are seen, each run shaped, positions in 1/64 pixel; the box is the rounded advance.
void LayOutShapedLine(Layout& layout, const std::u32string& text,
                      const std::vector<FaceChooser::Choice>& chosen) {
  FreeTypeContext& ft = Context();
  std::vector<FT_Face> faces;
  std::vector<int> fontOfCharacter(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto it = std::find(faces.begin(), faces.end(), chosen[i].face);
    fontOfCharacter[i] = int(it - faces.begin());
    if (it == faces.end()) faces.push_back(chosen[i].face);
  }
  // A synthetic bold widens every glyph that advances, as it does on the plain path.
  const long bolder = layout.font->embolden
                          ? FT_MulFix(layout.primary->units_per_EM, layout.primary->size->metrics.y_scale) / 24
                          : 0;
  long long pen = 0;
  for (const TextRun& run : VisualRuns(text, fontOfCharacter)) {
    FT_Face face = faces[size_t(run.font)];
    ft.SetSize(face, layout.pixelHeight);
    hb_font_t* shaper = ft.Shaper(face, layout.pixelHeight);
    const std::vector<RunGlyph> glyphs =
        shaper ? ShapeRun(shaper, text, run) : PlaceRunUnshaped(face, chosen, run);
    for (const RunGlyph& g : glyphs) {
      const long long x = std::min<long long>(pen + g.xOffset, 1LL << 30);
      layout.glyphs.push_back({face, g.glyph, int(x), g.yOffset, g.cluster});
      pen += g.xAdvance + (g.xAdvance != 0 ? bolder : 0);
    }
  }
  layout.width = int(std::clamp<long long>((pen + 32) >> 6, 0, 1 << 24));
}

// The face of each character of `text`; characters no installed font has are added to
// `missing` (each once). Marks, joiners and characters common to scripts stay with the face
// of the character before them when it has them, so that a word is shaped in one font.
std::vector<FaceChooser::Choice> ChooseFaces(FaceChooser& chooser, const std::u32string& text,
                                             bool shaped, std::vector<char32_t>& missing) {
  std::vector<FaceChooser::Choice> chosen(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t cp = text[i];
    if (shaped && i > 0 && chosen[i - 1].face) {
      const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), cp);
      if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED) {
        if (const FT_UInt index = FT_Get_Char_Index(chosen[i - 1].face, cp)) {
          chosen[i] = {chosen[i - 1].face, index};
          continue;
        }
      }
    }
    chosen[i] = chooser.For(cp);
    if (chosen[i].face) continue;
    if (shaped && IsDefaultIgnorable(cp)) continue;  // drawn as nothing by whichever face
    if (std::find(missing.begin(), missing.end(), cp) == missing.end()) missing.push_back(cp);
  }
  // Characters without a face of their own are shaped with the face before them, or at the
  // start of the line the first face that follows.
  FT_Face last = nullptr;
  for (const auto& c : chosen) {
    if (c.face && !last) last = c.face;
  }
  for (auto& c : chosen) {
    if (c.face) last = c.face;
    else c.face = last;
  }
  return chosen;
}

Layout MakeLayout(const FontDescription& description, const std::string& text) {
  Layout layout;
  layout.pixelHeight = std::clamp(description.pixelHeight, 1, kMaxPixelHeight);
  const ResolvedFont& font = ResolveFont(description);
  layout.font = &font;
  FreeTypeContext& ft = Context();
  layout.primary = ft.Face(font.primary);
  const std::u32string characters = DecodeUtf8(text);
  if (!layout.primary) {  // no usable font at all: only an empty text can be laid out
    if (!characters.empty()) {
      std::vector<char32_t> all;
      for (char32_t cp : characters)
        if (std::find(all.begin(), all.end(), cp) == all.end()) all.push_back(cp);
      throw UndrawableTextError(all);
    }
    layout.ascent = layout.pixelHeight;
    return layout;
  }
  ft.SetSize(layout.primary, layout.pixelHeight);
  FaceMetrics metrics = MetricsOf(layout.primary, layout.pixelHeight);
  layout.ascent = metrics.ascent;
  layout.descent = metrics.descent;

  const bool shaped = NeedsShaping(characters);
  FaceChooser chooser(description, font, layout.primary);
  std::vector<char32_t> missing;
  const std::vector<FaceChooser::Choice> chosen = ChooseFaces(chooser, characters, shaped, missing);
  if (!missing.empty()) {
    throw UndrawableTextError(missing);
  }
  std::vector<FT_Face> faces;
  for (const auto& c : chosen) {
    if (c.face && std::find(faces.begin(), faces.end(), c.face) == faces.end()) faces.push_back(c.face);
  }
  UseFaces(layout, faces);
  if (shaped) LayOutShapedLine(layout, characters, chosen);
  else LayOutPlainLine(layout, characters, chosen);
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

UndrawableTextError::UndrawableTextError(std::vector<char32_t> characters)
    : Error(std::string("No installed font can draw the ") +
            (characters.size() == 1 ? "character " : "characters ") + CodePointNames(characters) +
            " of the text."),
      characters_(std::move(characters)) {}

std::string CodePointNames(const std::vector<char32_t>& characters) {
  std::string out;
  for (char32_t cp : characters) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", unsigned(cp));
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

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
    if (glyph.index == 0) continue;  // never a box for a missing glyph
    ft.SetSize(glyph.face, layout.pixelHeight);
    if (!LoadGlyph(glyph.face, glyph.index, *layout.font)) continue;
    FT_GlyphSlot slot = glyph.face->glyph;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
    const int left = ((glyph.x + 32) >> 6) + slot->bitmap_left;
    const int top = layout.ascent - slot->bitmap_top - ((glyph.y + 32) >> 6);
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

std::vector<LaidOutGlyph> LayOutText(const FontDescription& font, const std::string& text) {
  const Layout layout = MakeLayout(font, text);
  std::vector<LaidOutGlyph> out;
  FreeTypeContext& ft = Context();
  for (const PlacedGlyph& g : layout.glyphs) {
    const FontFile& file = ft.FileOfFace(g.face);
    out.push_back({file.path, file.index, g.index, g.cluster, g.x, g.y});
  }
  return out;
}

std::string ResolvedFontFile(const FontDescription& font) { return ResolveFont(font).primary.path; }

}  // namespace tessaly
