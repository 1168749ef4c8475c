#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pgm::service {

// One request as the server read it: its line and headers, and its body once it was admitted.
struct HttpRequest {
  std::string method;                         // as sent: GET, POST, ...
  std::string path;                           // percent-decoded, without the query
  std::map<std::string, std::string> params;  // the query's, decoded; the first of a name
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string peer;  // the client's address

  // The first header of that name (case-insensitive), empty when there is none.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  bool HasParam(const std::string& name) const { return params.contains(name); }
  std::string Param(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A response that goes on for as long as the client stays: a stream of events, taken from
// `Poll` on the server's own thread, so Poll never waits.
class HttpStream {
 public:
  enum class Step { More, End };
  virtual ~HttpStream() = default;
  // Appends what is to be sent now to `chunk` (may leave it empty); End once the stream is over.
  virtual Step Poll(std::string& chunk) = 0;
};

using HttpReply = std::variant<HttpResponse, std::shared_ptr<HttpStream>>;

// What the server may do with a request once its head is read: refuse it at once (its body is
// never read), or read a body of at most `bodyLimit` bytes and hand the request on.
struct HttpAdmission {
  std::optional<HttpResponse> refusal;
  std::size_t bodyLimit = 0;
};

// What a client may cost the server. Each connection is read and written without a thread of
// its own, so a client that sends slowly or not at all holds no one else up; these bound how
// long it may do so and how much it may send.
struct HttpLimits {
  std::chrono::milliseconds headerTime{10000};  // a request's line and headers, whole
  std::chrono::milliseconds bodyTime{120000};   // its body, whole
  std::chrono::milliseconds writeTime{10000};   // an answer, or a stream's next events
  std::chrono::milliseconds streamBatch{50};    // how often a stream's events are sent
  std::size_t headerBytes = 16 * 1024;          // the request line and headers
  std::size_t headerLines = 100;
  std::size_t connections = 512;  // open at once
  // open at once from one client address: room for a host's full share of event streams
  // (64 by default) and its requests beside them
  std::size_t connectionsPerAddress = 96;
};

}  // namespace pgm::service
