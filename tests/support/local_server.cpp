/*
 * Provides loopback HTTP servers that run on a background thread inside the test process. The
 * constructors bind and listen before starting the thread, so a client can connect as soon as the
 * object exists. LocalServer handles one connection and stores its request; ScriptedServer loops
 * over connections and leaves the reply to a callback. Waits on sockets have time limits, and the
 * destructors join the thread before closing the listening socket it uses.
 */
#include "support/local_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tessaly::test {

namespace {

// The zeroed address leaves the port at 0, which makes the kernel pick a free one; getsockname
// then reads it back. The caller owns the returned descriptor.
int BindLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

LocalServer::LocalServer(std::string response, bool answer) {
  fd_ = BindLoopback(port_);
  ::listen(fd_, 1);
  thread_ = std::thread([this, response = std::move(response), answer] {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    char buffer[1024];
    // The whole text is searched after each read because the blank line ending the headers may be
    // split between two reads.
    while (request_.find("\r\n\r\n") == std::string::npos) {
      pollfd c{client, POLLIN, 0};
      if (::poll(&c, 1, 3000) <= 0) break;
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request_.append(buffer, size_t(n));
    }
    if (answer) {
      size_t sent = 0;
      while (sent < response.size()) {
        // A send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error, where SIGPIPE would end the test process.
        ssize_t n = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
    } else {
      pollfd c{client, POLLIN, 0};
      ::poll(&c, 1, 3000);  // silent until the client gives up
    }
    ::close(client);
  });
}

LocalServer::~LocalServer() {
  Join();
  ::close(fd_);
}

void LocalServer::Join() {
  // The check allows a test to call Join() before the destructor does so again.
  if (thread_.joinable()) thread_.join();
}

std::string LocalServer::address(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

ScriptedServer::ScriptedServer(Serve serve, int lifetimeMs) {
  fd_ = BindLoopback(port_);
  ::listen(fd_, 8);
  thread_ = std::thread([this, serve = std::move(serve), lifetimeMs] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs);
    while (!stop_.load() && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      connections_.fetch_add(1);
      // Sends give up after a tenth of a second without progress, so stopping is noticed.
      const timeval wait{0, 100000};
      ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
      std::string request;
      char buffer[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd c{client, POLLIN, 0};
        if (::poll(&c, 1, 3000) <= 0) break;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
      }
      // Runs on the server thread, so one client is served at a time. The request may be
      // incomplete if the client stalled or left.
      serve(*this, client, request);
      ::close(client);
    }
  });
}

ScriptedServer::~ScriptedServer() {
  // Must precede the join, or the join could last for the server's remaining lifetime.
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

std::string ScriptedServer::address(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool ScriptedServer::Send(int client, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    if (stop_.load()) return false;
    const ssize_t n = ::send(client, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += size_t(n);
      sent_.fetch_add(size_t(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      // A send timeout lands here, and the retry checks stop_ again.
      continue;
    } else {
      return false;
    }
  }
  return true;
}

std::string HttpResponse(const std::string& status, const std::string& body) {
  // Without a Content-Length, the body ends where the connection closes.
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\n\r\n" + body;
}

int ClosedPort() {
  int port = 0;
  ::close(BindLoopback(port));
  return port;
}

}  // namespace tessaly::test
