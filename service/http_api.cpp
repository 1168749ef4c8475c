#include "service/http_api.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "service/event_schema.h"
#include "service/json_text.h"
#include "service/web_page.h"

namespace pgm::service {
namespace {

using namespace std::chrono_literals;

// Requests other than event streams: they are answered while every stream is open.
constexpr std::size_t kRequestThreads = 8;
// A stream with nothing to say says so this often, so a proxy or a client sees it alive.
constexpr auto kQuietStream = 15s;
// A stream writes what came at most this often: twenty times a second is as often as a page
// shows, and a station with many clients does not wake each for every event of every run.
constexpr auto kStreamBatch = 50ms;
// What the system holds for a client that does not read: beyond it, its events wait in its queue
// of the hub, which lets it go when that is full (without a bound, the system would hold
// megabytes for each).
constexpr int kSendBuffer = 64 * 1024;

void Reply(httplib::Response& response, const Json& body, int status = 200) {
  response.status = status;
  response.set_content(JsonText(body), "application/json");
}

void Refuse(httplib::Response& response, int status, std::string_view why) {
  Reply(response, {{"error", why}}, status);
}

// The token of "Authorization: Bearer TOKEN", or empty.
std::string BearerToken(const httplib::Request& request) {
  constexpr std::string_view kScheme = "Bearer ";
  const std::string value = request.get_header_value("Authorization");
  if (value.size() <= kScheme.size() || value.compare(0, kScheme.size(), kScheme) != 0) {
    return {};
  }
  return value.substr(kScheme.size());
}

std::optional<std::int64_t> Whole(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "no such resource";
    case 405:
      return "method not allowed";
    case 413:
      return "the request is too large";
    case 414:
      return "the request's target is too long";
    default:
      return "the request could not be served";
  }
}

}  // namespace

