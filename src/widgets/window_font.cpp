/*
 * Builds the 13-pixel window font on the name "宋体" and finds an installed family to stand in for
 * it. Fontconfig is queried only when Qt knows neither the family nor a substitute. A family it
 * names goes into Qt's application-wide substitution table, so later calls find it there.
 */
#include "widgets/window_font.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace tessaly {
namespace {

// The family fontconfig picks for "宋体" in language zh-cn; empty when it has no answer.
QString MatchChineseFamily() {
  QString family;
  if (!FcInit()) return family;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("宋体"));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("SimSun"));
  FcLangSet* langs = FcLangSetCreate();
  FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("zh-cn"));
  FcPatternAddLangSet(pattern, FC_LANG, langs);
  // FcFontMatch needs both steps done first, or configured aliases and defaults would not count.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  if (match) {
    FcChar8* name = nullptr;
    // The name points into match, so it is copied before the pattern is destroyed.
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
      family = QString::fromUtf8(reinterpret_cast<const char*>(name));
    FcPatternDestroy(match);
  }
  FcLangSetDestroy(langs);
  FcPatternDestroy(pattern);
  return family;
}

}  // namespace

QFont WindowFont() {
  const QString songti = QString::fromUtf8("宋体");
  if (!QFontDatabase::hasFamily(songti) && QFont::substitutes(songti).isEmpty()) {
    QString family = MatchChineseFamily();
    if (!family.isEmpty()) QFont::insertSubstitution(songti, family);
  }
  QFont font(songti);
  font.setPixelSize(13);
  return font;
}

}  // namespace tessaly
