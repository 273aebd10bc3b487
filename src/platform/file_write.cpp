#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/errors.h"

namespace tessaly {

namespace {

// Blocks of this size are written one after the other, so a fault can strike half-way.
constexpr size_t kWriteBlock = size_t(1) << 16;

std::mutex faultMutex;
std::function<bool(size_t)> writeFault;

bool FaultStrikes(size_t bytesWritten) {
  std::lock_guard<std::mutex> lock(faultMutex);
  return writeFault && writeFault(bytesWritten);
}

[[noreturn]] void ThrowCreateError(const std::string& path, int error) {
  throw FileError("Cannot create file \"" + path + "\". " + std::strerror(error));
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The start time of process `pid` in clock ticks since boot (field 22 of /proc/<pid>/stat), or
// 0 when there is no such process. With the process id it names one process for good: a later
// process given the same id starts at another time.
uint64_t ProcessStartTime(long pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  // The command name in parentheses may hold spaces and parentheses: fields count from the last ")".
  const char* p = std::strrchr(text, ')');
  if (!p) return 0;
  for (int field = 2; field < 22 && *p; ++p) {
    if (*p == ' ') ++field;
  }
  return std::strtoull(p, nullptr, 10);
}

uint64_t OwnStartTime() {
  static const uint64_t start = ProcessStartTime(long(getpid()));
  return start;
}

constexpr char kTemporaryPrefix[] = ".tessaly-";
constexpr char kTemporarySuffix[] = ".tmp";

// A name no other writer uses at the same time, short whatever the target's name (a name of 255
// bytes leaves no room to add to it): ".tessaly-<process id>-<its start time>-<counter>.tmp".
// The process is named so that a later run can tell the files of writers that are gone.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  return folder + kTemporaryPrefix + std::to_string(getpid()) + "-" + std::to_string(OwnStartTime()) +
         "-" + std::to_string(counter.fetch_add(1)) + kTemporarySuffix;
}

// The process id and start time in a temporary name of ours, or false for any other name.
bool ParseTemporaryName(const std::string& name, long& pid, uint64_t& start) {
  const size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kTemporaryPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0) {
    return false;
  }
  uint64_t numbers[3] = {};
  size_t at = prefix;
  for (int i = 0; i < 3; ++i) {
    const size_t begin = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - begin < 19) {
      numbers[i] = numbers[i] * 10 + uint64_t(name[at] - '0');
      ++at;
    }
    if (at == begin) return false;
    const char expected = i < 2 ? '-' : '.';
    if (at >= name.size() || name[at] != expected) return false;
    ++at;
  }
  if (at + suffix - 1 != name.size()) return false;
  pid = long(numbers[0]);
  start = numbers[1];
  return pid > 0;
}

constexpr char kStagingPrefix[] = ".tessaly-stdin-";
constexpr size_t kStagingRandom = 6;  // mkdtemp's XXXXXX

// The process id and start time in a staging folder's name of ours, or false for any other name.
bool ParseStagingName(const std::string& name, long& pid, uint64_t& start) {
  const size_t prefix = sizeof kStagingPrefix - 1;
  if (name.size() <= prefix + kStagingRandom || name.compare(0, prefix, kStagingPrefix) != 0) return false;
  uint64_t numbers[2] = {};
  size_t at = prefix;
  for (uint64_t& number : numbers) {
    const size_t begin = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - begin < 19) {
      number = number * 10 + uint64_t(name[at] - '0');
      ++at;
    }
    if (at == begin || at >= name.size() || name[at] != '-') return false;
    ++at;
  }
  if (at + kStagingRandom != name.size()) return false;
  pid = long(numbers[0]);
  start = numbers[1];
  return pid > 0;
}

