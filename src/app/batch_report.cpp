#include "app/batch_report.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <mutex>
#include <thread>
#include <functional>
#include <unordered_map>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>

#include "imaging/photo_data.h"
#include "operations/same_run_outputs.h"
#include "platform/entry_warnings.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/utf8.h"
#include "app/batch_shard.h"
#include "app/output_checks.h"

namespace tessaly {

namespace {

// Indexed by the number of a ReportStatus, so the order must follow the enumerators; the loop in
// ParseReportLine also counts on three names.
constexpr const char* kStatusNames[] = {"written", "skipped", "failed"};

// The bytes JSON writes as a backslash and a letter: {letter, byte}.
constexpr std::pair<char, char> kEscapes[] = {{'"', '"'},  {'\\', '\\'}, {'b', '\b'}, {'f', '\f'},
                                              {'n', '\n'}, {'r', '\r'},   {'t', '\t'}};

// The result points at a single char inside kEscapes, not at a terminated string, so callers may
// only dereference it.
const char* EscapeLetter(char byte) {
  for (const auto& escape : kEscapes) {
    if (escape.second == byte) return &escape.first;
  }
  return nullptr;
}

const char* EscapedByte(char letter) {
  for (const auto& escape : kEscapes) {
    if (escape.first == letter) return &escape.second;
  }
  return nullptr;
}

void AppendHex4(std::string& out, unsigned value) {
  static const char kDigits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}


// A reader of the JSON objects the log holds: strings, numbers, true, false and null as values.
class LineReader {
 public:
  // The text is viewed, not copied, and must outlive the reader. A failed read may already have
  // moved i_, so the caller has to give up on the line.
  explicit LineReader(std::string_view text) : s_(text) {}

  bool atEnd() {
    skipBlanks();
    return i_ == s_.size();
  }
  bool take(char c) {
    skipBlanks();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool peek(char c) {
    skipBlanks();
    return i_ < s_.size() && s_[i_] == c;
  }

  bool readString(std::string& out) {
    out.clear();
    if (!take('"')) return false;
    while (i_ < s_.size()) {
      // Plain bytes are taken as one run (a log of a million lines is mostly plain names).
      size_t plain = i_;
      while (plain < s_.size() && s_[plain] != '"' && s_[plain] != '\\' &&
             static_cast<unsigned char>(s_[plain]) >= 0x20) {
        ++plain;
      }
      out.append(s_.data() + i_, plain - i_);
      i_ = plain;
      if (i_ == s_.size()) return false;
      const unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      if (e == 'u') {
        if (!readEscapedCode(out)) return false;
      } else if (e == '/') {
        out += '/';
      } else if (const char* byte = EscapedByte(e)) {
        out += *byte;
      } else {
        return false;
      }
    }
    return false;
  }

  // A non-negative whole number; false for any other value.
  bool readCount(uint64_t& value) {
    skipBlanks();
    const size_t start = i_;
    value = 0;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      const uint64_t digit = uint64_t(s_[i_++] - '0');
      // Tested before multiplying, so value never wraps. With 1844674407370955161 read so far, a
      // next digit 5 gives UINT64_MAX and passes, while 6 is refused.
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
    }
    // At least one digit is needed and the number must end here: 12 passes, 12.5 stops at the
    // point and is refused.
    return i_ > start && !numberGoesOn();
  }

  bool readBool(bool& value) {
    skipBlanks();
    // Near the end substr gives a shorter view that cannot match. What follows the word is checked
    // by ParseReportLine, which accepts only a comma or the closing brace.
    if (s_.substr(i_, 4) == "true") {
      i_ += 4;
      value = true;
      return true;
    }
    if (s_.substr(i_, 5) == "false") {
      i_ += 5;
      value = false;
      return true;
    }
    return false;
  }

  // Passes over one value of a key this reader does not use.
  // An array of strings.
  bool readStrings(std::vector<std::string>& out) {
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      std::string text;
      if (!readString(text)) return false;
      out.push_back(std::move(text));
    } while (take(','));
    return take(']');
  }

