#pragma once
// A one-shot HTTP server on 127.0.0.1 for download tests: it answers the first request with a
// fixed response (or stays silent), keeps the request text, and gives up by itself after a few
// seconds, so no test can hang on it.
#include <string>
#include <thread>

namespace tessaly::test {

class LocalServer {
 public:
  // `answer` false: the server accepts the connection and never replies.
  explicit LocalServer(std::string response, bool answer = true);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // "http://127.0.0.1:<port>" + path.
  std::string address(const std::string& path = "/tips.asp") const;
  // Waits for the server to finish; request() is complete afterwards.
  void Join();
  const std::string& request() const { return request_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string request_;
};

// "HTTP/1.1 <status>" with a plain-text header and `body`.
std::string HttpResponse(const std::string& status, const std::string& body);

// A port on 127.0.0.1 where nothing listens (bound, then closed again).
int ClosedPort();

}  // namespace tessaly::test
