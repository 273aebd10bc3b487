#include "files/search.h"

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
size_t NextCharacter(const std::string& text, size_t at) {
  ++at;
  while (at < text.size() && ContinuationByte(text[at])) ++at;
  return at;
}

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

std::string JoinFolder(const std::string& folder, const std::string& subFolder) {
  return subFolder.empty() ? folder + "/" : folder + "/" + subFolder + "/";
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

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  // The common "*.ext" form: one leading star and a literal tail compare from the end.
  if (!pattern.empty() && pattern[0] == '*' && pattern.find_first_of("*?", 1) == std::string::npos) {
    const size_t tail = pattern.size() - 1;
    if (name.size() < tail) return false;
    for (size_t i = 0; i < tail; ++i)
      if (LowerAscii(pattern[1 + i]) != LowerAscii(name[name.size() - tail + i])) return false;
    return true;
  }
  // Greedy match with one remembered star: linear for the common patterns, never exponential.
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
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
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = starN = NextCharacter(name, starN);
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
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

const std::vector<ListingCache::Entry>* ListingCache::Entries(const std::string& dirPath) {
  auto [it, inserted] = listings_.try_emplace(dirPath);
  Listing& listing = it->second;
  if (inserted) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(dirPath.c_str()));
    listing.opened = bool(dir);
    if (dir) {
      while (const dirent* entry = readdir(dir.get()))
        listing.entries.push_back({entry->d_name, entry->d_type});
    }
  }
  return listing.opened ? &listing.entries : nullptr;
}

namespace {

// One entry of the listing: the wildcard, the per-entry callback, the kind and the filters.
// Returns false when the listing is to end.
// `entry` is scratch space for the entry text, kept from one entry to the next.
bool VisitEntry(int dirFd, const std::string& listDir, const char* name, unsigned char type,
                const std::string& namePattern, const std::string& prefix,
                const SearchFilters& filters, const std::function<bool()>& onEntry,
                const std::function<void(const std::string&)>& add, std::string& entry) {
  if (!WildcardMatch(namePattern, name)) return true;
  if (!onEntry()) return false;
  if (type == DT_DIR) return true;
  const bool needFacts = filters.bySize || filters.byDate;
  if (needFacts || type != DT_REG) {
    EntryFacts facts;
    const bool known = dirFd >= 0 ? ReadFacts(dirFd, name, facts)
                                  : ReadFacts(AT_FDCWD, (listDir + name).c_str(), facts);
    if (!known || !facts.regular) return true;
    if (needFacts && !PassesFilters(facts, filters)) return true;
  }
  entry.assign(prefix);
  entry += name;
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

  std::string entry;
  if (cache) {
    const auto* entries = cache->Entries(listDir);
    if (!entries) return;
    for (const ListingCache::Entry& e : *entries) {
      if (!VisitEntry(-1, listDir, e.name.c_str(), e.type, namePattern, prefix, filters, onEntry, add,
                      entry))
        break;
    }
    return;
  }
  std::unique_ptr<DIR, DirCloser> dir(opendir(listDir.c_str()));
  if (!dir) return;
  const int fd = dirfd(dir.get());
  while (const dirent* e = readdir(dir.get())) {
    if (!VisitEntry(fd, listDir, e->d_name, e->d_type, namePattern, prefix, filters, onEntry, add,
                    entry))
      break;
  }
}

std::vector<std::string> ListSubFolders(const std::string& folder, const std::string& subFolder,
                                        ListingCache* cache) {
  std::vector<std::string> found;
  const std::string dirPath = JoinFolder(Trim(folder), subFolder);
  auto visit = [&](int dirFd, const std::string& name, unsigned char type) {
    if (name == "." || name == "..") return;
    bool isDir = type == DT_DIR;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      const int at = dirFd >= 0 ? fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                                : fstatat(AT_FDCWD, (dirPath + name).c_str(), &st, AT_SYMLINK_NOFOLLOW);
      isDir = at == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir) found.push_back(subFolder.empty() ? name : subFolder + "/" + name);
  };
  if (cache) {
    if (const auto* entries = cache->Entries(dirPath))
      for (const ListingCache::Entry& e : *entries) visit(-1, e.name, e.type);
    return found;
  }
  std::unique_ptr<DIR, DirCloser> dir(opendir(dirPath.c_str()));
  if (!dir) return found;
  const int fd = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) visit(fd, entry->d_name, entry->d_type);
  return found;
}

}  // namespace tessaly