  // Passes over one value of a key this reader does not use.
  bool skipValue() {
    skipBlanks();
    if (peek('"')) {
      std::string ignored;
      return readString(ignored);
    }
    for (std::string_view word : {"true", "false", "null"}) {
      if (s_.substr(i_, word.size()) == word) {
        i_ += word.size();
        return true;
      }
    }
    // Number characters are passed over without checking their form. An object or array yields an
    // empty run, so a line holding one is refused.
    const size_t start = i_;
    while (numberGoesOn()) ++i_;
    return i_ > start;
  }

 private:
  void skipBlanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
  }
  bool numberGoesOn() const {
    // strchr also finds the terminator of its own string, so without the last test a zero byte
    // would count as part of a number.
    return i_ < s_.size() && std::strchr("0123456789+-.eE", s_[i_]) != nullptr && s_[i_] != '\0';
  }
  bool readHex4(uint32_t& value) {
    if (s_.size() - i_ < 4) return false;
    value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      value = value * 16 + uint32_t(digit);
    }
    return true;
  }
  // After "\u": a character, a surrogate pair, or \udc80 ... \udcff for a byte that is not UTF-8.
  bool readEscapedCode(std::string& out) {
    uint32_t code = 0;
    if (!readHex4(code)) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      uint32_t low = 0;
      if (s_.substr(i_, 2) != "\\u") return false;
      i_ += 2;
      if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      AppendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
      return true;
    }
    if (code >= 0xDC00 && code <= 0xDFFF) {
      if (code < 0xDC80 || code > 0xDCFF) return false;
      out += char(code - 0xDC00);
      return true;
    }
    AppendUtf8(out, code);
    return true;
  }

  std::string_view s_;
  // Never passes s_.size(); the substr calls and the subtraction in readHex4 depend on that.
  size_t i_ = 0;
};

// Examples: a.jpg gives ".", /a.jpg gives "/", and out//a.jpg gives "out".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  return end == 0 ? "/" : path.substr(0, end);
}

// The size of the regular file at `path`, or nothing.
std::optional<uint64_t> RegularFileSize(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file reports the size of its target.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return uint64_t(info.st_size);
}

}  // namespace

const char* ReportStatusName(ReportStatus status) { return kStatusNames[int(status)]; }

std::string JsonString(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  for (size_t i = 0; i < bytes.size();) {
    char32_t code = 0;
    const size_t length = Utf8Sequence(bytes, i, code);
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (length == 0) {
      AppendHex4(out, 0xDC00 + c);
      ++i;
      continue;
    }
    if (length == 1) {
      if (const char* letter = EscapeLetter(char(c))) {
        out += '\\';
        out += *letter;
      } else if (c < 0x20 || c == 0x7F) {
        AppendHex4(out, c);
      } else {
        out += char(c);
      }
    } else {
      out.append(bytes.substr(i, length));
    }
    i += length;
  }
  out += '"';
  return out;
}

std::string FormatRecipeLine(const std::string& recipe, const std::vector<std::string>& steps) {
  std::string line = std::string(kRecipeLineStart) + JsonString(recipe) + ",\"steps\":[";
  for (size_t i = 0; i < steps.size(); ++i) line += (i ? "," : "") + JsonString(steps[i]);
  return line + "]}\n";
}

bool ReportWriter::WriteRecipe(const std::string& recipe, const std::vector<std::string>& steps) {
  return Append(FormatRecipeLine(recipe, steps));
}

std::string FormatReportLine(const ReportRecord& record) {
  std::string line = "{\"source\":" + JsonString(record.source) +
                     ",\"output\":" + JsonString(record.output) + ",\"status\":\"" +
                     ReportStatusName(record.status) + "\",\"error\":" + JsonString(record.error) +
                     ",\"bytes_in\":" + std::to_string(record.bytesIn) +
                     ",\"bytes_out\":" + std::to_string(record.bytesOut) +
                     ",\"ms\":" + std::to_string(record.milliseconds);
  if (record.resumed) line += ",\"resumed\":true";
  if (!record.warnings.empty()) {
    line += ",\"warnings\":[";
    for (size_t i = 0; i < record.warnings.size(); ++i) {
      line += (i ? "," : "") + JsonString(record.warnings[i]);
    }
    line += "]";
  }
  line += "}\n";
  return line;
}

