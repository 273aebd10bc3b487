#include "files/search.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cmath>
#include <limits>
#include <memory>

#include "platform/numbers.h"

namespace tessaly {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// A byte that continues a UTF-8 sequence (names are UTF-8; "?" and "*" step over characters).
bool ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The position after the character that starts at `at` in `text`.
size_t NextCharacter(std::string_view text, size_t at) {
  ++at;
  while (at < text.size() && ContinuationByte(text[at])) ++at;
  return at;
}

// A wildcard pattern looked at once for the many names of a listing. The common "*.ext" form (one
// leading star, no other wildcard) compares the literal tail from the end of the name.
class NameMatcher {
 public:
  explicit NameMatcher(std::string_view pattern) : pattern_(pattern) {
    starTail_ = !pattern.empty() && pattern[0] == '*' &&
                pattern.find_first_of("*?", 1) == std::string_view::npos;
    if (starTail_) tail_ = pattern.substr(1);
  }

  bool operator()(std::string_view name) const {
    if (!starTail_) return MatchAny(name);
    if (name.size() < tail_.size()) return false;
    const char* end = name.data() + (name.size() - tail_.size());
    for (size_t i = 0; i < tail_.size(); ++i)
      if (LowerAscii(tail_[i]) != LowerAscii(end[i])) return false;
    return true;
  }

 private:
  // Greedy match with one remembered star: linear for the common patterns, never exponential.
  bool MatchAny(std::string_view name) const {
    const std::string_view pattern = pattern_;
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
      if (p < pattern.size() && pattern[p] == '*') {
        starP = p++;
        starN = n;
      } else if (p < pattern.size() && pattern[p] == '?') {
        ++p;
        n = NextCharacter(name, n);
      } else if (p < pattern.size() && LowerAscii(pattern[p]) == LowerAscii(name[n])) {
        ++p;
        ++n;
      } else if (starP != std::string_view::npos) {
        p = starP + 1;
        n = starN = NextCharacter(name, starN);
      } else {
        return false;
      }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
  }

  std::string_view pattern_;
  std::string_view tail_;
  bool starTail_ = false;
};

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// What the listing needs of one entry: whether it is a regular file, its size and time stamps.
struct EntryFacts {
  bool regular = false;
  int64_t size = 0;
  int64_t writeTime = 0, birthTime = 0, accessTime = 0;
};

// statx follows symlinks, so a link to a regular file counts as one; the birth time is used where
// the file system records it, the change time otherwise.
bool ReadFacts(int dirFd, const char* name, EntryFacts& facts) {
  struct statx sx {};
  if (statx(dirFd, name, AT_STATX_SYNC_AS_STAT,
            STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_ATIME | STATX_CTIME | STATX_BTIME, &sx) != 0)
    return false;
  facts.regular = S_ISREG(sx.stx_mode);
  facts.size = int64_t(sx.stx_size);
  facts.writeTime = sx.stx_mtime.tv_sec;
  facts.accessTime = sx.stx_atime.tv_sec;
  facts.birthTime = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
  return true;
}

bool PassesFilters(const EntryFacts& facts, const SearchFilters& filters) {
  if (filters.bySize && !(filters.minSize <= facts.size && facts.size <= filters.maxSize)) return false;
  if (filters.byDate) {
    int64_t stamp = filters.dateKind == DateKind::creation     ? facts.birthTime
                    : filters.dateKind == DateKind::lastAccess ? facts.accessTime
                                                               : facts.writeTime;
    int64_t day = LocalDayOf(stamp);
    if (!(filters.minDay <= day && day <= filters.maxDay)) return false;
  }
  return true;
}

// `folder` (with or without its closing slash) and `subFolder` as one path ending in a slash: a
// folder typed as "/photos/" lists "/photos/a.jpg", not "/photos//a.jpg".
std::string JoinFolder(const std::string& folder, const std::string& subFolder) {
  std::string base = folder;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return subFolder.empty() ? base + "/" : base + "/" + subFolder + "/";
}

}  // namespace

