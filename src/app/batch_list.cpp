#include "app/batch_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"

namespace tessaly {

namespace {

// Adds one name of a list. A line of a text list ends before a '\r' (a list written on Windows)
// and before trailing blanks, which no one sees; a NUL-separated list keeps every byte.
void AddName(std::string& name, char separator, NameList& names) {
  if (separator == '\n') {
    size_t end = name.size();
    while (end > 0 && (name[end - 1] == '\r' || name[end - 1] == ' ' || name[end - 1] == '\t')) --end;
    name.resize(end);
  }
  if (!name.empty()) names.push_back(name);
  name.clear();
}

// Splits what `fd` holds into names; returns 0 or the errno of a failed read.
int ReadNamesFromFd(int fd, char separator, NameList& names) {
  std::string name;
  char block[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    for (const char* p = block; p < block + n;) {
      const void* found = std::memchr(p, separator, size_t(block + n - p));
      const char* end = found ? static_cast<const char*>(found) : block + n;
      name.append(p, end);
      if (found) AddName(name, separator, names);
      p = found ? end + 1 : end;
    }
  }
  AddName(name, separator, names);
  return 0;
}

}  // namespace

void ReadFileListFrom(const std::string& path, char separator, NameList& names) {
  auto fail = [&path](int error) {
    throw FileError("Cannot read the file list \"" + path + "\". " + std::strerror(error));
  };
  if (path == "-") {
    if (const int error = ReadNamesFromFd(STDIN_FILENO, separator, names)) fail(error);
    return;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  struct stat info {};
  int error = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
  // The names' text is no longer than the file; their count a guess (room not used is not touched).
  if (error == 0 && S_ISREG(info.st_mode)) names.reserve(size_t(info.st_size) / 16, size_t(info.st_size));
  if (error == 0) error = ReadNamesFromFd(fd, separator, names);
  ::close(fd);
  if (error != 0) fail(error);
}

}  // namespace tessaly