std::optional<ReportRecord> ParseReportLine(std::string_view line) {
  LineReader in(line);
  ReportRecord record;
  bool hasSource = false, hasStatus = false;
  if (!in.take('{')) return std::nullopt;
  if (!in.take('}')) {
    do {
      std::string key, text;
      if (!in.readString(key) || !in.take(':')) return std::nullopt;
      bool ok = true;
      if (key == "source") {
        ok = hasSource = in.readString(record.source);
      } else if (key == "output") {
        ok = in.readString(record.output);
      } else if (key == "error") {
        ok = in.readString(record.error);
      } else if (key == "status") {
        ok = in.readString(text);
        hasStatus = false;
        for (int s = 0; s < 3 && ok; ++s) {
          if (text == kStatusNames[s]) {
            record.status = ReportStatus(s);
            hasStatus = true;
          }
        }
      } else if (key == "bytes_in") {
        ok = in.readCount(record.bytesIn);
      } else if (key == "bytes_out") {
        ok = in.readCount(record.bytesOut);
      } else if (key == "ms") {
        ok = in.readCount(record.milliseconds);
      } else if (key == "resumed") {
        ok = in.readBool(record.resumed);
      } else if (key == "warnings") {
        ok = in.readStrings(record.warnings);
      } else {
        ok = in.skipValue();
      }
      if (!ok) return std::nullopt;
    } while (in.take(','));
    if (!in.take('}')) return std::nullopt;
  }
  if (!in.atEnd() || !hasSource || !hasStatus) return std::nullopt;
  return record;
}

ReportWriter::ReportWriter(const std::string& path) : path_(path) {
  if (path == "-") {
    // The log on standard output, for a pipe into another program; a copy, so that closing the
    // log leaves standard output open.
    path_ = "standard output";
    fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) throw FileError("Cannot open the report \"" + path_ + "\". " + std::strerror(errno));
    return;
  }
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  struct stat info {};
  const int error = fd_ < 0 ? errno : ::fstat(fd_, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
  if (error != 0) {
    if (fd_ >= 0) ::close(fd_);
    throw FileError("Cannot open the report \"" + path + "\". " + std::strerror(error));
  }
  char last = '\n';
  if (S_ISREG(info.st_mode) && info.st_size > 0 && ::pread(fd_, &last, 1, info.st_size - 1) == 1 &&
      last != '\n') {
    Append("\n");
  }
}

ReportWriter::~ReportWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool ReportWriter::Write(const ReportRecord& record) { return Append(FormatReportLine(record)); }

// The lock covers the whole loop, so a line written in several pieces is not mixed with another
// thread's. The first failure is permanent: later calls return false at once and nothing is added
// after a cut line.
bool ReportWriter::Append(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!error_.empty()) return false;
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk.
      error_ = "Cannot write the report \"" + path_ + "\". " + std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    done += size_t(n);
  }
  return true;
}

std::string ReportWriter::error() const {
  // Returns a copy made under the lock, since a worker may be setting the message meanwhile.
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

ReportContents ReadReportFile(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  ReportContents contents;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
      if (std::optional<ReportRecord> record = ParseReportLine(line)) {
        contents.records.push_back(std::move(*record));
      } else if (!ParseJobLine(line) && line.rfind(kRecipeLineStart, 0) != 0) {  // the run's own lines
        ++contents.unreadableLines;
      }
    }
    start = end + 1;
  }
  return contents;
}

// A source's last record, in 32 bytes: hashes of the source (two, independent, so two sources
// never pass for one), the output as a shared folder and a name in one text, and what a look at
// the output found.
struct ResumeFilter::Entry {
  static constexpr uint32_t kFolders = 1u << 20;  // a record of a later folder is not resumed
  static constexpr uint32_t kNameLength = 511;    // a longer name is not resumed (NAME_MAX is 255)
  uint64_t key = 0;       // StableKeyHash of the source
  uint64_t bytesOut = 0;
  uint32_t sequence = 0;  // the order read: the last record of a source counts
  uint32_t check = 0;     // a second hash of the source
  uint32_t nameOffset = 0;
  uint32_t folder : 20 = 0;  // index into folders
  uint32_t nameLength : 9 = 0;
  uint32_t wrote : 1 = 0;
  uint32_t left : 2 = 0;  // a Left when the output was looked at, else kNotLooked
  static constexpr uint32_t kNotLooked = 3;
};

