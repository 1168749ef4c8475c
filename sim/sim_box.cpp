#include "sim/sim_box.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "link/sim_device_name.h"

namespace pgm::sim {
namespace {

constexpr std::uint16_t kVendorId = 0x0416;
constexpr std::uint16_t kNormalProductId = 0xA319;
constexpr std::uint16_t kUpdateProductId = 0xA318;

void SendReport(int fd, const ProgrammerReport& report, std::size_t length = kReportSize) {
  const ReportBytes bytes = report.Pack();
  // A client that went away is noticed by the next poll; nothing to do about it here.
  [[maybe_unused]] const ssize_t sent = ::send(fd, bytes.data(), length, MSG_NOSIGNAL);
}

}  // namespace

std::optional<ProgrammerReport> DefaultReply(BoxMode mode, const ProgrammerReport& request) {
  ProgrammerReport reply;
  reply.commandWord =
      mode == BoxMode::Normal ? request.commandWord : (request.commandWord & 0xFF000000U);
  return reply;
}

SimBox::SimBox(Options options) : options_(std::move(options)) {}

SimBox::~SimBox() {
  Unplug();
}

std::uint16_t SimBox::productId() const {
  return options_.mode == BoxMode::Normal ? kNormalProductId : kUpdateProductId;
}

std::string SimBox::SocketPath() const {
  return (std::filesystem::path(options_.folder) /
          SimDeviceFileName(kVendorId, productId(), options_.name))
      .string();
}

void SimBox::SetResponder(Responder responder) {
  std::lock_guard lock(mutex_);
  options_.responder = std::move(responder);
}

void SimBox::SetFaults(std::vector<FaultRule> faults) {
  std::lock_guard lock(mutex_);
  options_.faults = std::move(faults);
  opcodeCounts_.clear();
}

void SimBox::SetLatency(std::chrono::milliseconds latency) {
  std::lock_guard lock(mutex_);
  options_.latency = latency;
}

std::vector<ProgrammerReport> SimBox::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int SimBox::Plug() {
  if (plugged()) {
    return 0;
  }
  Unplug();  // collects the thread of a box that unplugged itself
  // The socket is bound under a name no enumeration lists and renamed once it listens, so the
  // device appears only when it accepts connections.
  const std::string path = SocketPath();
  const std::filesystem::path final(path);
  const std::string staging =
      (final.parent_path() / ("." + final.filename().string() + ".tmp")).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (staging.size() >= sizeof address.sun_path) {
    return ENAMETOOLONG;
  }
  std::memcpy(address.sun_path, staging.c_str(), staging.size() + 1);
  const int listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listenFd < 0) {
    return errno;
  }
  ::unlink(staging.c_str());  // left by a box that died
  if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd, 8) != 0 || ::rename(staging.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::close(listenFd);
    ::unlink(staging.c_str());
    return error;
  }
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) {
    const int error = errno;
    ::close(listenFd);
    ::unlink(path.c_str());
    return error;
  }
  plugged_.store(true, std::memory_order_release);
  server_ = std::thread([this, listenFd, stop = stopFd_] { Serve(listenFd, stop); });
  return 0;
}

void SimBox::Unplug() {
  if (server_.joinable()) {
    if (server_.get_id() == std::this_thread::get_id()) {
      return;  // the serving thread unplugs by leaving its loop
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    server_.join();
  }
  if (stopFd_ >= 0) {
    ::close(stopFd_);
    stopFd_ = -1;
  }
}

std::optional<FaultRule> SimBox::MatchFault(std::uint32_t opcode) {
  const int seen = ++opcodeCounts_[opcode];
  for (const FaultRule& rule : options_.faults) {
    if ((rule.opcode < 0 || static_cast<std::uint32_t>(rule.opcode) == opcode) &&
        (rule.nth == 0 || rule.nth == seen)) {
      return rule;
    }
  }
  return std::nullopt;
}

bool SimBox::Answer(int fd, const ProgrammerReport& request) {
  std::optional<FaultRule> fault;
  std::optional<ProgrammerReport> reply;
  std::chrono::milliseconds latency{};
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    fault = MatchFault(OpcodeOf(request.commandWord));
    reply = options_.responder ? options_.responder(request) : DefaultReply(options_.mode, request);
    latency = options_.latency;
  }
  requestCount_.fetch_add(1, std::memory_order_release);
  if (latency.count() > 0) {
    std::this_thread::sleep_for(latency);
  }
  if (fault) {
    switch (fault->kind) {
      case FaultKind::NoReply:
        return true;
      case FaultKind::Disconnect:
        return false;
      case FaultKind::WrongEcho:
        if (reply) {
          reply->commandWord ^= 0x00000001U;
        }
        break;
      case FaultKind::Status:
        if (reply) {
          reply->paramWords[0] = fault->value;
        }
        break;
      case FaultKind::ShortReport:
        if (reply) {
          SendReport(fd, *reply, 20);
        }
        break;
      case FaultKind::Unsolicited:
        break;
    }
  }
  if (reply) {
    SendReport(fd, *reply);
  }
  if (fault && fault->kind == FaultKind::Unsolicited) {
    ProgrammerReport extra;
    extra.commandWord = kUnsolicitedCommand;
    extra.paramWords.fill(0xA5A5A5A5U);
    SendReport(fd, extra);
  }
  return true;
}

void SimBox::Serve(int listenFd, int stopFd) {
  std::vector<int> clients;
  const std::string path = SocketPath();
  for (bool serving = true; serving;) {
    std::vector<pollfd> fds;
    fds.push_back({stopFd, POLLIN, 0});
    fds.push_back({listenFd, POLLIN, 0});
    for (int client : clients) {
      fds.push_back({client, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (fds[0].revents != 0) {
      break;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        clients.push_back(client);
      }
    }
    std::vector<int> gone;
    for (std::size_t i = 2; i < fds.size() && serving; ++i) {
      if (fds[i].revents == 0) {
        continue;
      }
      ReportBytes bytes{};
      const ssize_t got = ::recv(fds[i].fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        gone.push_back(fds[i].fd);
        continue;
      }
      if (got == static_cast<ssize_t>(kReportSize)) {
        serving = Answer(fds[i].fd, ProgrammerReport::Unpack(bytes.data()));
      }
    }
    for (int fd : gone) {
      std::erase(clients, fd);
      ::close(fd);
    }
  }
  // Unplugged: the file goes first, so a rescan no longer lists the box, then the connections.
  ::unlink(path.c_str());
  ::close(listenFd);
  for (int client : clients) {
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
  }
  plugged_.store(false, std::memory_order_release);
}

}  // namespace pgm::sim
