/*
 * Serves the station over HTTP through two callbacks handed to HttpServer: Admit judges a request
 * by its head and sets how large its body may be, and Answer carries out what its path stands for.
 * Both find the path with FindRoute. Answer checks neither host, token, method nor origin, so it
 * relies on Admit having let the request through. Listen has to succeed before anything is
 * admitted, because it fills hosts_. An event stream is the one reply that goes on: it is polled
 * and takes its events from a hub subscription.
 */
#include "service/http_api.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "service/event_schema.h"
#include "service/json_text.h"
#include "service/web_page.h"
#include "station/record_time.h"

namespace pgm::service {
namespace {

using namespace std::chrono_literals;

// Requests other than event streams are served on this many threads; a stream needs none.
constexpr std::size_t kRequestThreads = 4;
// A stream with nothing to say says so this often, so a proxy or a client sees it alive.
constexpr auto kQuietStream = 15s;
// The body a request other than a job's may bring (none of them reads one).
constexpr std::size_t kSmallBody = 64 * 1024;

HttpResponse Reply(const Json& body, int status = 200) {
  HttpResponse response;
  response.status = status;
  response.body = JsonText(body);
  return response;
}

// The body has one field, as in {"error": "no such resource"}; StartAll puts its reason under the
// same name.
HttpResponse Refuse(int status, std::string_view why) {
  return Reply({{"error", why}}, status);
}

// std::equal with both ends given also compares the lengths, so "Bear" does not match "Bearer".
// The casts are needed because tolower is undefined for a negative char.
bool SameText(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The token of "Authorization: Bearer TOKEN" (the scheme in any case), or empty.
std::string BearerToken(const HttpRequest& request) {
  const std::string value = request.Header("Authorization");
  const std::size_t blank = value.find(' ');
  if (blank == std::string::npos || !SameText(std::string_view(value).substr(0, blank), "Bearer")) {
    return {};
  }
  // The search starts at the first blank and skips however many follow: "bearer   abc" gives
  // "abc". A scheme followed by blanks alone gives an empty token, which Admit reports as missing.
  const std::size_t token = value.find_first_not_of(' ', blank);
  return token == std::string::npos ? std::string() : value.substr(token);
}

// The text has to be a number from end to end: "50" gives 50, while an empty text, "50x", "+50"
// and a number too large for 64 bits give none.
std::optional<std::int64_t> Whole(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// The routes: each path the station serves and the one method it serves it with.
enum class Route { Page, Station, Slots, StartSlot, StartAll, Stop, Job, Records, Stats, Events };

struct RouteFound {
  std::optional<Route> route;
  std::string method;  // the one the path is served with
  std::string slot;    // a slot's start: the slot
};

RouteFound FindRoute(const std::string& path) {
  static const std::vector<std::tuple<std::string_view, std::string_view, Route>> kRoutes = {
      {"/", "GET", Route::Page},
      {"/api/v1/station", "GET", Route::Station},
      {"/api/v1/slots", "GET", Route::Slots},
      {"/api/v1/start", "POST", Route::StartAll},
      {"/api/v1/stop", "POST", Route::Stop},
      {"/api/v1/job", "PUT", Route::Job},
      {"/api/v1/records", "GET", Route::Records},
      {"/api/v1/stats", "GET", Route::Stats},
      {"/api/v1/events", "GET", Route::Events}};
  for (const auto& [route, method, name] : kRoutes) {
    if (path == route) {
      return {name, std::string(method), {}};
    }
  }
  constexpr std::string_view kSlots = "/api/v1/slots/";
  constexpr std::string_view kStart = "/start";
  // The path must be longer than both parts together, or they could share a slash:
  // "/api/v1/slots/start" begins and ends as required but names no slot. "/api/v1/slots/3/start"
  // gives slot "3", and a slot with a slash in it is no route.
  if (path.size() > kSlots.size() + kStart.size() && path.starts_with(kSlots) &&
      path.ends_with(kStart)) {
    const std::string slot =
        path.substr(kSlots.size(), path.size() - kSlots.size() - kStart.size());
    if (slot.find('/') == std::string::npos) {
      return {Route::StartSlot, "POST", slot};
    }
  }
  return {};
}

bool ChangesState(const std::string& method) {
  return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

// The events of one client: the slots as they are, then each event as it comes.
class EventStream : public HttpStream {
 public:
  EventStream(std::unique_ptr<EventHub::Subscription> subscription, std::vector<std::string> first)
      : subscription_(std::move(subscription)), waiting_(std::move(first)) {}

  // Next is asked with no wait, so a poll does not sit waiting for an event. It is asked only when
  // waiting_ is empty, which sends the first slot states before anything from the hub. A dropped
  // subscriber still gets its last events, as Next returns true for those, and the poll after that
  // ends the stream.
  Step Poll(std::string& chunk) override {
    if (waiting_.empty() && !subscription_->Next(waiting_, 0ms)) {
      return Step::End;
    }
    const auto now = std::chrono::steady_clock::now();
    if (waiting_.empty()) {
      if (now - lastWrite_ >= kQuietStream) {
        // A line that begins with a colon is a comment in the event stream format, so clients see
        // traffic but no event.
        chunk = ": the station is here\n\n";
        lastWrite_ = now;
      }
      return Step::More;
    }
    for (const std::string& event : waiting_) {
      // The blank line closes an event. All that wait go out in one chunk, each with its own
      // "data: " and blank line.
      chunk += "data: " + event + "\n\n";
    }
    waiting_.clear();
    lastWrite_ = now;
    return Step::More;
  }

 private:
  std::unique_ptr<EventHub::Subscription> subscription_;
  std::vector<std::string> waiting_;
  std::chrono::steady_clock::time_point lastWrite_ = std::chrono::steady_clock::now();
};

}  // namespace

HttpApi::HttpApi(StationActions actions, SlotBoard& board, EventHub& hub,
                 std::optional<AccessTokens> tokens, ApiLimits limits,
                 std::vector<std::string> serverNames)
    : actions_(std::move(actions)),
      board_(board),
      hub_(hub),
      tokens_(std::move(tokens)),
      limits_(limits),
      serverNames_(std::move(serverNames)),
      server_(std::make_unique<HttpServer>([this](const HttpRequest& head) { return Admit(head); },
                                           [this](HttpRequest& request) { return Answer(request); },
                                           limits.http, kRequestThreads)) {}

HttpApi::~HttpApi() {
  Stop();
}

bool HttpApi::UseTls(const std::string& certificate, const std::string& key, std::string& error) {
  return server_->UseTls(certificate, key, error);
}

bool HttpApi::Listen(const std::string& host, int port, std::string& error) {
  if (!server_->Listen(host, port, error)) {
    return false;
  }
  // The policy takes the port the server reports, not the argument, because IsOwnOrigin compares
  // an origin's port with it. tls() is read once, here, and decides between http and https
  // origins, so UseTls belongs before Listen.
  hosts_.emplace(host, serverNames_, server_->port(), server_->tls());
  return true;
}

int HttpApi::port() const {
  return server_->port();
}

void HttpApi::Serve() {
  server_->Run();
}

// Closing the hub first lets open event streams run out: their polls deliver what is queued and
// then end. The hub stays closed, so a later subscription to it ends at once.
void HttpApi::Stop() {
  hub_.Close();
  server_->Stop();
}

// The order of the checks decides which refusal a client sees. With tokens, an unknown path under
// /api/ gives 401 to a client without one, and 404 only to a client whose token is known.
HttpAdmission HttpApi::Admit(const HttpRequest& head) const {
  HttpAdmission admission;
  // A page of another site reaches the station under its own name once that name points here:
  // only the station's own names are answered.
  if (!head.HasHeader("Host")) {
    admission.refusal = Refuse(400, "the request names no host");
    return admission;
  }
  if (!hosts_ || !hosts_->Serves(head.Header("Host"))) {
    admission.refusal = Refuse(421, "the station does not serve the host the request names");
    return admission;
  }
  // The page at "/" lies outside /api/, so a browser can load it without a token. Any role is
  // enough here; the job route asks for more below.
  if (tokens_ && head.path.starts_with("/api/")) {
    const std::string token = BearerToken(head);
    if (token.empty() || !tokens_->RoleOf(token)) {
      admission.refusal =
          Refuse(401, token.empty() ? "a token is needed" : "the token is not the station's");
      admission.refusal->headers.emplace_back("WWW-Authenticate", "Bearer");
      return admission;
    }
  }
  const RouteFound found = FindRoute(head.path);
  if (!found.route) {
    admission.refusal = Refuse(404, "no such resource");
    return admission;
  }
  if (head.method != found.method) {
    admission.refusal = Refuse(405, "method not allowed");
    admission.refusal->headers.emplace_back("Allow", found.method);
    return admission;
  }
  // A browser names the page behind every request that may change something; a page of
  // another site may send one, but the station does not act on it. A client that is no page
  // (curl, a PLC) names none.
  if (ChangesState(head.method) && head.HasHeader("Origin") &&
      !hosts_->IsOwnOrigin(head.Header("Origin"))) {
    admission.refusal = Refuse(403, "a page of another site may not act on the station");
    return admission;
  }
  admission.bodyLimit = kSmallBody;
  // The token check above let every role through, so the role is looked up again and must allow an
  // engineer's work. A station without tokens has no roles to compare. Only this route gets the
  // large body limit, and only once its checks are passed.
  if (*found.route == Route::Job) {
    if (tokens_) {
      const std::optional<Role> role = tokens_->RoleOf(BearerToken(head));
      if (!role || !Allows(*role, Role::Engineer)) {
        admission.refusal = Refuse(403, "loading a job needs an engineer's token");
        return admission;
      }
    }
    // A form's body would be read as parameters: the file comes as it is.
    if (head.Header("Content-Type").starts_with("application/x-www-form-urlencoded")) {
      admission.refusal = Refuse(415, "send the job's file as application/octet-stream");
      return admission;
    }
    admission.bodyLimit = limits_.jobBytes;
  }
  return admission;
}

HttpReply HttpApi::Answer(HttpRequest& request) {
  const RouteFound found = FindRoute(request.path);
  if (!found.route) {
    return Refuse(404, "no such resource");
  }
  switch (*found.route) {
    case Route::Page: {
      HttpResponse page;
      page.contentType = "text/html; charset=utf-8";
      page.body = std::string(WebPage());
      page.headers.emplace_back("Cache-Control", "no-store");
      return page;
    }
    case Route::Station:
      return Reply(actions_.station());
    case Route::Slots: {
      Json slots = Json::array();
      for (const SlotView& slot : board_.Slots()) {
        slots.push_back(SlotBoard::ToJson(slot));
      }
      return Reply({{"slots", slots}});
    }
    case Route::StartSlot:
      return StartSlot(found.slot);
    case Route::StartAll:
      return StartAll();
    case Route::Stop:
      actions_.stop();
      // 202 says that the stop was asked for, not that the runs have ended.
      return Reply({{"stopping", true}}, 202);
    case Route::Job:
      return LoadJob(request);
    case Route::Records:
      return Records(request);
    case Route::Stats:
      return Stats();
    case Route::Events:
      return Events();
  }
  return Refuse(404, "no such resource");
}

// 404 means the slot does not exist, 409 that its present state or the lack of a job forbids a
// start, and 503 that the station is going down. The switch has no default, so a compiler can
// point out a StartAnswer without a case; such a value would end in the 500 below.
HttpResponse HttpApi::StartSlot(const std::string& slot) {
  switch (actions_.start(slot)) {
    case StartAnswer::Started:
      return Reply({{"slot", slot}, {"started", true}}, 202);
    case StartAnswer::Busy:
      return Refuse(409, "slot " + slot + " is busy");
    case StartAnswer::UnknownSlot:
      return Refuse(404, "no slot " + slot);
    case StartAnswer::NoBox:
      return Refuse(409, "slot " + slot + " has no box");
    case StartAnswer::Stopping:
      return Refuse(503, "the station is stopping");
    case StartAnswer::NoJob:
      return Refuse(409, "no job is loaded");
  }
  return Refuse(500, "the station could not serve the request");
}

HttpResponse HttpApi::StartAll() {
  Json answer = actions_.startAll();
  const Json& started = answer["started"];
  // One started slot is enough for 202, even if others could not start; the client finds those
  // under "not_started". Indexing adds a missing key as null, which counts as empty.
  if (!started.empty()) {
    return Reply(answer, 202);
  }
  // Nothing started: a client that reads only the status must not take it for a start.
  const Json& notStarted = answer["not_started"];
  // all_of is true for an empty range, so emptiness is tested first; without that, a station with
  // no slot to start would be told that no job is loaded. The reasons "no job" and "busy" together
  // give "no slot could start".
  const bool noJob =
      !notStarted.empty() && std::all_of(notStarted.begin(), notStarted.end(),
                                         [](const Json& why) { return why == "no job"; });
  answer["error"] = noJob                ? "no job is loaded"
                    : notStarted.empty() ? "the station has no slot with a box"
                                         : "no slot could start";
  return Reply(answer, 409);
}

HttpResponse HttpApi::LoadJob(const HttpRequest& request) {
  // The program options as query parameters, or as one JSON object in "options".
  Json options = Json::object();
  for (const auto& [name, value] : request.params) {
    if (name != "options") {
      // A plain parameter stays text, so x=3 becomes "3", while options={"x":3} keeps the number.
      // If both name the same option, the one the loop reaches later wins.
      options[name] = value;
      continue;
    }
    // With exceptions turned off, malformed text parses to a discarded value, which is no object,
    // so it gets the same 400 as a list or a bare number.
    const Json given = Json::parse(value, nullptr, false);
    if (!given.is_object()) {
      return Refuse(400, "options: not a JSON object");
    }
    for (const auto& [key, field] : given.items()) {
      options[key] = field;
    }
  }
  if (request.body.empty()) {
    return Refuse(400, "the job's file is empty");
  }
  const JobAnswer answer = actions_.loadJob(request.body, options);
  // Only 200 counts as loaded; any other status is passed on to the client as it is, with the
  // action's own reason.
  if (answer.status != 200) {
    return Refuse(answer.status, answer.error);
  }
  return Reply(answer.job);
}

// Each parameter given sets one field of the query, and a value that cannot be used refuses the
// request instead of being ignored. Without "limit" 100 is asked for; 0 and 10001 are both
// refused.
HttpResponse HttpApi::Records(const HttpRequest& request) {
  station::AttemptQuery query;
  query.last = 100;
  if (request.HasParam("limit")) {
    const std::optional<std::int64_t> limit = Whole(request.Param("limit"));
    if (!limit || *limit < 1 || *limit > 10000) {
      return Refuse(400, "limit: a number from 1 to 10000");
    }
    query.last = *limit;
  }
  if (request.HasParam("since")) {
    const std::string since = request.Param("since");
    if (!station::IsRecordTime(since)) {
      return Refuse(400, "since: a UTC time such as 2026-12-17T04:30");
    }
    query.since = since;
  }
  if (request.HasParam("result")) {
    const std::string result = request.Param("result");
    if (result != "passed" && result != "failed") {
      return Refuse(400, "result: passed or failed");
    }
    query.passed = result == "passed";
  }
  Json records;
  std::string error;
  if (!actions_.records(query, records, error)) {
    return Refuse(503, "records: " + error);
  }
  return Reply({{"records", records}});
}

// The figures come from separate calls to the board, so a run that ends in between may be counted
// in one and not in another. The slots' figures need not add up to the station's.
HttpResponse HttpApi::Stats() {
  Json slots = Json::object();
  for (const SlotView& slot : board_.Slots()) {
    slots[slot.name] = {{"job", SlotBoard::ToJson(board_.JobFigures(slot.name))},
                        {"last_hour", SlotBoard::ToJson(board_.HourFigures(slot.name))}};
  }
  return Reply({{"station",
                 {{"job", SlotBoard::ToJson(board_.JobFigures())},
                  {"last_hour", SlotBoard::ToJson(board_.HourFigures())}}},
                {"slots", slots}});
}

HttpReply HttpApi::Events() {
  // A subscriber the hub has dropped for falling behind no longer counts, even while its stream is
  // still sending its last events.
  if (hub_.subscribers() >= limits_.eventClients) {
    return Refuse(503, "too many event streams are open");
  }
  // Subscribed before the slots are read: an event may come twice, none is lost.
  std::unique_ptr<EventHub::Subscription> subscription = hub_.Subscribe();
  std::vector<std::string> first;
  for (const SlotView& slot : board_.Slots()) {
    Json event = {{"schema", kEventSchemaVersion}, {"type", "slot_state"}};
    const Json fields = SlotBoard::ToJson(slot);
    for (const auto& [name, value] : fields.items()) {
      // The board calls the slot "name" and the events call it "slot", so that one key is changed
      // and the others are copied as they are.
      event[name == "name" ? "slot" : name] = value;
    }
    first.push_back(JsonText(event));
  }
  // The stream owns the subscription, so destroying the stream takes the client out of the hub.
  return std::make_shared<EventStream>(std::move(subscription), std::move(first));
}

}  // namespace pgm::service
