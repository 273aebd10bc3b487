#include "support/hostile_decoder.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/errors.h"

extern char** environ;

namespace tessaly::test {

namespace {

constexpr char kMarker[] = "TESSALY-HOSTILE ";

// 0 when the action worked, else the errno it failed with.
int Act(const std::string& action, const std::string& path) {
  if (action == "read") {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char byte;
    const bool read = ::read(fd, &byte, 1) >= 0;
    const int error = errno;
    ::close(fd);
    return read ? 0 : error;
  }
  if (action == "write") {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    const bool written = ::write(fd, "x", 1) == 1;
    const int error = errno;
    ::close(fd);
    return written ? 0 : error;
  }
  if (action == "socket") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  }
  if (action == "hang") {
    for (;;) ::pause();  // the decoder never returns, as one caught in a loop
  }
  if (action == "crash") {
    ::raise(SIGKILL);  // the decoder's process ends under it
    return EINTR;
  }
  if (action == "exec") {
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    pid_t child = 0;
    const int error = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) return error;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return errno;
    // A child that could not start the program ends with status 127.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EPERM;
  }
  return EINVAL;
}

}  // namespace

std::optional<Bitmap> MisbehaveOnMarkedInput(const uint8_t* data, size_t size) {
  const size_t markerSize = sizeof kMarker - 1;
  if (size < markerSize || std::memcmp(data, kMarker, markerSize) != 0) return std::nullopt;
  std::string line(reinterpret_cast<const char*>(data) + markerSize, size - markerSize);
  line = line.substr(0, line.find('\n'));
  const size_t space = line.find(' ');
  const std::string action = line.substr(0, space);
  const std::string path = space == std::string::npos ? "" : line.substr(space + 1);
  if (const int error = Act(action, path)) {
    throw ImageReadError("the hostile action '" + action + "' was refused: " + std::strerror(error));
  }
  Bitmap picture;
  picture.SetSize(2, 2);
  return picture;
}

}  // namespace tessaly::test
