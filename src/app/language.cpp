#include "app/language.h"

namespace tessaly {

std::vector<std::string> ListLanguages(const std::string&) { return {}; }
std::string ReadLanguage(const std::string&) { return "en_us"; }
void WriteLanguage(const std::string&, const std::string&) {}
void UseLanguage(const std::string&, const std::string&) {}
std::string LookupMessage(const std::string& text) { return text; }
std::string SystemLanguage() { return {}; }

}  // namespace tessaly