struct ResumeFilter::Store {
  using Entry = ResumeFilter::Entry;
  static_assert(sizeof(Entry) == 32);
  std::vector<Entry> entries;
  bool sealed = true;
  std::vector<std::string> folders;  // an output's text up to and with its last '/'
  std::unordered_map<std::string, uint32_t> folderIds;
  uint32_t lastFolder = 0;
  std::string names;  // the outputs' file names, one after another
  std::vector<std::pair<std::string, std::string>> jobs;  // log → its last job fingerprint
  // Whether each folder is the output folder asked about last (-1 not asked yet).
  const uint64_t serial = NextSerial();  // tells this store from any other, for InOutputFolder
  static uint64_t NextSerial() {
    static std::atomic<uint64_t> count{0};
    return ++count;
  }
  mutable std::mutex foldersMutex;
  mutable std::string askedFolder;
  mutable std::vector<int8_t> isAskedFolder;
};

namespace {

uint32_t CheckHash(const std::string& source) {
  const uint64_t h = std::hash<std::string>{}(source);
  return uint32_t(h ^ (h >> 32));
}

}  // namespace

ResumeFilter::ResumeFilter() : store_(std::make_unique<Store>()) {}
ResumeFilter::~ResumeFilter() = default;
ResumeFilter::ResumeFilter(ResumeFilter&&) noexcept = default;
ResumeFilter& ResumeFilter::operator=(ResumeFilter&&) noexcept = default;

bool ResumeFilter::empty() const { return store_->entries.empty(); }

const std::vector<std::pair<std::string, std::string>>& ResumeFilter::jobs() const { return store_->jobs; }

std::string FormatJobLine(const std::string& fingerprint, const std::string& tab, uint64_t shards) {
  return "{\"job\":" + JsonString(fingerprint) + ",\"tab\":" + JsonString(tab) +
         ",\"shards\":" + std::to_string(shards) + "}\n";
}

std::optional<std::string> ParseJobLine(std::string_view line) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line.substr(start, 7) != "{\"job\":") return std::nullopt;
  LineReader in(line.substr(start + 7));
  std::string fingerprint;
  if (!in.readString(fingerprint)) return std::nullopt;
  return fingerprint;
}

bool ResumeFilter::InOutputFolder(uint32_t folder, const std::string& outputFolder) const {
  const Store& s = *store_;
  // The last answer of this thread: most records share a folder, and the threads that look at a
  // million entries do not queue for the lock each time.
  thread_local struct {
    uint64_t store = 0;
    uint32_t folder = 0;
    std::string outputFolder;
    bool same = false;
  } last;
  if (last.store == s.serial && last.folder == folder && last.outputFolder == outputFolder) return last.same;
  std::lock_guard<std::mutex> lock(s.foldersMutex);
  if (s.askedFolder != outputFolder || s.isAskedFolder.size() != s.folders.size()) {
    s.askedFolder = outputFolder;
    s.isAskedFolder.assign(s.folders.size(), -1);
  }
  int8_t& same = s.isAskedFolder[folder];
  if (same < 0) {
    std::error_code error;
    same = std::filesystem::equivalent(FolderOf(s.folders[folder] + "x"), outputFolder, error) && !error;
  }
  last.store = s.serial;
  last.folder = folder;
  last.outputFolder = outputFolder;
  last.same = same != 0;
  return same != 0;
}

