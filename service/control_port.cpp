/*
 * Serves a line-based text protocol over TCP that starts, stops and queries the station's slots.
 * Start opens the listener and a wake pipe and runs Accept on a thread; Accept gives each client
 * it admits a thread in Serve, which cuts the bytes into lines and answers them through Authorize
 * or Reply. mutex_ guards the client list and the per-address counts of clients without authority,
 * guessesMutex_ the record of wrong tokens. Stop writes to the pipe, which every poll here
 * watches, then joins the threads.
 */
#include "service/control_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <sstream>
#include <utility>

#include "common/hex_format.h"

namespace pgm::service {
namespace {

// A line of 256 characters is taken, one of 257 refused. It also limits how much Serve keeps of a
// line whose end has not come.
constexpr std::size_t kLongestLine = 256;
// The addresses whose wrong AUTHs are kept at most; those of an address that has given none for
// longer than kForgetGuesses go first.
constexpr std::size_t kMostGuessingAddresses = 4096;
constexpr std::chrono::minutes kForgetGuesses{10};

// Any run of white space parts two words, so a blank line gives none.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) {
    words.push_back(word);
  }
  return words;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    // toupper is defined only for EOF and the values of unsigned char, so a char that may be
    // negative is cast first.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

// Printable ASCII and tabs only: a zero byte, a carriage return inside the line or a byte from
// 0x80 up fails. An empty line passes.
bool IsText(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte < 0x7F);
  });
}

// A character of an HTTP token (a method, a header's name).
bool IsHttpTokenChar(char c) {
  // Meant for lines that passed IsText: strchr also finds the closing zero of its string, so a
  // zero byte would count as a token character.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// HTTP/1.1, HTTP/2, http/1.0, ...
bool IsHttpVersion(const std::string& word) {
  if (word.size() < 6 || Upper(word.substr(0, 5)) != "HTTP/") {
    return false;
  }
  // "HTTP/1.1" leaves "1.1", whose parts "1" and "1" both pass; "HTTP/2" has no dot and is tested
  // whole; "HTTP/1." fails on its empty second part.
  const std::string number = word.substr(5);
  const auto dot = number.find('.');
  const auto digits = [](const std::string& part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
  };
  return dot == std::string::npos ? digits(number)
                                  : digits(number.substr(0, dot)) && digits(number.substr(dot + 1));
}

// Whether `line` is an HTTP request line ("POST / HTTP/1.1") or a header ("Host: x"): what a
// browser sends first when a page posts to the port. No line of the port is either.
bool LooksLikeHttp(const std::string& line) {
  // In "Host: x" the scan stops at the colon, so it is a header. In "START A" it stops at the
  // space, and two words are too few for a request line.
  const auto name = std::find_if_not(line.begin(), line.end(), IsHttpTokenChar);
  if (name != line.begin() && name != line.end() && *name == ':') {
    return true;
  }
  const std::vector<std::string> words = Words(line);
  return words.size() >= 3 && std::all_of(words[0].begin(), words[0].end(), IsHttpTokenChar) &&
         IsHttpVersion(words.back());
}

// The address a client's limits go by: an IPv4 address (also when it comes mapped into IPv6),
// or the /64 an IPv6 address lies in (one host may hold every address of it).
std::string AddressKey(const sockaddr_storage& peer) {
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return text;
  }
  if (peer.ss_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    // Mapped addresses all begin with the same eight zero bytes, so without this case every IPv4
    // client of an IPv6 listener would share one /64 key.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      in_addr v4{};
      std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
      ::inet_ntop(AF_INET, &v4, text, sizeof text);
      return text;
    }
    // The last eight bytes stay zero, so all addresses with the same first eight give the same
    // text.
    in6_addr prefix{};
    std::memcpy(prefix.s6_addr, v6.s6_addr, 8);
    ::inet_ntop(AF_INET6, &prefix, text, sizeof text);
    return std::string(text) + "/64";
  }
  // Peers of any other family share this one key.
  return "-";
}

// One try to write a line, for a client let go at once: what does not fit now is dropped.
void SendOnce(int fd, const std::string& reply) {
  // With MSG_NOSIGNAL a client already gone gives an error here, not a SIGPIPE, which by default
  // ends the process.
  const std::string line = reply + "\n";
  static_cast<void>(::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT));
}

