/*
 * Finds message catalogs under the data folder, keeps one in use for the whole process and
 * translates texts through it. UseLanguage does its disk work before taking catalogMutex, then
 * replaces catalog and choice together; LookupMessage and LanguageInUse hold the lock just long
 * enough to copy. Reading or storing the language code touches neither global, so a stored code
 * has no effect until it is passed to UseLanguage.
 */
#include "app/language.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "app/ini_file.h"
#include "app/mo_catalog.h"
#include "platform/numbers.h"

namespace tessaly {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLanguageFile = "tessaly.db";
constexpr const char* kSection = "Common";
constexpr const char* kKey = "Language";
constexpr const char* kDefaultLanguage = "en_us";

std::string Lower(std::string text) {
  // The parameter is unsigned because std::tolower is undefined for negative values, which bytes
  // above 0x7F are where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

fs::path CatalogOf(const fs::path& languageFolder) {
  return languageFolder / "LC_MESSAGES" / "default.mo";
}

bool HasCatalog(const fs::path& languageFolder) {
  std::error_code error;
  return fs::is_regular_file(CatalogOf(languageFolder), error);
}

// The language folder whose lower-cased name is `code` lower-cased, or an empty path.
fs::path FindLanguageFolder(const std::string& dataFolder, const std::string& code) {
  std::error_code error;
  fs::path locale = fs::path(JoinPath(dataFolder, "locale"));
  std::string wanted = Lower(code);
  // A folder that cannot be opened or read on sets `error` and ends the loop instead of throwing.
  // Of two names that differ only in case, the first listed with a catalog wins.
  for (fs::directory_iterator it(locale, error), end; !error && it != end; it.increment(error)) {
    if (Lower(it->path().filename().string()) == wanted && HasCatalog(it->path())) {
      return it->path();
    }
  }
  return {};
}

// The catalog in use; the look-up may run on the command-line runner's worker threads too.
std::mutex catalogMutex;
// Null means translation is off. Shared, so a look-up can finish on its own copy while UseLanguage
// puts another in place.
std::shared_ptr<const MoCatalog> currentCatalog;
LanguageChoice currentChoice;  // what the catalog was chosen from

std::shared_ptr<const MoCatalog> LoadCatalogFor(const std::string& dataFolder,
                                                const std::string& code) {
  fs::path folder = FindLanguageFolder(dataFolder, code);
  // No folder and an unreadable catalog both give null, so UseLanguage tries its shorter code in
  // either case.
  if (folder.empty()) return nullptr;
  std::optional<MoCatalog> catalog = MoCatalog::Load(CatalogOf(folder).string());
  if (!catalog) return nullptr;
  return std::make_shared<const MoCatalog>(std::move(*catalog));
}

}  // namespace

std::vector<std::string> ListLanguages(const std::string& dataFolder) {
  std::vector<std::string> codes;
  std::error_code error;
  fs::path locale = fs::path(JoinPath(dataFolder, "locale"));
  for (fs::directory_iterator it(locale, error), end; !error && it != end; it.increment(error)) {
    if (!HasCatalog(it->path())) continue;
    std::string code = Lower(it->path().filename().string());
    // "zh_CN" and "zh_cn" side by side give one entry.
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  return codes;
}

std::string ReadLanguage(const std::string& configFolder) {
  try {
    IniFile file = IniFile::Load(JoinPath(configFolder, kLanguageFile));
    if (!file.HasKeys(kSection)) return kDefaultLanguage;
    return Trim(file.ReadString(kSection, kKey, kDefaultLanguage));
  } catch (...) {
    return kDefaultLanguage;
  }
}

void WriteLanguage(const std::string& configFolder, const std::string& code) {
  try {
    std::string path = JoinPath(configFolder, kLanguageFile);
    IniFile file = IniFile::Load(path);
    file.WriteString(kSection, kKey, code);
    file.Save(path);
  } catch (...) {
    // The language choice is a convenience; failing to keep it must not disturb the window.
  }
}

std::string SystemLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string code = value;
    // "zh_CN.UTF-8" becomes "zh_CN" and "C.UTF-8" becomes "C", so the cut has to come before the
    // test for "C".
    code = code.substr(0, code.find_first_of(".@"));
    // Ends the search: with LC_ALL=C, a LANG of "de_DE" is not looked at.
    if (code == "C" || code == "POSIX") return {};
    return Lower(code);
  }
  return {};
}

void UseLanguage(const std::string& dataFolder, const std::string& code) {
  std::shared_ptr<const MoCatalog> catalog;
  try {
    std::string wanted = code.empty() ? SystemLanguage() : code;
    if (!wanted.empty()) {
      catalog = LoadCatalogFor(dataFolder, wanted);
      // "zh_cn" falls back to a plain "zh" catalog, as gettext does.
      size_t underscore = wanted.find('_');
      if (!catalog && underscore != std::string::npos) {
        catalog = LoadCatalogFor(dataFolder, wanted.substr(0, underscore));
      }
    }
  } catch (...) {
    catalog = nullptr;
  }
  std::lock_guard<std::mutex> lock(catalogMutex);
  currentCatalog = std::move(catalog);
  // The code is kept as passed, even when empty or without a catalog, not as resolved.
  currentChoice = {dataFolder, code};
}

LanguageChoice LanguageInUse() {
  std::lock_guard<std::mutex> lock(catalogMutex);
  return currentChoice;
}

std::string LookupMessage(const std::string& text) {
  std::shared_ptr<const MoCatalog> catalog;
  {
    std::lock_guard<std::mutex> lock(catalogMutex);
    catalog = currentCatalog;
  }
  // In a gettext catalog the empty message holds the header, which must not be shown as a
  // translation.
  if (!catalog || text.empty()) return text;
  const std::string* translation = catalog->Find(text);
  return translation ? *translation : text;
}

}  // namespace tessaly