std::optional<std::vector<std::string>> SplitFolderList(const std::string& text,
                                                        const std::string& separator) {
  if (text.empty() || separator.empty()) return std::nullopt;
  std::vector<std::string> folders;
  std::string rest = Trim(text);
  for (size_t at = rest.find(separator); at != std::string::npos; at = rest.find(separator)) {
    folders.push_back(Trim(rest.substr(0, at)));
    rest = Trim(rest.substr(at + separator.size()));
  }
  if (!rest.empty()) folders.push_back(rest);
  return folders;
}

std::vector<std::string> SplitPatterns(const std::string& text) {
  std::vector<std::string> patterns;
  size_t start = 0;
  for (size_t at = text.find(';'); at != std::string::npos; at = text.find(';', start)) {
    patterns.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  patterns.push_back(text.substr(start));
  return patterns;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  return NameMatcher(pattern)(name);
}

int64_t DayNumber(int year, int month, int day) {
  // Days from civil (Howard Hinnant's algorithm).
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t LocalDayOf(int64_t secondsSinceEpoch) {
  time_t t = time_t(secondsSinceEpoch);
  struct tm local {};
  if (!localtime_r(&t, &local)) return 0;
  return DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

int64_t SizeLimitFromText(const std::string& text) {
  long double value = StrToFloat(text);
  if (std::isnan(value)) return 0;
  value = std::trunc(value);
  if (value >= 9.2e18L) return std::numeric_limits<int64_t>::max();
  if (value <= -9.2e18L) return std::numeric_limits<int64_t>::min();
  return int64_t(value);
}

const ListingCache::Listing* ListingCache::Entries(const std::string& dirPath) {
  auto [it, inserted] = listings_.try_emplace(dirPath);
  Listing& listing = it->second;
  if (inserted) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(dirPath.c_str()));
    listing.opened_ = bool(dir);
    if (dir) {
      while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        listing.entries_.push_back(
            {uint32_t(listing.names_.size()), uint32_t(name.size()), entry->d_type});
        listing.names_.append(name);
        listing.names_.push_back('\0');
      }
    }
  }
  return listing.opened_ ? &listing : nullptr;
}

namespace {

// One entry of the listing: the wildcard, the per-entry callback, the kind and the filters.
// `name` ends with a NUL (it is passed on to statx). Returns false when the listing is to end.
// `entry` is scratch space for the entry text, kept from one entry to the next.
bool VisitEntry(int dirFd, const std::string& listDir, std::string_view name, unsigned char type,
                const NameMatcher& matches, const std::string& prefix,
                const SearchFilters& filters, const std::function<bool()>& onEntry,
                const std::function<void(const std::string&)>& add, std::string& entry) {
  if (!matches(name)) return true;
  if (!onEntry()) return false;
  if (type == DT_DIR) return true;
  // The kind from the listing spares a stat for each entry when no filter needs size or time.
  const bool needFacts = filters.bySize || filters.byDate;
  if (needFacts || type != DT_REG) {
    EntryFacts facts;
    const bool known = dirFd >= 0 ? ReadFacts(dirFd, name.data(), facts)
                                  : ReadFacts(AT_FDCWD, (listDir + std::string(name)).c_str(), facts);
    if (!known || !facts.regular) return true;
    if (needFacts && !PassesFilters(facts, filters)) return true;
  }
  entry.resize(prefix.size());
  entry.append(name);
  add(entry);
  return true;
}

}  // namespace

void SearchFolder(const std::string& folder, const std::string& subFolder,
                  const std::string& pattern, const SearchFilters& filters,
                  const std::function<bool()>& onEntry,
                  const std::function<void(const std::string&)>& add, ListingCache* cache) {
  if (pattern.empty()) return;
  const std::string base = Trim(folder);
  const std::string prefix = JoinFolder(base, subFolder);
  // A pattern with a folder part is listed in that folder; only its last part is the wildcard.
  const std::string searchPath = prefix + pattern;
  const size_t slash = searchPath.find_last_of('/');
  const std::string listDir = searchPath.substr(0, slash + 1);
  const std::string namePattern = searchPath.substr(slash + 1);
  if (namePattern.empty()) return;

  const NameMatcher matches(namePattern);
  std::string entry = prefix;  // the prefix stays, each name replaces the one before
  if (cache) {
    const ListingCache::Listing* listing = cache->Entries(listDir);
    if (!listing) return;
    for (size_t i = 0; i < listing->size(); ++i) {
      if (!VisitEntry(-1, listDir, listing->name(i), listing->type(i), matches, prefix, filters,
                      onEntry, add, entry))
        break;
    }
    return;
  }
  std::unique_ptr<DIR, DirCloser> dir(opendir(listDir.c_str()));
  if (!dir) return;
  const int fd = dirfd(dir.get());
  while (const dirent* e = readdir(dir.get())) {
    if (!VisitEntry(fd, listDir, e->d_name, e->d_type, matches, prefix, filters, onEntry, add, entry))
      break;
  }
}

