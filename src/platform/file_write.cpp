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

// Writes all bytes to `fd`; returns 0 or the errno of the failure.
int WriteAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    if (FaultStrikes(done)) return ENOSPC;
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

}  // namespace

void WriteFileAtomic(const std::string& path, const void* data, size_t size) {
  if (path.empty()) ThrowCreateError(path, ENOENT);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = TemporaryName(path);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) ThrowCreateError(path, errno);
  }
  if (fd < 0) ThrowCreateError(path, EEXIST);
  // A replaced file keeps its permissions (a source overwritten in place stays as readable as it was).
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);

  int error = WriteAll(fd, static_cast<const uint8_t*>(data), size);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    ThrowCreateError(path, error);
  }
  SyncFolder(FolderOf(path));
}

void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& data) {
  WriteFileAtomic(path, data.data(), data.size());
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  auto fail = [&path](int error) {
    throw FileError("Cannot open file \"" + path + "\". " + std::strerror(error));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  struct stat info {};
  int error = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
  std::vector<uint8_t> bytes;
  if (error == 0) {
    // Read straight into a buffer of the reported size; grow only for files that are still growing.
    bytes.resize(S_ISREG(info.st_mode) ? size_t(info.st_size) : 0);
    size_t done = 0;
    for (;;) {
      uint8_t probe[4096];
      const bool full = done == bytes.size();
      uint8_t* target = full ? probe : bytes.data() + done;
      const ssize_t n = ::read(fd, target, full ? sizeof probe : bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      if (n == 0) break;
      if (full) bytes.insert(bytes.end(), probe, probe + n);
      done += size_t(n);
    }
    bytes.resize(done);
  }
  ::close(fd);
  if (error != 0) fail(error);
  return bytes;
}

void SetWriteFaultForTesting(std::function<bool(size_t bytesWritten)> fault) {
  std::lock_guard<std::mutex> lock(faultMutex);
  writeFault = std::move(fault);
}

}  // namespace tessaly