// Rounded up: with 0.4 ms left, poll waits 1 ms, where 0 would make the caller's loop spin until
// the time came. A time already past gives 0, and a far one is cut to INT_MAX, the most poll can
// take.
int MillisecondsUntil(std::chrono::steady_clock::time_point until) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
          .count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

}  // namespace

ControlPort::ControlPort(StationActions actions, SlotBoard& board,
                         std::optional<AccessTokens> tokens, ControlLimits limits)
    : actions_(std::move(actions)), board_(board), tokens_(std::move(tokens)), limits_(limits) {}

ControlPort::~ControlPort() {
  // The threads use the members, so they are joined before any member is destroyed.
  Stop();
}

// After a failure the descriptors opened so far stay in the members, for Stop to close.
bool ControlPort::Start(const std::string& host, int port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int failed = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
      failed != 0) {
    error = host + ": " + ::gai_strerror(failed);
    return false;
  }
  // bind still reads the address from this list, so it is freed on return, whichever way that
  // comes.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
  listener_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // SO_REUSEADDR lets the port be bound again while connections of an earlier run are still in
  // TIME_WAIT.
  if (listener_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(listener_, found->ai_addr, found->ai_addrlen) != 0 || ::listen(listener_, 16) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    error = "cannot listen on " + host + ":" + service + ": " + std::strerror(errno);
    return false;
  }
  // The port is read back from the socket, because a request for port 0 lets the system choose
  // one.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = bound.ss_family == AF_INET6
              ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
              : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
  // Started last: the thread reads listener_ and wake_ from its first step.
  acceptor_ = std::jthread([this] { Accept(); });
  return true;
}

// A second call finds nothing to do, since the first leaves the descriptors at -1 and no thread to
// join.
void ControlPort::Stop() {
  if (wake_[1] >= 0) {
    // No thread reads this byte, so the pipe stays readable and wakes each of them, also one that
    // polls only later.
    static_cast<void>(::write(wake_[1], "x", 1));
  }
  // The acceptor ends first, so no client can be added once the list has been emptied below.
  if (acceptor_.joinable()) {
    acceptor_.join();
  }
  // Each client sees the wake-up wherever it waits (for a line, to write a reply, for its turn
  // at AUTH), closes its connection and is joined; outside the lock, which a leaving client takes.
  std::vector<Client> leaving;
  {
    std::lock_guard lock(mutex_);
    leaving.swap(clients_);
  }
  // Destroying a jthread joins it. The descriptors are closed only after this, as the clients poll
  // the pipe until they end.
  leaving.clear();
  for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
}

// True when the port stops, false when `until` comes first. After an interrupting signal the time
// left is worked out anew, so the wait grows no longer.
bool ControlPort::StopsBy(Clock::time_point until) const {
  for (;;) {
    pollfd watched{wake_[0], POLLIN, 0};
    const int ready = ::poll(&watched, 1, MillisecondsUntil(until));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    return ready != 0 && watched.revents != 0;
  }
}

void ControlPort::Accept() {
  for (;;) {
    pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // Looked at before the listener, so a connection that arrives together with the stop is not
    // accepted.
    if (watched[1].revents != 0) {
      return;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // The client's socket does not block, so recv in Serve cannot hold its thread where the
    // wake-up would not reach it.
    const int client = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
    // While descriptors are short the listener stays readable and poll would return at once, hence
    // the pause below. Other failures go straight to the next round.
    if (client < 0) {
      // Out of descriptors or memory, the connection stays queued: a while before the next try.
      if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) &&
          StopsBy(Clock::now() + std::chrono::milliseconds(100))) {
        return;
      }
      continue;
    }
    const std::string address = AddressKey(peer);
    // Joining under this lock cannot deadlock: `done` is set only after Serve has returned, when
    // the thread no longer needs mutex_.
    std::lock_guard lock(mutex_);
    // The threads of clients that left are joined before another comes.
    std::erase_if(clients_, [](const Client& gone) { return gone.done->load(); });
    if (clients_.size() >= limits_.clients) {
      SendOnce(client, "#ERR too many clients");
      ::close(client);
      continue;
    }
    // At a station with tokens, a client counts as its address's until it gives a right one.
    if (tokens_) {
      // With a limit of 4, the fifth client from an address is refused while four others there
      // have yet to give a right token.
      const auto counted = unauthorized_.find(address);
      if (counted != unauthorized_.end() && counted->second >= limits_.unauthorizedPerAddress) {
        SendOnce(client, "#ERR too many clients from this address");
        ::close(client);
        continue;
      }
      // Serve gives this back once through LeaveUnauthorized, at a right token or when the client
      // leaves.
      ++unauthorized_[address];
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    clients_.push_back({done, std::jthread([this, client, address, done] {
                          Serve(client, address);
                          *done = true;
                        })});
  }
}

