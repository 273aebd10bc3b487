#include "support/local_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaly::test {

namespace {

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
  if (thread_.joinable()) thread_.join();
}

std::string LocalServer::address(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpResponse(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\n\r\n" + body;
}

int ClosedPort() {
  int port = 0;
  ::close(BindLoopback(port));
  return port;
}

}  // namespace tessaly::test
