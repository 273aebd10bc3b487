#pragma once
// A one-shot HTTP server on 127.0.0.1 for download tests: it answers the first request with a
// fixed response (or stays silent), keeps the request text, and gives up by itself after a few
// seconds, so no test can hang on it.
#include <atomic>
#include <functional>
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

// A server on 127.0.0.1 that takes connection after connection until it is destroyed (or after
// `lifetimeMs` at most) and hands each, with the request's header text, to `serve`, which writes
// what it likes. `stopping()` turns true when the server is being destroyed; sends to a client
// that has gone fail instead of waiting. For hostile replies: endless bodies, trickles, huge
// headers, redirect loops.
class ScriptedServer {
 public:
  using Serve = std::function<void(ScriptedServer& server, int client, const std::string& request)>;
  explicit ScriptedServer(Serve serve, int lifetimeMs = 15000);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string address(const std::string& path = "/tips.asp") const;
  int connections() const { return connections_.load(); }
  bool stopping() const { return stop_.load(); }
  // Sends `data` to `client` in full; false when the client has gone or the server is stopping.
  bool Send(int client, const std::string& data);
  // Bytes sent to clients so far.
  size_t sent() const { return sent_.load(); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<size_t> sent_{0};
  std::thread thread_;
};

// "HTTP/1.1 <status>" with a plain-text header and `body`.
std::string HttpResponse(const std::string& status, const std::string& body);

// A port on 127.0.0.1 where nothing listens (bound, then closed again).
int ClosedPort();

}  // namespace tessaly::test