std::vector<std::string> ListSubFolders(const std::string& folder, const std::string& subFolder,
                                        ListingCache* cache) {
  std::vector<std::string> found;
  const std::string dirPath = JoinFolder(Trim(folder), subFolder);
  // `name` is followed by a NUL (it is passed on to fstatat).
  auto visit = [&](int dirFd, std::string_view name, unsigned char type) {
    if (name == "." || name == "..") return;
    bool isDir = type == DT_DIR;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      const int at = dirFd >= 0 ? fstatat(dirFd, name.data(), &st, AT_SYMLINK_NOFOLLOW)
                                : fstatat(AT_FDCWD, (dirPath + std::string(name)).c_str(), &st,
                                          AT_SYMLINK_NOFOLLOW);
      isDir = at == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir) found.push_back(subFolder.empty() ? std::string(name) : subFolder + "/" + std::string(name));
  };
  if (cache) {
    if (const ListingCache::Listing* listing = cache->Entries(dirPath))
      for (size_t i = 0; i < listing->size(); ++i) visit(-1, listing->name(i), listing->type(i));
    return found;
  }
  std::unique_ptr<DIR, DirCloser> dir(opendir(dirPath.c_str()));
  if (!dir) return found;
  const int fd = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) visit(fd, entry->d_name, entry->d_type);
  return found;
}

std::string AddPatterns(const std::string& field, const std::string& patterns) {
  auto lower = [](std::string text) {
    for (char& c : text) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
  };
  std::vector<std::string> present;
  for (const std::string& pattern : SplitPatterns(field)) present.push_back(lower(pattern));
  std::string result = field;
  for (const std::string& pattern : SplitPatterns(patterns)) {
    if (pattern.empty() || std::find(present.begin(), present.end(), lower(pattern)) != present.end()) continue;
    if (!result.empty() && result.back() != ';') result += ';';
    result += pattern;
    present.push_back(lower(pattern));
  }
  return result;
}

FileListSearch SearchFileList(const std::string& folders, const std::string& types,
                              bool subFolders, const SearchFilters& filters) {
  FileListSearch search;
  const std::string patternText = Trim(types);
  if (patternText.empty()) {
    search.problem = "File type can not be empty, please set up and try again!";
    return search;
  }
  const auto folderList = SplitFolderList(Trim(folders), ";");
  if (!folderList || folderList->empty()) {
    search.problem = "Search directory can not be empty, please set up and try again!";
    return search;
  }
  const std::vector<std::string> patterns = SplitPatterns(patternText);
  // With several patterns every folder is read once and matched against each of them.
  std::unique_ptr<ListingCache> cache;
  if (patterns.size() > 1) cache = std::make_unique<ListingCache>();
  const auto always = [] { return true; };
  const auto add = [&](const std::string& found) { search.entries.push_back(found); };
  for (const std::string& pattern : patterns) {
    if (pattern.empty()) continue;
    for (const std::string& folder : *folderList) {
      std::function<void(const std::string&)> searchTree = [&](const std::string& subFolder) {
        SearchFolder(folder, subFolder, pattern, filters, always, add, cache.get());
        if (!subFolders) return;
        for (const std::string& child : ListSubFolders(folder, subFolder, cache.get())) {
          searchTree(child);
        }
      };
      searchTree(std::string());
    }
  }
  return search;
}

}  // namespace tessaly