void ControlPort::LeaveUnauthorized(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto counted = unauthorized_.find(address);
  // An entry goes when its count reaches zero, so the map holds only addresses that have such
  // clients now.
  if (counted != unauthorized_.end() && --counted->second == 0) {
    unauthorized_.erase(counted);
  }
}

// True when the whole reply went out; after false, Serve closes the connection. One deadline
// covers all the pieces, so a client that reads a few bytes at a time does not get a new one for
// each.
bool ControlPort::Send(int client, const std::string& reply) const {
  const std::string line = reply + "\n";
  const Clock::time_point deadline = Clock::now() + limits_.writeTime;
  std::size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t wrote =
        ::send(client, line.data() + sent, line.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (wrote > 0) {
      sent += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      return false;
    }
    // The client reads no more: it has until the deadline, unless the port stops first.
    if (Clock::now() >= deadline) {
      return false;
    }
    // An interrupted poll leaves both revents at zero, and the loop tries to send again.
    pollfd watched[2] = {{client, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(watched, 2, MillisecondsUntil(deadline)) < 0 && errno != EINTR) {
      return false;
    }
    if (watched[1].revents != 0) {
      return false;
    }
  }
  return true;
}

// The loop is left by break or by clearing `open`, not by return, so the address's count and the
// descriptor are given back at the end in every case.
void ControlPort::Serve(int client, const std::string& address) {
  // Without tokens a client has authority from the start, so it has no deadline and is not counted
  // for its address.
  bool authorized = !tokens_;
  bool counted = !authorized;  // among its address's clients without authority
  const std::optional<Clock::time_point> deadline =
      authorized ? std::nullopt : std::optional(Clock::now() + limits_.authTime);
  bool first = true;        // no line with a word has come yet
  bool discarding = false;  // the rest of a line that was too long
  bool open = true;
  std::string pending;
  char buffer[512];
  while (open) {
    if (!authorized && Clock::now() >= *deadline) {
      SendOnce(client, "#ERR no AUTH in time");
      break;
    }
    pollfd watched[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(watched, 2, authorized ? -1 : MillisecondsUntil(*deadline)) < 0 && errno != EINTR) {
      break;
    }
    if (watched[1].revents != 0) {
      break;
    }
    // The wait ran out or was interrupted; the deadline is tested at the top of the loop.
    if (watched[0].revents == 0) {
      continue;
    }
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    // One recv may bring several lines or part of one: "STOP\nSTA" runs STOP and keeps "STA" until
    // the rest comes.
    for (auto end = pending.find('\n'); open && end != std::string::npos;
         end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // This is the tail of a line already answered as too long. It gets no second reply, and the
      // line after it is read as usual.
      if (discarding) {
        discarding = false;
        continue;
      }
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      // The first line tells a client of the port from a browser (or anything else) that
      // reached it: one that is not a line of the port's is let go before anything runs.
      if (first && (line.size() > kLongestLine || !IsText(line) || !Words(line).empty())) {
        first = false;
        const char* refusal = line.size() > kLongestLine ? "#ERR the line is too long"
                              : !IsText(line)            ? "#ERR the line is not text"
                              : LooksLikeHttp(line)
                                  ? "#ERR an HTTP request: this is the line-control port"
                                  : nullptr;
        if (refusal != nullptr) {
          SendOnce(client, refusal);
          open = false;
          break;
        }
      }
      std::string reply;
      if (line.size() > kLongestLine) {
        reply = "#ERR the line is too long";
      } else if (const std::vector<std::string> words = Words(line);
                 tokens_ && IsText(line) && !words.empty() && Upper(words[0]) == "AUTH") {
        // A client that has authority may send AUTH again: a wrong token then gets the error but
        // does not take the authority away, and no deadline applies.
        const std::optional<std::string> answer =
            Authorize(words, address, authorized, authorized ? std::nullopt : deadline);
        // No answer means that the port stops or the time for AUTH ran out; only in the second
        // case is the client told.
        if (!answer) {
          if (!authorized && Clock::now() >= *deadline) {
            SendOnce(client, "#ERR no AUTH in time");
          }
          open = false;
          break;
        }
        reply = *answer;
        // The address's place is freed now, not when the client leaves, and clearing `counted`
        // keeps it from being given back twice.
        if (authorized && counted) {
          LeaveUnauthorized(address);
          counted = false;
        }
      } else {
        reply = Reply(line, authorized);
      }
      open = Send(client, reply);
    }
    // After 300 bytes without a line end, the error goes out once, the bytes are dropped and
    // `discarding` holds until the next newline, however much comes before it. If no line has come
    // yet, the connection ends instead.
    if (open && pending.size() > kLongestLine) {
      if (first) {
        SendOnce(client, "#ERR the line is too long");
        break;
      }
      if (!discarding && !Send(client, "#ERR the line is too long")) {
        break;
      }
      discarding = true;
      pending.clear();
    }
  }
  if (counted) {
    LeaveUnauthorized(address);
  }
  ::close(client);
}

// Gives the reply to an AUTH line, or none when the port stops or the deadline passes first. Wrong
// tokens count for the address, not the connection, so connecting again does not shorten the wait.
std::optional<std::string> ControlPort::Authorize(const std::vector<std::string>& words,
                                                  const std::string& address, bool& authorized,
                                                  std::optional<Clock::time_point> deadline) {
  for (;;) {
    Clock::time_point turn;
    {
      std::lock_guard lock(guessesMutex_);
      const Clock::time_point now = Clock::now();
      auto guesses = guesses_.find(address);
      if (guesses == guesses_.end() || guesses->second.next <= now) {
        // The address's turn: the token is looked at, and the turn taken, under one lock.
        if (words.size() == 2 && tokens_->RoleOf(words[1])) {
          // A right token wipes the address's record, so a later mistake starts from the first
          // delay again.
          if (guesses != guesses_.end()) {
            guesses_.erase(guesses);
          }
          authorized = true;
          return "#OK";
        }
        // Old records are cleared out only when a new address needs one. `guesses` is the end
        // iterator here, so no erasure can remove the entry it stands for.
        if (guesses == guesses_.end()) {
          std::erase_if(guesses_, [&](const auto& entry) {
            return entry.second.next + kForgetGuesses < now;
          });
          if (guesses_.size() >= kMostGuessingAddresses) {
            guesses_.erase(std::min_element(
                guesses_.begin(), guesses_.end(),
                [](const auto& a, const auto& b) { return a.second.next < b.second.next; }));
          }
          guesses = guesses_.emplace(address, Guesses{}).first;
        }
        Guesses& wrong = guesses->second;
        ++wrong.wrong;
        // The delay doubles with each wrong token up to the limit. With a first delay of 500 ms
        // and a longest of 3 s, the waits are 500, 1000 and 2000 ms, and the fourth, 4000, is cut
        // to 3000.
        std::chrono::milliseconds delay = limits_.firstAuthDelay;
        for (int n = 1; n < wrong.wrong && delay < limits_.longestAuthDelay; ++n) {
          delay *= 2;
        }
        wrong.next = now + std::min(delay, limits_.longestAuthDelay);
        return "#ERR the token is not the station's";
      }
      // Copied under the lock, because another client of the address may erase the record once it
      // is released.
      turn = guesses->second.next;
    }
    // Not yet the address's turn: wait for it (another of its clients may take it first).
    const Clock::time_point until = deadline ? std::min(turn, *deadline) : turn;
    // The lock is free during this wait, so other addresses are served meanwhile. Afterwards the
    // loop looks the address up anew.
    if (StopsBy(until) || (deadline && Clock::now() >= *deadline)) {
      return std::nullopt;
    }
  }
}

// Authority is tested before the word count and the command, so a client without it gets the same
// answer to a known command as to an unknown one.
std::string ControlPort::Reply(const std::string& line, bool authorized) {
  if (!IsText(line)) {
    return "#ERR the line is not text";
  }
  const std::vector<std::string> words = Words(line);
  if (words.empty()) {
    return "#ERR an empty line";
  }
  const std::string command = Upper(words[0]);
  const std::string argument = words.size() > 1 ? words[1] : std::string();
  if (command == "AUTH") {
    // A station with tokens looks at AUTH in Authorize, in the address's turn.
    return tokens_ ? "#ERR the token is not the station's" : "#OK";
  }
  if (!authorized) {
    return "#ERR AUTH first";
  }
  // STOP acts on the whole station, so "STOP A" is refused and not taken as a stop of one slot.
  // START, STATUS and RESULT may name a slot.
  if (words.size() > 2 || (words.size() == 2 && (command == "STOP" || command == "JOB"))) {
    return "#ERR too many words";
  }
  if (command == "START") {
    if (argument.empty()) {
      const Json answer = actions_.startAll();
      // One started slot is enough: with A started and B busy the answer is still "#OK".
      if (!answer["started"].empty()) {
        return "#OK";
      }
      // Nothing started, so the first slot that is busy or lacks a job decides the answer; other
      // reasons end in the general error below.
      for (const auto& [slot, why] : answer["not_started"].items()) {
        if (why == "busy") {
          return "#BUSY";
        }
        if (why == "no job") {
          return "#ERR no job is loaded";
        }
      }
      return "#ERR no slot may start";
    }
    switch (actions_.start(argument)) {
      case StartAnswer::Started:
        return "#OK";
      case StartAnswer::Busy:
        return "#BUSY";
      case StartAnswer::UnknownSlot:
        return "#ERR no slot " + argument;
      case StartAnswer::NoBox:
        return "#ERR slot " + argument + " has no box";
      case StartAnswer::Stopping:
        return "#ERR the station is stopping";
      case StartAnswer::NoJob:
        return "#ERR no job is loaded";
    }
  }
  if (command == "STOP") {
    actions_.stop();
    return "#OK";
  }
  if (command == "STATUS") {
    if (argument.empty()) {
      // Names and states alternate, in the order the board gives the slots; a board without slots
      // answers "#STATE" alone.
      std::string reply = "#STATE";
      for (const SlotView& slot : board_.Slots()) {
        reply += " " + slot.name + " " + std::string(SlotStateName(slot.state));
      }
      return reply;
    }
    const std::optional<SlotView> slot = board_.Slot(argument);
    return slot ? "#STATE " + argument + " " + std::string(SlotStateName(slot->state))
                : "#ERR no slot " + argument;
  }
  if (command == "RESULT") {
    if (argument.empty()) {
      return "#ERR RESULT <slot>";
    }
    const std::optional<SlotView> slot = board_.Slot(argument);
    if (!slot) {
      return "#ERR no slot " + argument;
    }
    // Only a passed or failed slot has a result to report; one that is neither of these nor busy
    // answers as STATUS would.
    switch (slot->state) {
      case SlotState::Busy:
        return "#BUSY";
      case SlotState::Passed:
        // The dash keeps the reply at three words when no serial is known, as in "#PASS A -".
        return "#PASS " + argument + " " + (slot->serial ? Hex8(*slot->serial) : "-");
      case SlotState::Failed:
        // An empty reason gives way to the slot's result text.
        return "#FAIL " + argument + " " + std::to_string(slot->systemCode) + " " +
               (slot->reason.empty() ? slot->result : slot->reason);
      default:
        return "#STATE " + argument + " " + std::string(SlotStateName(slot->state));
    }
  }
  if (command == "JOB") {
    // The station is asked once, so the four fields below come from the same answer.
    const Json job = actions_.station()["job"];
    if (!job.is_object()) {
      return "#ERR no job is loaded";
    }
    return "#OK " + job.value("file", "") + " " + job.value("sha256", "") + " " +
           job.value("model", "") + " " + job.value("port", "");
  }
  return "#ERR unknown command";
}

}  // namespace pgm::service
