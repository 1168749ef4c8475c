#include "service/control_port.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <utility>

#include "common/hex_format.h"

namespace pgm::service {
namespace {

constexpr std::size_t kLongestLine = 256;
constexpr std::size_t kMostClients = 16;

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
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

bool IsText(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte < 0x7F);
  });
}

void Send(int fd, const std::string& reply) {
  const std::string line = reply + "\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t wrote = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return;
    }
    sent += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

ControlPort::ControlPort(StationActions actions, SlotBoard& board,
                         std::optional<AccessTokens> tokens)
    : actions_(std::move(actions)), board_(board), tokens_(std::move(tokens)) {}

ControlPort::~ControlPort() {
  Stop();
}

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
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
  listener_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (listener_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(listener_, found->ai_addr, found->ai_addrlen) != 0 || ::listen(listener_, 16) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    error = "cannot listen on " + host + ":" + service + ": " + std::strerror(errno);
    return false;
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = bound.ss_family == AF_INET6
              ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
              : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
  acceptor_ = std::jthread([this] { Accept(); });
  return true;
}

void ControlPort::Stop() {
  if (wake_[1] >= 0) {
    static_cast<void>(::write(wake_[1], "x", 1));
  }
  if (acceptor_.joinable()) {
    acceptor_.join();
  }
  {
    std::lock_guard lock(mutex_);
    clients_.clear();  // each sees the wake-up, closes its client and is joined
  }
  for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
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
    if (watched[1].revents != 0) {
      return;
    }
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      continue;
    }
    std::lock_guard lock(mutex_);
    // The threads of clients that left are joined before another comes.
    std::erase_if(clients_, [](const Client& gone) { return gone.done->load(); });
    if (clients_.size() >= kMostClients) {
      Send(client, "#ERR too many clients");
      ::close(client);
      continue;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    clients_.push_back({done, std::jthread([this, client, done] {
                          Serve(client);
                          *done = true;
                        })});
  }
}

void ControlPort::Serve(int client) {
  bool authorized = !tokens_;
  bool discarding = false;  // the rest of a line that was too long
  std::string pending;
  char buffer[512];
  for (;;) {
    pollfd watched[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0 && errno != EINTR) {
      break;
    }
    if (watched[1].revents != 0) {
      break;
    }
    if (watched[0].revents == 0) {
      continue;
    }
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (discarding) {
        discarding = false;
        continue;
      }
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      Send(client,
           line.size() > kLongestLine ? "#ERR the line is too long" : Reply(line, authorized));
    }
    if (pending.size() > kLongestLine) {
      if (!discarding) {
        Send(client, "#ERR the line is too long");
      }
      discarding = true;
      pending.clear();
    }
  }
  ::close(client);
}

std::string ControlPort::Reply(const std::string& line, bool& authorized) {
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
    if (tokens_ && !(words.size() == 2 && tokens_->RoleOf(argument))) {
      return "#ERR the token is not the station's";
    }
    authorized = true;
    return "#OK";
  }
  if (!authorized) {
    return "#ERR AUTH first";
  }
  if (words.size() > 2 || (words.size() == 2 && (command == "STOP" || command == "JOB"))) {
    return "#ERR too many words";
  }
  if (command == "START") {
    if (argument.empty()) {
      const Json answer = actions_.startAll();
      if (!answer["started"].empty()) {
        return "#OK";
      }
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
    switch (slot->state) {
      case SlotState::Busy:
        return "#BUSY";
      case SlotState::Passed:
        return "#PASS " + argument + " " + (slot->serial ? Hex8(*slot->serial) : "-");
      case SlotState::Failed:
        return "#FAIL " + argument + " " + std::to_string(slot->systemCode) + " " +
               (slot->reason.empty() ? slot->result : slot->reason);
      default:
        return "#STATE " + argument + " " + std::string(SlotStateName(slot->state));
    }
  }
  if (command == "JOB") {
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
