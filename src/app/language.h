#pragma once
// The interface language: the catalogs in the data folder (see program_folder.h), the stored choice
// in tessaly.db in the configuration folder,
// and the look-up every shown text goes through.
#include <string>
#include <vector>

namespace tessaly {

// The language codes that have a catalog: the lower-cased names of the folders
// <dataFolder>/locale/<code> that hold LC_MESSAGES/default.mo, without duplicates, in the
// order the folder listing yields them. A missing "locale" folder gives an empty list. No throw.
std::vector<std::string> ListLanguages(const std::string& dataFolder);

// The stored language code from <configFolder>/tessaly.db (key Language of section Common,
// trimmed); "en_us" when the file is missing, unreadable or its section holds no key. No throw.
std::string ReadLanguage(const std::string& configFolder);

// Stores `code` as the Language key of <configFolder>/tessaly.db, creating the file and the
// section when they are missing and keeping every other line. Errors are ignored.
void WriteLanguage(const std::string& configFolder, const std::string& code);

// Switches the process-wide catalog to the one of `code` (any case) in <dataFolder>/locale; an
// empty code takes the
// system's language from the locale settings. A code without a readable catalog turns
// translation off, so every text stays as authored. No throw.
void UseLanguage(const std::string& dataFolder, const std::string& code);

// The data folder and the code of the last UseLanguage call (both empty before the first), so a
// process started for the window's run can take the same catalog.
struct LanguageChoice {
  std::string dataFolder;
  std::string code;
};
LanguageChoice LanguageInUse();

// The translation of `text` in the catalog in use, or `text` itself when there is none.
// Safe to call from several threads.
std::string LookupMessage(const std::string& text);

// The code of the system's language from the locale settings (LC_ALL, LC_MESSAGES, LANG),
// lower-cased and without encoding, for example "zh_cn"; empty when none is set.
std::string SystemLanguage();

}  // namespace tessaly