void ResumeFilter::AddOne(const ReportRecord& record) {
  Store& s = *store_;
  Store::Entry entry;
  entry.key = StableKeyHash(record.source);
  entry.check = CheckHash(record.source);
  entry.sequence = uint32_t(s.entries.size());
  entry.left = Entry::kNotLooked;
  bool wrote = (record.status == ReportStatus::kWritten ||
                (record.status == ReportStatus::kSkipped && record.resumed)) &&
               !record.output.empty();
  const size_t slash = record.output.rfind('/');
  const size_t folderLength = slash == std::string::npos ? 0 : slash + 1;
  // A name too long for the record, names past 4 GB or folders past kFolders are not resumed
  // (handled again).
  wrote = wrote && record.output.size() - folderLength <= Entry::kNameLength &&
          s.names.size() < UINT32_MAX - Entry::kNameLength;
  if (wrote) {
    const std::string_view folder(record.output.data(), folderLength);
    if (s.folders.empty() || s.folders[s.lastFolder] != folder) {  // most lines share the last one
      const auto [it, added] = s.folderIds.try_emplace(std::string(folder), uint32_t(s.folders.size()));
      if (added) s.folders.emplace_back(folder);
      s.lastFolder = it->second;
    }
    wrote = s.lastFolder < Entry::kFolders;
  }
  entry.wrote = wrote;
  if (wrote) {
    entry.folder = s.lastFolder;
    entry.nameOffset = uint32_t(s.names.size());
    entry.nameLength = uint16_t(record.output.size() - folderLength);
    s.names.append(record.output, folderLength, std::string::npos);
    entry.bytesOut = record.bytesOut;
  }
  s.entries.push_back(entry);
  s.sealed = false;
}

// Sorted by source, the last record of each kept.
void ResumeFilter::Seal() {
  Store& s = *store_;
  if (s.sealed) return;
  std::sort(s.entries.begin(), s.entries.end(), [](const Store::Entry& a, const Store::Entry& b) {
    return a.key != b.key ? a.key < b.key : a.check != b.check ? a.check < b.check : a.sequence > b.sequence;
  });
  s.entries.erase(std::unique(s.entries.begin(), s.entries.end(),
                              [](const Store::Entry& a, const Store::Entry& b) {
                                return a.key == b.key && a.check == b.check;
                              }),
                  s.entries.end());
  s.isAskedFolder.clear();
  s.sealed = true;
}

void ResumeFilter::Add(const std::vector<ReportRecord>& records) {
  for (const ReportRecord& record : records) AddOne(record);
  Seal();
}

const ResumeFilter::Entry* ResumeFilter::Find(const std::string& source) const {
  const Store& s = *store_;
  Entry wanted;
  wanted.key = StableKeyHash(source);
  wanted.check = CheckHash(source);
  const auto before = [](const Entry& a, const Entry& b) {
    return a.key != b.key ? a.key < b.key : a.check < b.check;
  };
  // The keys are hashes, spread evenly: the place of a key is about key / 2^64 of the way, so the
  // search starts there and widens (a few reads of memory instead of twenty).
  const size_t n = s.entries.size();
  size_t low = n == 0 ? 0 : std::min(n - 1, size_t((unsigned __int128)wanted.key * n >> 64));
  size_t high = low;
  for (size_t step = 64; low > 0 && !before(s.entries[low], wanted); step *= 2) low = low > step ? low - step : 0;
  for (size_t step = 64; high < n && before(s.entries[high], wanted); step *= 2) high = std::min(n, high + step);
  const auto found = std::lower_bound(s.entries.begin() + low, s.entries.begin() + high, wanted, before);
  if (found == s.entries.end() || found->key != wanted.key || found->check != wanted.check || !found->wrote) {
    return nullptr;
  }
  return &*found;
}

ResumeFilter::Left ResumeFilter::OutputLeft(const std::string& source, const std::string& outputFolder) const {
  const Entry* found = Find(source);
  if (!found || !InOutputFolder(found->folder, outputFolder)) return Left::kNothing;
  if (found->left != Entry::kNotLooked) return Left(found->left);
  return OutputAsWritten(*Written(source, outputFolder)) ? Left::kAsWritten : Left::kChanged;
}

