#pragma once
// File search over folders with wildcard patterns and optional size and date filters. The window
// and the command-line runner share it; the window lets its message queue run once per entry
// through the callback.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessaly {

// The folder texts of a ";"-separated field: `text` trimmed, cut at each `separator` from left to
// right, each piece trimmed (empty pieces kept), the non-empty remainder last. No list (nullopt)
// when `text` or `separator` is empty.
std::optional<std::vector<std::string>> SplitFolderList(const std::string& text,
                                                        const std::string& separator);

// The patterns of the file-type field: cut at each ";", pieces exactly as typed (not trimmed,
// empty ones kept), the remainder after the last ";" last (also when it is empty).
std::vector<std::string> SplitPatterns(const std::string& text);

// The pattern field `field` with each of `patterns` (";"-separated) added at its end, separated
// by ";", unless the field already holds that pattern (compared without case). The field's own
// text is kept as it stands; an empty field becomes the patterns.
std::string AddPatterns(const std::string& field, const std::string& patterns);

// True when `name` matches `pattern`: "*" any run of characters, "?" exactly one character (a
// whole UTF-8 sequence, so "?.jpg" matches "图.jpg"), ASCII letters compared without case, every
// other byte exactly.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Which time stamp the date filter looks at.
enum class DateKind { lastWrite = 0, creation = 1, lastAccess = 2 };

// The filters of one search; limits are inclusive. Days are day numbers of DayNumber().
struct SearchFilters {
  bool bySize = false;
  int64_t minSize = 0;
  int64_t maxSize = 0;
  bool byDate = false;
  DateKind dateKind = DateKind::lastWrite;
  int64_t minDay = 0;
  int64_t maxDay = 0;
};

// Days since 1970-01-01 of a calendar date (proleptic Gregorian).
int64_t DayNumber(int year, int month, int day);
// The local calendar day (DayNumber) of a time in seconds since the epoch, in the machine's
// local time zone.
int64_t LocalDayOf(int64_t secondsSinceEpoch);

// A size limit typed into a field: a decimal number in the user's format, truncated toward zero
// ("999.9" gives 999), clamped to the 64-bit range. Throws ConversionError for anything else,
// the empty text included.
int64_t SizeLimitFromText(const std::string& text);

// The entries of the folders one search visits, each folder read from the disk once: a search
// with several patterns matches every pattern against the same listing, in directory order.
class ListingCache {
 public:
  // One folder's entries in listing order. The names share one buffer, each followed by a NUL,
  // so a folder of 100 000 files costs two allocations that grow, not one per name.
  class Listing {
   public:
    size_t size() const { return entries_.size(); }
    // The name of entry `i` (a NUL follows it in memory).
    std::string_view name(size_t i) const {
      return std::string_view(names_.data() + entries_[i].offset, entries_[i].length);
    }
    // The dirent d_type of entry `i`.
    unsigned char type(size_t i) const { return entries_[i].type; }

   private:
    friend class ListingCache;
    struct Entry {
      uint32_t offset;
      uint32_t length;
      unsigned char type;
    };
    std::string names_;
    std::vector<Entry> entries_;
    bool opened_ = false;
  };
  // The entries of the folder `dirPath`, read on first use; nullptr when it cannot be opened.
  const Listing* Entries(const std::string& dirPath);

 private:
  std::unordered_map<std::string, Listing> listings_;
};

// Lists the regular files (symlinks to regular files included) of `folder` + "/" + `pattern`
// (or folder + "/" + subFolder + "/" + pattern) that pass `filters`, in directory order. The
// pattern may carry a folder part; it is searched, but entries carry only folder + "/" [+ subFolder
// + "/"] + name. Before each matching entry `onEntry` runs; when it returns false the listing ends.
// Each accepted entry goes to `add`. A folder that does not exist or cannot be read adds nothing.
// `folder` is trimmed; an empty pattern lists nothing. With a `cache`, folders are read through it.
void SearchFolder(const std::string& folder, const std::string& subFolder,
                  const std::string& pattern, const SearchFilters& filters,
                  const std::function<bool()>& onEntry,
                  const std::function<void(const std::string&)>& add,
                  ListingCache* cache = nullptr);

// The sub-folders of `folder` (+ "/" + `subFolder`), as relative parts subFolder + "/" + name,
// in directory order; symlinks to folders are not followed (no cycles). Empty when unreadable.
// With a `cache`, the folder is read through it.
std::vector<std::string> ListSubFolders(const std::string& folder, const std::string& subFolder,
                                        ListingCache* cache = nullptr);

// What the window's search button puts into the list, without the window: the patterns of
// `types` in turn, for each the folders of `folders` (";"-separated) in turn, each folder's own
// files before each sub-folder's tree (with `subFolders`), in listing order.
struct FileListSearch {
  std::vector<std::string> entries;
  // The search button's message when it searched nothing (no pattern, no folder), else nullptr.
  const char* problem = nullptr;
};
FileListSearch SearchFileList(const std::string& folders, const std::string& types,
                              bool subFolders, const SearchFilters& filters = {});

}  // namespace tessaly
