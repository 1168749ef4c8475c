#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "service/access_tokens.h"
#include "service/event_hub.h"
#include "service/host_policy.h"
#include "service/http_message.h"
#include "service/http_server.h"
#include "service/slot_board.h"
#include "station/record_store.h"

namespace pgm::service {

// How a start asked for went.
enum class StartAnswer {
  Started,
  Busy,         // a run is under way in the slot
  UnknownSlot,  // no slot of the station has that name
  NoBox,        // the slot has no box now
  Stopping,     // the station is stopping
  NoJob,        // no job is loaded
};

// How a job sent to the station went: 200 and the job, or a status and why not.
struct JobAnswer {
  int status = 200;
  std::string error;
  Json job;
};

// What the API asks of the station; the station (pgm serve) does it over its gang and store.
// Each is called on the thread of the request.
struct StationActions {
  std::function<Json()> station;  // the station, its job and its counts
  std::function<StartAnswer(const std::string& slot)> start;
  std::function<Json()> startAll;  // {"started": [...], "not_started": {slot: why}}
  std::function<void()> stop;
  // `body`: the file's bytes; `options`: the program options, by their names.
  std::function<JobAnswer(const std::string& body, const Json& options)> loadJob;
  // The records asked for, oldest first, or false with the store's reason.
  std::function<bool(const station::AttemptQuery& query, Json& records, std::string& error)>
      records;
};

struct ApiLimits {
  std::size_t jobBytes = 64 * 1024 * 1024;  // a job's file, the largest body
  std::size_t eventClients = 64;            // event streams at once
  HttpLimits http;                          // what any one client may cost
};

// The station's HTTP/JSON API under /api/v1/ and its web page at /. With tokens, every API
// request carries one (Authorization: Bearer), and loading a job takes an engineer's; without,
// the station listens on the loopback interface alone and every local client may do all. Either
// way it answers only to the names it serves (`serverNames` besides its address and localhost),
// and a page of another site may not make it act.
class HttpApi {
 public:
  HttpApi(StationActions actions, SlotBoard& board, EventHub& hub,
          std::optional<AccessTokens> tokens, ApiLimits limits,
          std::vector<std::string> serverNames = {});
  ~HttpApi();
  HttpApi(const HttpApi&) = delete;
  HttpApi& operator=(const HttpApi&) = delete;

  // Serves HTTPS with this certificate and key (PEM files) instead of HTTP; false, with the
  // reason, when they cannot be used. Before Listen.
  [[nodiscard]] bool UseTls(const std::string& certificate, const std::string& key,
                            std::string& error);
  // Binds `host`:`port` (0: any free port); false, with the reason, when it cannot.
  [[nodiscard]] bool Listen(const std::string& host, int port, std::string& error);
  int port() const;
  // Serves until Stop; on the calling thread.
  void Serve();
  // Callable from any thread: every event stream ends, and Serve returns.
  void Stop();

 private:
  HttpAdmission Admit(const HttpRequest& head) const;
  HttpReply Answer(HttpRequest& request);
  HttpReply Events();
  HttpResponse Records(const HttpRequest& request);
  HttpResponse LoadJob(const HttpRequest& request);
  HttpResponse StartAll();
  HttpResponse StartSlot(const std::string& slot);
  HttpResponse Stats();

  StationActions actions_;
  SlotBoard& board_;
  EventHub& hub_;
  const std::optional<AccessTokens> tokens_;
  const ApiLimits limits_;
  const std::vector<std::string> serverNames_;
  std::optional<HostPolicy> hosts_;
  std::unique_ptr<HttpServer> server_;
};

}  // namespace pgm::service
