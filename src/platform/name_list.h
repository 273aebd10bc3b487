#pragma once
// A long list of file names held in one block of text: a million names of 40 bytes take about
// 48 MB here where one std::string each takes twice that, and adding a name allocates nothing
// once the room is reserved.
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

class NameList {
 public:
  NameList() = default;
  // The names of `names`, in order (lists made in code and in tests).
  NameList(const std::vector<std::string>& names);  // NOLINT: a list of names is a NameList
  NameList(std::initializer_list<std::string_view> names);

  void push_back(std::string_view name);
  // Room for `names` more names of `bytes` bytes in all, so that adding them does not grow twice
  // over; either may be a guess.
  void reserve(size_t names, size_t bytes);

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t i) const {
    const size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(start, ends_[i] - start);
  }
  // The names as strings, for the few places that keep a short list of their own.
  std::vector<std::string> Strings() const;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    const_iterator(const NameList* list, size_t at) : list_(list), at_(at) {}
    std::string_view operator*() const { return (*list_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    const NameList* list_;
    size_t at_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  bool operator==(const NameList& other) const { return ends_ == other.ends_ && text_ == other.text_; }

 private:
  std::string text_;          // every name, one after another
  std::vector<size_t> ends_;  // where each name ends in text_
};

}  // namespace tessaly
