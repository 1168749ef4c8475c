#pragma once

#include <functional>
#include <memory>
#include <string>

#include "service/http_message.h"

namespace pgm::service {

// An HTTP/1.1 server that bounds what each client may cost (HttpLimits): one thread reads and
// writes every connection, the requests are served on a few threads of their own. A request's
// head is judged (`admit`) before its body is read, so a client that may not do something never
// gets to send a large body for it.
class HttpServer {
 public:
  using Admit = std::function<HttpAdmission(const HttpRequest& head)>;
  using Serve = std::function<HttpReply(HttpRequest& request)>;

  HttpServer(Admit admit, Serve serve, HttpLimits limits, std::size_t requestThreads);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Serves HTTPS with this certificate and key (PEM files) instead of HTTP; false, with the
  // reason, when they cannot be used. Before Listen.
  [[nodiscard]] bool UseTls(const std::string& certificate, const std::string& key,
                            std::string& error);
  // Binds `host`:`port` (0: any free port); false, with the reason, when it cannot.
  [[nodiscard]] bool Listen(const std::string& host, int port, std::string& error);
  int port() const;
  bool tls() const;
  // Serves until Stop, on the calling thread.
  void Run();
  // Callable from any thread: every connection ends and Run returns.
  void Stop();

  // The listener, the connections and the threads, known to the server's source alone.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace pgm::service