std::optional<ReportRecord> ResumeFilter::Written(const std::string& source,
                                                  const std::string& outputFolder) const {
  const Store& s = *store_;
  const Entry* found = Find(source);
  if (!found) return std::nullopt;
  // A log from a run into another folder says nothing about this one.
  const std::string& folder = s.folders[found->folder];
  if (!InOutputFolder(found->folder, outputFolder)) return std::nullopt;
  ReportRecord record;
  record.source = source;
  record.output = folder + s.names.substr(found->nameOffset, found->nameLength);
  record.status = ReportStatus::kWritten;
  record.bytesOut = found->bytesOut;
  return record;
}

bool OutputAsWritten(const ReportRecord& record) {
  // A missing file gives an empty optional, which equals no number, not even a bytesOut of 0.
  return RegularFileSize(record.output) == record.bytesOut;
}

namespace {

// Calls `use` for every block of the file at `path`. Throws FileError as OpenRegularFile does, or
// naming the read error.
void ForEachBlock(const std::string& path, const std::function<void(std::string_view)>& use) {
  const OpenedFile file = OpenRegularFile(path);
  std::vector<char> block(size_t(1) << 20);
  for (;;) {
    const ssize_t n = ::read(file.fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(file.fd);
      throw FileError("Cannot read file \"" + path + "\". " + std::strerror(error));
    }
    if (n == 0) break;
    use(std::string_view(block.data(), size_t(n)));
  }
  ::close(file.fd);
}

// Calls `line` for every line of the file at `path` (without its line break), reading it in
// blocks. Throws FileError as ForEachBlock does.
void ForEachLine(const std::string& path, const std::function<void(std::string_view)>& line) {
  std::string pending;
  ForEachBlock(path, [&](std::string_view data) {
    for (size_t end; (end = data.find('\n')) != std::string_view::npos; data.remove_prefix(end + 1)) {
      if (pending.empty()) {
        line(data.substr(0, end));
      } else {
        pending.append(data.substr(0, end));
        line(pending);
        pending.clear();
      }
    }
    pending.append(data);
  });
  if (!pending.empty()) line(pending);
}

}  // namespace

ResumeFilter ResumeFilter::FromLogs(const std::vector<std::string>& paths,
                                   std::vector<std::string>& notes, const Looks* looks) {
  ResumeFilter filter;
  Store& s = *filter.store_;
  // Twelve helpers: more only wait on each other in the kernel's look-up of one folder (measured
  // with a cold cache: 8 to 15 helpers take about the same time, 16 or more longer).
  std::optional<OutputChecks> checks;
  if (looks && !paths.empty()) checks.emplace(std::min<size_t>(12, std::max(1u, std::thread::hardware_concurrency())));
  for (const std::string& path : paths) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
      notes.push_back("the report '" + path + "' does not exist yet; nothing is resumed from it");
      continue;
    }
    size_t unreadable = 0;
    std::string job;
    // Room for every line at once, not grown twice over: the lines are counted first.
    size_t lines = 0;
    ForEachBlock(path, [&](std::string_view block) {
      lines += size_t(std::count(block.begin(), block.end(), '\n')) + 1;
    });
    filter.store_->entries.reserve(filter.store_->entries.size() + lines);
    filter.store_->names.reserve(filter.store_->names.size() + lines * 24);
    ForEachLine(path, [&](std::string_view line) {
      if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
      if (std::optional<ReportRecord> record = ParseReportLine(line)) {
        filter.AddOne(*record);
        const Entry& added = s.entries.back();
        if (checks && added.wrote && added.sequence < OutputChecks::kAsWritten &&
            filter.InOutputFolder(added.folder, looks->outputFolder) && looks->wanted(record->source)) {
          checks->Check(added.sequence, std::move(record->output), record->bytesOut);
        }
      } else if (std::optional<std::string> fingerprint = ParseJobLine(line)) {
        job = std::move(*fingerprint);
      } else if (line.rfind(kRecipeLineStart, 0) != 0) {  // a recipe's run names its steps
        ++unreadable;
      }
    });
    filter.store_->jobs.emplace_back(path, job);
    if (unreadable > 0) {
      notes.push_back("the report '" + path + "' has " + std::to_string(unreadable) +
                      " unreadable line(s); their files are handled again");
    }
  }
  if (checks) {
    // Before the entries are sorted, an entry's sequence is its place.
    for (const uint32_t answer : checks->Finish()) {
      s.entries[answer & ~OutputChecks::kAsWritten].left =
          uint32_t(answer & OutputChecks::kAsWritten ? Left::kAsWritten : Left::kChanged);
    }
    checks.reset();
    ::malloc_trim(0);  // the paths the looks held are given back, not kept for the run
  }
  filter.Seal();
  return filter;
}

