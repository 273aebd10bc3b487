#include "app/tips.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/file_write.h"

namespace tessaly {

namespace {

constexpr const char* kSeparator = "@#$";
constexpr size_t kChunk = 4096;

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

// Number of bytes of the first `count` UTF-8 characters of `text` (or its whole length).
size_t BytesOfCharacters(const std::string& text, size_t count) {
  size_t at = 0;
  for (size_t seen = 0; seen < count && at < text.size(); ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

struct Address {
  std::string host;
  std::string port = "80";
  std::string path = "/";
};

bool ParseHttpAddress(const std::string& address, Address& out) {
  // Only the plain scheme is spoken here; "https" would need TLS.
  const std::string scheme = "http://";
  std::string lower = address.substr(0, scheme.size());
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lower != scheme) return false;
  std::string rest = address.substr(scheme.size());
  size_t slash = rest.find('/');
  std::string hostPort = rest.substr(0, slash);
  if (slash != std::string::npos) out.path = rest.substr(slash);
  size_t colon = hostPort.rfind(':');
  if (colon != std::string::npos && hostPort.find(']') == std::string::npos) {
    out.port = hostPort.substr(colon + 1);
    hostPort = hostPort.substr(0, colon);
  }
  out.host = hostPort;
  // A host or path with blanks or line breaks would let the address write its own request lines.
  for (char c : out.host + out.path) {
    if (static_cast<unsigned char>(c) <= ' ') return false;
  }
  return !out.host.empty();
}

// getaddrinfo has no timeout of its own: it runs on a helper thread that is left to finish on its
// own when the deadline passes first.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  addrinfo* result = nullptr;
  ~Lookup() {
    if (result) freeaddrinfo(result);
  }
};

std::shared_ptr<Lookup> Resolve(const Address& address, Clock::time_point deadline) {
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host = address.host, port = address.port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &result) != 0) result = nullptr;
    std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->result = result;
    lookup->finished = true;
    lookup->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(lookup->mutex);
  if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) return nullptr;
  return lookup;
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool WaitFor(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    int ms = MsLeft(deadline);
    if (ms == 0) return false;
    int ready = ::poll(&p, 1, ms);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// A connected non-blocking socket to one of the looked-up addresses, or -1.
int Connect(const addrinfo* list, Clock::time_point deadline) {
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      ai->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
    if (errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return fd;
    }
    ::close(fd);
  }
  return -1;
}

bool SendAll(int fd, const std::string& data, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

std::string LowerText(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Environment(const char* lower, const char* upper) {
  const char* value = std::getenv(lower);
  if (!value || !*value) value = std::getenv(upper);
  return value ? value : "";
}

// True when no_proxy names `host` (exactly, or as a domain it belongs to) or says "*".
bool ProxyBypassed(const std::string& host) {
  std::string list = LowerText(Environment("no_proxy", "NO_PROXY"));
  std::string name = LowerText(host);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    entry.erase(0, entry.find_first_not_of(' '));
    entry.erase(entry.find_last_not_of(' ') + 1);
    if (!entry.empty() && entry[0] == '.') entry.erase(0, 1);
    if (entry == "*" || (!entry.empty() && (name == entry ||
        (name.size() > entry.size() &&
         name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
         name[name.size() - entry.size() - 1] == '.')))) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// The proxy of the system's settings for plain http (http_proxy), if any applies to `target`.
// This machine itself is always reached directly.
bool ProxyFor(const Address& target, Address& proxy) {
  std::string setting = Environment("http_proxy", "HTTP_PROXY");
  if (setting.empty()) return false;
  std::string host = LowerText(target.host);
  if (host == "localhost" || host.rfind("127.", 0) == 0 || host == "[::1]") return false;
  if (ProxyBypassed(target.host)) return false;
  if (LowerText(setting).find("://") == std::string::npos) setting = "http://" + setting;
  return ParseHttpAddress(setting, proxy);
}

}  // namespace

std::vector<std::string> SplitTipLines(const std::string& body) {
  std::vector<std::string> lines;
  std::string current;
  bool open = false;  // a line has started since the last break
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current.clear();
      open = false;
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
    } else {
      current += c;
      open = true;
    }
  }
  if (open) lines.push_back(current);
  return lines;
}

std::vector<std::string> ReadTipsFile(const std::string& path) {
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  return SplitTipLines(std::string(bytes.begin(), bytes.end()));
}

Tip SplitTip(const std::string& line) {
  size_t at = line.find(kSeparator);
  if (at == std::string::npos) return Tip{"", line.substr(BytesOfCharacters(line, 2))};
  return Tip{line.substr(0, at), line.substr(at + std::strlen(kSeparator))};
}

std::string TipCaption(const std::string& text) { return text + " >>"; }

bool IsWebLink(const std::string& link) {
  std::string lower = link.substr(0, 8);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return (lower.rfind("http://", 0) == 0 && link.size() > 7) ||
         (lower.rfind("https://", 0) == 0 && link.size() > 8);
}

std::string HttpGetBody(const std::string& address, int timeoutMs) {
  Address target;
  if (!ParseHttpAddress(address, target)) return {};
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Address proxy;
  bool viaProxy = ProxyFor(target, proxy);
  std::shared_ptr<Lookup> lookup = Resolve(viaProxy ? proxy : target, deadline);
  if (!lookup || !lookup->result) return {};
  Socket socket(Connect(lookup->result, deadline));
  if (socket.fd() < 0) return {};
  std::string hostField = target.host + (target.port == "80" ? "" : ":" + target.port);
  // A proxy is asked for the whole address, a server for its path.
  std::string resource = viaProxy ? "http://" + hostField + target.path : target.path;
  std::string request = "GET " + resource + " HTTP/1.0\r\nHost: " + hostField +
                        "\r\nUser-Agent: URLCheck\r\nAccept: */*\r\n"
                        "Cache-Control: no-cache\r\nPragma: no-cache\r\nConnection: close\r\n\r\n";
  if (!SendAll(socket.fd(), request, deadline)) return {};
  std::string response;
  char chunk[kChunk];
  for (;;) {
    ssize_t n = ::recv(socket.fd(), chunk, sizeof chunk, 0);
    if (n > 0) {
      response.append(chunk, size_t(n));
    } else if (n == 0) {
      break;
    } else if (errno == EAGAIN || errno == EINTR) {
      if (!WaitFor(socket.fd(), POLLIN, deadline)) break;
    } else {
      break;
    }
  }
  size_t headerEnd = response.find("\r\n\r\n");
  if (headerEnd != std::string::npos) return response.substr(headerEnd + 4);
  headerEnd = response.find("\n\n");
  if (headerEnd != std::string::npos) return response.substr(headerEnd + 2);
  return {};  // no complete header: nothing usable arrived
}

void DownloadTips(const std::string& address, const std::string& targetPath) {
  std::string body = HttpGetBody(address);
  WriteFileAtomic(targetPath, body.data(), body.size());
}

}  // namespace tessaly