bool IsLoopback(const std::string& host) {
  if (host == "localhost") {
    return true;
  }
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

HttpApi::HttpApi(StationActions actions, SlotBoard& board, EventHub& hub,
                 std::optional<AccessTokens> tokens, ApiLimits limits)
    : actions_(std::move(actions)),
      board_(board),
      hub_(hub),
      tokens_(std::move(tokens)),
      limits_(limits),
      server_(std::make_unique<httplib::Server>()) {}

HttpApi::~HttpApi() {
  Stop();
}

bool HttpApi::UseTls(const std::string& certificate, const std::string& key, std::string& error) {
  auto tls = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
  if (!tls->is_valid()) {
    error = "the certificate " + certificate + " or the key " + key + " cannot be used";
    return false;
  }
  server_ = std::move(tls);
  return true;
}

bool HttpApi::Listen(const std::string& host, int port, std::string& error) {
  Route();
  const bool bound = port == 0 ? (port_ = server_->bind_to_any_port(host)) > 0
                               : server_->bind_to_port(host, (port_ = port));
  if (!bound) {
    error = "cannot listen on " + host + ":" + std::to_string(port);
  }
  return bound;
}

void HttpApi::Serve() {
  server_->listen_after_bind();
}

void HttpApi::Stop() {
  hub_.Close();
  server_->stop();
}

void HttpApi::Route() {
  httplib::Server& server = *server_;
  // Every stream holds a thread while it is open; the other requests have threads of their own.
  const std::size_t threads = limits_.eventClients + kRequestThreads;
  // The library takes the queue it is given and deletes it.
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_payload_max_length(limits_.jobBytes);
  // The accepted sockets take the listener's options. A port in use is refused (the library's
  // own options would let a second station share it); one left by a station just ended is not.
  server.set_socket_options([](int socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  });
  server.set_keep_alive_timeout(2);

  // Every API request is checked before it is routed; the page asks for a token itself.
  server.set_pre_routing_handler([this](const httplib::Request& request,
                                        httplib::Response& response) {
    if (!tokens_ || !request.path.starts_with("/api/")) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    const std::string token = BearerToken(request);
    if (token.empty() || !tokens_->RoleOf(token)) {
      response.set_header("WWW-Authenticate", "Bearer");
      Refuse(response, 401, token.empty() ? "a token is needed" : "the token is not the station's");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) {
      Refuse(response, response.status, StatusText(response.status));
    }
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        Refuse(response, 500, "the station could not serve the request");
      });

  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(std::string(WebPage()), "text/html; charset=utf-8");
  });
  server.Get("/api/v1/station", [this](const httplib::Request&, httplib::Response& response) {
    Reply(response, actions_.station());
  });
  server.Get("/api/v1/slots", [this](const httplib::Request&, httplib::Response& response) {
    Json slots = Json::array();
    for (const SlotView& slot : board_.Slots()) {
      slots.push_back(SlotBoard::ToJson(slot));
    }
    Reply(response, {{"slots", slots}});
  });
  server.Post(R"(/api/v1/slots/([^/]+)/start)",
              [this](const httplib::Request& request, httplib::Response& response) {
                const std::string slot = request.matches[1];
                switch (actions_.start(slot)) {
                  case StartAnswer::Started:
                    Reply(response, {{"slot", slot}, {"started", true}}, 202);
                    return;
                  case StartAnswer::Busy:
                    Refuse(response, 409, "slot " + slot + " is busy");
                    return;
                  case StartAnswer::UnknownSlot:
                    Refuse(response, 404, "no slot " + slot);
                    return;
                  case StartAnswer::NoBox:
                    Refuse(response, 409, "slot " + slot + " has no box");
                    return;
                  case StartAnswer::Stopping:
                    Refuse(response, 503, "the station is stopping");
                    return;
                  case StartAnswer::NoJob:
                    Refuse(response, 409, "no job is loaded");
                    return;
                }
              });
  server.Post("/api/v1/start", [this](const httplib::Request&, httplib::Response& response) {
    Reply(response, actions_.startAll(), 202);
  });
  server.Post("/api/v1/stop", [this](const httplib::Request&, httplib::Response& response) {
    actions_.stop();
    Reply(response, {{"stopping", true}}, 202);
  });
  server.Put("/api/v1/job", [this](const httplib::Request& request, httplib::Response& response) {
    if (tokens_) {
      const std::optional<Role> role = tokens_->RoleOf(BearerToken(request));
      if (!role || !Allows(*role, Role::Engineer)) {
        Refuse(response, 403, "loading a job needs an engineer's token");
        return;
      }
    }
    // A form's body would be read as parameters: the file comes as it is.
    if (request.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
      Refuse(response, 415, "send the job's file as application/octet-stream");
      return;
    }
    // The program options as query parameters, or as one JSON object in "options".
    Json options = Json::object();
    for (const auto& [name, value] : request.params) {
      if (name != "options") {
        options[name] = value;
        continue;
      }
      const Json given = Json::parse(value, nullptr, false);
      if (!given.is_object()) {
        Refuse(response, 400, "options: not a JSON object");
        return;
      }
      for (const auto& [key, field] : given.items()) {
        options[key] = field;
      }
    }
    if (request.body.empty()) {
      Refuse(response, 400, "the job's file is empty");
      return;
    }
    const JobAnswer answer = actions_.loadJob(request.body, options);
    if (answer.status != 200) {
      Refuse(response, answer.status, answer.error);
      return;
    }
    Reply(response, answer.job);
  });
  server.Get("/api/v1/records",
             [this](const httplib::Request& request, httplib::Response& response) {
               station::AttemptQuery query;
               query.last = 100;
               if (request.has_param("limit")) {
                 const std::optional<std::int64_t> limit = Whole(request.get_param_value("limit"));
                 if (!limit || *limit < 1 || *limit > 10000) {
                   Refuse(response, 400, "limit: a number from 1 to 10000");
                   return;
                 }
                 query.last = *limit;
               }
               if (request.has_param("since")) {
                 query.since = request.get_param_value("since");
               }
               if (request.has_param("result")) {
                 const std::string result = request.get_param_value("result");
                 if (result != "passed" && result != "failed") {
                   Refuse(response, 400, "result: passed or failed");
                   return;
                 }
                 query.passed = result == "passed";
               }
               Json records;
               std::string error;
               if (!actions_.records(query, records, error)) {
                 Refuse(response, 503, "records: " + error);
                 return;
               }
               Reply(response, {{"records", records}});
             });
  server.Get("/api/v1/stats", [this](const httplib::Request&, httplib::Response& response) {
    Json slots = Json::object();
    for (const SlotView& slot : board_.Slots()) {
      slots[slot.name] = {{"job", SlotBoard::ToJson(board_.JobFigures(slot.name))},
                          {"last_hour", SlotBoard::ToJson(board_.HourFigures(slot.name))}};
    }
    Reply(response, {{"station",
                      {{"job", SlotBoard::ToJson(board_.JobFigures())},
                       {"last_hour", SlotBoard::ToJson(board_.HourFigures())}}},
                     {"slots", slots}});
  });
  server.Get("/api/v1/events", [this](const httplib::Request&, httplib::Response& response) {
    if (hub_.subscribers() >= limits_.eventClients) {
      Refuse(response, 503, "too many event streams are open");
      return;
    }
    // Subscribed before the slots are read: an event may come twice, none is lost.
    std::shared_ptr<EventHub::Subscription> subscription = hub_.Subscribe();
    auto waiting = std::make_shared<std::vector<std::string>>();
    for (const SlotView& slot : board_.Slots()) {
      Json event = {{"schema", kEventSchemaVersion}, {"type", "slot_state"}};
      const Json fields = SlotBoard::ToJson(slot);
      for (const auto& [name, value] : fields.items()) {
        event[name == "name" ? "slot" : name] = value;
      }
      waiting->push_back(JsonText(event));
    }
    response.set_header("Cache-Control", "no-store");
    auto lastWrite = std::make_shared<std::chrono::steady_clock::time_point>();
    response.set_chunked_content_provider(
        "text/event-stream",
        [subscription, waiting, lastWrite](std::size_t, httplib::DataSink& sink) {
          std::vector<std::string>& events = *waiting;
          if (events.empty()) {
            std::this_thread::sleep_until(*lastWrite + kStreamBatch);
            if (!subscription->Next(events, kQuietStream)) {
              sink.done();
              return true;
            }
          }
          std::string chunk = events.empty() ? ": the station is here\n\n" : "";
          for (const std::string& event : events) {
            chunk += "data: " + event + "\n\n";
          }
          events.clear();
          *lastWrite = std::chrono::steady_clock::now();
          return sink.write(chunk.data(), chunk.size());
        });
  });
}

}  // namespace pgm::service