namespace {

using Left = ResumeFilter::Left;

// The entries of a share as places in the list; the share of an unsplit run is the whole list,
// which is not written out place by place.
class SharePlaces {
 public:
  SharePlaces(const NameList& entries, const ShardSpec& shard,
              const std::function<std::string(const std::string&)>& groupKeyOf)
      : whole_(shard.count == 1),
        places_(whole_ ? std::vector<size_t>() : EntriesOfShard(entries, shard, groupKeyOf)),
        size_(whole_ ? entries.size() : places_.size()) {}
  size_t operator[](size_t k) const { return whole_ ? k : places_[k]; }
  size_t size() const { return size_; }

 private:
  bool whole_;
  std::vector<size_t> places_;
  size_t size_;
};

// A position in a share and the hash of its group's key, in 12 bytes.
#pragma pack(push, 4)
struct GroupPlace {
  uint64_t hash;
  uint32_t k;
  bool operator<(const GroupPlace& other) const {
    return hash != other.hash ? hash < other.hash : k < other.k;
  }
};
#pragma pack(pop)

// For each of `indexes`, what an earlier run left: what the look made while reading the logs
// found, else one metadata call for each written record; and the hash of its group's key. Made on
// several threads (on a large folder each call waits for the file system).
std::vector<Left> WhatIsLeft(const NameList& entries, const SharePlaces& indexes,
                             const ResumeFilter& resume, const std::string& outputFolder,
                             const std::function<std::string(const std::string&)>& groupKeyOf,
                             std::vector<GroupPlace>& byGroup) {
  std::vector<Left> left(indexes.size(), Left::kNothing);
  byGroup.resize(indexes.size());
  const auto look = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
      const std::string entry(entries[indexes[k]]);
      left[k] = resume.OutputLeft(entry, outputFolder);
      byGroup[k] = {StableKeyHash(groupKeyOf(entry)), uint32_t(k)};
    }
  };
  const size_t threads = indexes.size() < 4096 ? 1 : std::min<size_t>(16, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  const size_t chunk = (indexes.size() + threads - 1) / threads;
  for (size_t t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(look, std::min(indexes.size(), t * chunk), std::min(indexes.size(), (t + 1) * chunk));
    } catch (const std::system_error&) {
      look(std::min(indexes.size(), t * chunk), std::min(indexes.size(), (t + 1) * chunk));
    }
  }
  look(0, std::min(indexes.size(), chunk));
  for (std::thread& worker : workers) worker.join();
  return left;
}

// How many of a group's first entries (positions into `left`, in list order) need not be handled
// again: the longest run of them that all have written records, where each file written is as the
// last of them to write it left it.
size_t DonePrefix(const NameList& entries, const SharePlaces& mine,
                  const std::vector<Left>& left, const size_t* group, size_t size,
                  const ResumeFilter& resume, const std::string& outputFolder) {
  if (size == 1) return left[group[0]] == Left::kAsWritten ? 1 : 0;  // the usual group
  std::map<std::string, bool> lastWriterMatches;
  size_t mismatches = 0, done = 0;
  for (size_t k = 0; k < size; ++k) {
    if (left[group[k]] == Left::kNothing) break;
    const bool matches = left[group[k]] == Left::kAsWritten;
    const auto [it, added] = lastWriterMatches.emplace(resume.Written(std::string(entries[mine[group[k]]]), outputFolder)->output, matches);
    if (!added) mismatches -= it->second ? 0 : 1;
    it->second = matches;
    mismatches += matches ? 0 : 1;
    if (mismatches == 0) done = k + 1;
  }
  return done;
}

}  // namespace

