/*
 * Packs names end to end in one string and records the string's length after each, so a name
 * starts where its predecessor ended: "ab" then "c" records 2 and 3.
 */
#include "platform/name_list.h"

namespace tessaly {

NameList::NameList(const std::vector<std::string>& names) {
  size_t bytes = 0;
  for (const std::string& name : names) bytes += name.size();
  reserve(names.size(), bytes);
  for (const std::string& name : names) push_back(name);
}

NameList::NameList(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) push_back(name);
}

void NameList::push_back(std::string_view name) {
  text_.append(name);
  ends_.push_back(text_.size());
}

void NameList::reserve(size_t names, size_t bytes) {
  // A vector's reserve takes a total capacity, so the names already held are added.
  ends_.reserve(ends_.size() + names);
  text_.reserve(text_.size() + bytes);
}

std::vector<std::string> NameList::Strings() const {
  std::vector<std::string> names;
  names.reserve(size());
  for (std::string_view name : *this) names.emplace_back(name);
  return names;
}

}  // namespace tessaly