// Removes the staging folder `name` of `parent` and the plain files in it; false when anything
// else is in it (it is then left as it is).
bool RemoveStagingFolder(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// Writes all bytes to `fd`; `before` bytes of the file were written by earlier calls. Returns 0 or
// the errno of the failure.
int WriteAll(int fd, const uint8_t* data, size_t size, size_t before) {
  size_t done = 0;
  while (done < size) {
    if (FaultStrikes(before + done)) return ENOSPC;
    const size_t block = std::min(kWriteBlock, size - done);
    const ssize_t n = ::write(fd, data + done, block);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += size_t(n);
  }
  return 0;
}

// Flushes the folder entry of the rename; a folder that cannot be opened or synced (some file
// systems refuse) does not make the finished write fail.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The folders whose writes are deferred, each with its kind and the number of objects for it.
struct Deferral {
  std::string folder;
  DeferredFlush::Kind kind;
  int count;
};
std::mutex deferralMutex;
std::vector<Deferral> deferrals;
std::atomic<int> deferralCount{0};

std::string WithoutTrailingSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The kind of deferral that covers `path`, if any (the innermost registered folder holding it).
const Deferral* DeferralFor(const std::string& path) {
  const Deferral* best = nullptr;
  for (const Deferral& d : deferrals) {
    const bool inside = path.size() > d.folder.size() && path.compare(0, d.folder.size(), d.folder) == 0 &&
                        (path[d.folder.size()] == '/' || d.folder == "/");
    if (inside && (!best || d.folder.size() > best->folder.size())) best = &d;
  }
  return best;
}

// The commit log collecting on this thread, if any.
thread_local CommitLog* commitLog = nullptr;

}  // namespace

CommitLog::CommitLog() : outer_(commitLog) { commitLog = this; }

CommitLog::~CommitLog() { commitLog = outer_; }

FlushSteps FlushStepsFor(const std::string& path, bool replacesFile) {
  if (deferralCount.load() == 0) return {true, true};
  std::lock_guard<std::mutex> lock(deferralMutex);
  const Deferral* d = DeferralFor(path);
  if (!d) return {true, true};
  return {true, replacesFile};
}

size_t RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  const uid_t user = ::getuid();
  size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    long pid = 0;
    uint64_t start = 0;
    const bool file = ParseTemporaryName(entry->d_name, pid, start);
    if (!file && !ParseStagingName(entry->d_name, pid, start)) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(file ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode)) || info.st_uid != user) {
      continue;  // only our own plain files and folders, never another user's
    }
    if (ProcessStartTime(pid) == start) continue;  // its writer is still at work
    if (file ? ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0 : RemoveStagingFolder(::dirfd(dir), entry->d_name)) {
      ++removed;
    }
  }
  ::closedir(dir);
  return removed;
}

std::string MakeStagingFolder(const std::string& parent) {
  std::string pattern = parent + "/" + kStagingPrefix + std::to_string(getpid()) + "-" +
                        std::to_string(OwnStartTime()) + "-" + std::string(kStagingRandom, 'X');
  if (!::mkdtemp(pattern.data())) {
    throw FileError("no staging folder can be made in '" + parent + "': " + std::strerror(errno));
  }
  return pattern;
}

DeferredFlush::DeferredFlush(const std::string& folder, Kind kind)
    : folder_(WithoutTrailingSlashes(folder)), kind_(kind) {
  if (kind_ == Kind::kRunOutput) RemoveStaleTemporaries(folder_);
  std::lock_guard<std::mutex> lock(deferralMutex);
  for (Deferral& d : deferrals) {
    if (d.folder == folder_ && d.kind == kind_) {
      ++d.count;
      pending_ = true;
      return;
    }
  }
  deferrals.push_back({folder_, kind_, 1});
  deferralCount.fetch_add(1);
  pending_ = true;
}

DeferredFlush::~DeferredFlush() {
  try {
    Finish();
  } catch (const std::exception&) {
    // a destructor cannot report; Finish is called explicitly where the failure matters
  }
  std::lock_guard<std::mutex> lock(deferralMutex);
  for (auto it = deferrals.begin(); it != deferrals.end(); ++it) {
    if (it->folder != folder_ || it->kind != kind_) continue;
    if (--it->count == 0) {
      deferrals.erase(it);
      deferralCount.fetch_sub(1);
    }
    break;
  }
}

void DeferredFlush::Finish() {
  if (!pending_) return;
  pending_ = false;
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the folder is gone: nothing written there is left to flush
  // Some file systems refuse to flush a folder (EINVAL); their entries need no flush of their own.
  const int error = ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
  ::close(fd);
  if (error != 0) {
    throw FileError("Cannot write the files in \"" + folder_ + "\" to disk. " + std::strerror(error));
  }
}

