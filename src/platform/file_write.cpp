#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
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

// A name no other writer uses at the same time: process id, a counter and the clock.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return folder + "." + name + "." + std::to_string(getpid()) + "." +
         std::to_string(counter.fetch_add(1)) + "." + std::to_string(ticks % 1000000007) + ".tmp";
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

}  // namespace

bool WriteIsFlushed(const std::string& path, bool replacesFile) {
  if (deferralCount.load() == 0) return true;
  std::lock_guard<std::mutex> lock(deferralMutex);
  const Deferral* d = DeferralFor(path);
  if (!d) return true;
  if (d->kind == DeferredFlush::Kind::kScratch) return false;
  return replacesFile;
}

DeferredFlush::DeferredFlush(const std::string& folder, Kind kind)
    : folder_(WithoutTrailingSlashes(folder)), kind_(kind) {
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
  if (!pending_ || kind_ == Kind::kScratch) return;
  pending_ = false;
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the folder is gone: nothing written there is left to flush
  const int error = ::syncfs(fd) != 0 ? errno : 0;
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

void AtomicFileWriter::Fail(int error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temporary_.c_str());
  ThrowCreateError(path_, error);
}

void AtomicFileWriter::Commit() {
  if (fd_ < 0) ThrowCreateError(path_, EBADF);
  if (error_ != 0) Fail(error_);
  const bool flush = WriteIsFlushed(path_, replaces_);
  if (flush && ::fsync(fd_) != 0) Fail(errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) Fail(errno);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) Fail(errno);
  if (flush) SyncFolder(FolderOf(path_));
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

void SetWriteFaultForTesting(std::function<bool(size_t bytesWritten)> fault) {
  std::lock_guard<std::mutex> lock(faultMutex);
  writeFault = std::move(fault);
}

}  // namespace tessaly