std::optional<ResumeFilter::Looks> LooksOfShare(const std::string& outputFolder, const ShardSpec& shard,
                                                bool planned, NameClash policy) {
  if (shard.count == 1) return ResumeFilter::Looks{outputFolder, [](const std::string&) { return true; }};
  if (planned) return std::nullopt;
  return ResumeFilter::Looks{outputFolder, [shard, policy](const std::string& source) {
    return ShardOfKey(OutputGroupKeyUnder(policy, source), shard.count) == shard.index;
  }};
}

RunShare ShareOfRun(const NameList& entries, const ShardSpec& shard,
                    const ResumeFilter& resume, const std::string& outputFolder,
                    const std::function<std::string(const std::string&)>& groupKeyOf,
                    bool keepRecords) {
  RunShare share;
  const SharePlaces mine(entries, shard, groupKeyOf);
  share.shareSize = mine.size();
  if (resume.empty()) {
    for (size_t k = 0; k < mine.size(); ++k) share.handle.emplace_back(entries[mine[k]]);
    return share;
  }
  // Each group's entries in list order (positions in `mine`), found by sorting on the hash of the
  // group's key (two keys of one hash only join two groups, which resumes less, never more).
  std::vector<GroupPlace> byGroup;  // a share has fewer than 2^32 entries
  const std::vector<Left> left = WhatIsLeft(entries, mine, resume, outputFolder, groupKeyOf, byGroup);
  std::sort(byGroup.begin(), byGroup.end());
  std::vector<bool> done(mine.size(), false);
  std::vector<size_t> group;
  for (size_t start = 0; start < byGroup.size();) {
    size_t end = start;
    group.clear();
    while (end < byGroup.size() && byGroup[end].hash == byGroup[start].hash) group.push_back(byGroup[end++].k);
    const size_t count = DonePrefix(entries, mine, left, group.data(), group.size(), resume, outputFolder);
    for (size_t k = 0; k < count; ++k) done[group[k]] = true;
    start = end;
  }
  for (size_t k = 0; k < mine.size(); ++k) {
    if (!done[k]) {
      share.handle.emplace_back(entries[mine[k]]);
      continue;
    }
    ++share.resumedCount;
    if (!keepRecords) continue;
    ReportRecord record = *resume.Written(std::string(entries[mine[k]]), outputFolder);
    record.status = ReportStatus::kSkipped;
    record.resumed = true;
    share.resumed.push_back(std::move(record));
  }
  return share;
}

bool KeptByNamePolicy(const EntryResult& result) {
  return result.status == EntryStatus::kHandled && result.output.empty() && !result.keptOutput.empty();
}

uint64_t SourceFileSize(const std::string& path) { return RegularFileSize(path).value_or(0); }

std::optional<ReportRecord> RecordOfEntry(const std::string& source, const EntryResult& result,
                                          uint64_t bytesIn, const std::string& replacedSource) {
  if (result.status == EntryStatus::kNotStarted) return std::nullopt;
  ReportRecord record;
  record.source = source;
  record.bytesIn = bytesIn;
  record.milliseconds = result.milliseconds;
  record.output = result.output;
  if (!result.output.empty()) record.bytesOut = RegularFileSize(result.output).value_or(0);
  switch (result.status) {
    case EntryStatus::kFailed:
      record.status = ReportStatus::kFailed;
      record.error = result.error;
      break;
    case EntryStatus::kSkipped:
    case EntryStatus::kNotAPicture:
      record.status = ReportStatus::kSkipped;
      record.error = result.error;
      break;
    default:
      record.status = result.output.empty() ? ReportStatus::kSkipped : ReportStatus::kWritten;
      if (!result.output.empty()) break;
      record.error = result.keptOutput.empty()
                         ? std::string("not written: nothing came out of the operation for this picture")
                         : "not written: the output \"" + result.keptOutput + "\" exists and is kept";
  }
  record.warnings = result.warnings;
  if (result.replacedOutputOf && !result.output.empty()) {
    record.warnings.push_back(ReplacedInRunWarning(result.output, replacedSource));
  }
  return record;
}

}  // namespace tessaly