AtomicFileWriter::AtomicFileWriter(std::string path) : path_(std::move(path)) {
  if (path_.empty()) ThrowCreateError(path_, ENOENT);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporary_ = TemporaryName(path_);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) ThrowCreateError(path_, errno);
  }
  if (fd_ < 0) ThrowCreateError(path_, EEXIST);
  // A replaced file keeps its permissions (a source overwritten in place stays as readable as it was).
  struct stat old {};
  if (::stat(path_.c_str(), &old) == 0) {
    replaces_ = true;
    if (S_ISREG(old.st_mode)) ::fchmod(fd_, old.st_mode & 07777);
  }
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temporary_.c_str());
}

bool AtomicFileWriter::Append(const void* data, size_t size) noexcept {
  if (error_ != 0 || fd_ < 0) return false;
  error_ = WriteAll(fd_, static_cast<const uint8_t*>(data), size, written_);
  written_ += size;
  return error_ == 0;
}

bool AtomicFileWriter::WriteAt(uint64_t offset, const void* data, size_t size) noexcept {
  if (error_ != 0 || fd_ < 0) return false;
  if (offset > written_ || size > written_ - offset) {
    error_ = EINVAL;  // only bytes already appended are written over
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t done = 0; done < size && error_ == 0;) {
    if (FaultStrikes(written_)) {
      error_ = ENOSPC;
      break;
    }
    const ssize_t n = ::pwrite(fd_, bytes + done, std::min(kWriteBlock, size - done), off_t(offset + done));
    if (n < 0 && errno != EINTR) error_ = errno;
    if (n > 0) done += size_t(n);
  }
  return error_ == 0;
}

void AtomicFileWriter::Fail(int error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temporary_.c_str());
  ThrowCreateError(path_, error);
}

void AtomicFileWriter::Commit() {
  if (fd_ < 0) ThrowCreateError(path_, EBADF);
  if (error_ != 0) Fail(error_);
  const FlushSteps flush = FlushStepsFor(path_, replaces_);
  if (flush.data && ::fsync(fd_) != 0) Fail(errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) Fail(errno);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) Fail(errno);
  if (flush.folder) SyncFolder(FolderOf(path_));
  if (commitLog) commitLog->paths_.push_back(path_);
}

void WriteFileAtomic(const std::string& path, const void* data, size_t size) {
  AtomicFileWriter writer(path);
  writer.Append(data, size);
  writer.Commit();
}

void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& data) {
  WriteFileAtomic(path, data.data(), data.size());
}

namespace {

// What a path that is no regular file is, for the message that refuses it.
const char* KindOfNonRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "It is a folder, not a regular file.";
  if (S_ISFIFO(mode)) return "It is a named pipe, not a regular file.";
  if (S_ISSOCK(mode)) return "It is a socket, not a regular file.";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "It is a device, not a regular file.";
  return "It is not a regular file.";
}

[[noreturn]] void ThrowOpenError(const std::string& path, const std::string& reason) {
  throw FileError("Cannot open file \"" + path + "\". " + reason);
}

}  // namespace

OpenedFile OpenRegularFile(const std::string& path) {
  // Looked at before opening, so that opening a pipe or a device has no effect at all (a tape
  // rewinds, a pipe's writer is woken); O_NONBLOCK keeps a path swapped in meanwhile from
  // blocking, and the descriptor's own type is checked again.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) ThrowOpenError(path, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) ThrowOpenError(path, KindOfNonRegular(info.st_mode));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) ThrowOpenError(path, std::strerror(errno));
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    const bool regular = S_ISREG(info.st_mode);
    ::close(fd);
    ThrowOpenError(path, regular ? std::strerror(error) : KindOfNonRegular(info.st_mode));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {fd, uint64_t(info.st_size)};
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  const OpenedFile file = OpenRegularFile(path);
  std::vector<uint8_t> bytes;
  int error = 0;
  try {
    bytes.resize(size_t(file.size));
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  size_t done = 0;
  while (error == 0 && done < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
    } else if (n == 0) {
      break;  // the file became shorter meanwhile
    } else {
      done += size_t(n);
    }
  }
  ::close(file.fd);
  if (error != 0) ThrowOpenError(path, std::strerror(error));
  bytes.resize(done);
  return bytes;
}

std::string ReadToEnd(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, size_t(got));
  }
  return bytes;
}

void SetWriteFaultForTesting(std::function<bool(size_t bytesWritten)> fault) {
  std::lock_guard<std::mutex> lock(faultMutex);
  writeFault = std::move(fault);
}

}  // namespace tessaly
