#include "sim/sim_box.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "common/hex_format.h"
#include "common/scoped_fd.h"
#include "link/box_protocol.h"
#include "link/sim_device_name.h"

namespace pgm::sim {
namespace {

// Unlinks a file when it goes out of scope.
class ScopedUnlink {
 public:
  explicit ScopedUnlink(std::string path) : path_(std::move(path)) {}
  ~ScopedUnlink() { ::unlink(path_.c_str()); }
  ScopedUnlink(const ScopedUnlink&) = delete;
  ScopedUnlink& operator=(const ScopedUnlink&) = delete;

 private:
  std::string path_;
};

// An exclusive lock on the folder of the socket files, held while a box publishes its file or
// removes it, so two boxes never both decide to replace the same dead socket. The lock goes with
// the process, so a box that dies holding it blocks nobody.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder)
      : fd_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_.get() < 0) {
      return;
    }
    while (!(held_ = ::flock(fd_.get(), LOCK_EX) == 0) && errno == EINTR) {
    }
  }
  // When not, errno tells why.
  bool held() const { return held_; }

 private:
  ScopedFd fd_;
  bool held_ = false;
};

std::optional<sockaddr_un> AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return std::nullopt;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

int Bind(int fd, const sockaddr_un& address) {
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

// Binds `fd` under a hidden name next to `path` that no enumeration lists. bind() fails on an
// existing file, so a name taken by another box starting at the same time is never shared.
int BindStaging(int fd, const std::filesystem::path& path, std::string& staging) {
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name(1, '.');
    name += path.filename().string();
    name += '.';
    name += Hex8(static_cast<std::uint32_t>(random()));
    name += ".tmp";
    staging = (path.parent_path() / name).string();
    const auto address = AddressOf(staging);
    if (!address) {
      return ENAMETOOLONG;
    }
    if (const int error = Bind(fd, *address); error != EADDRINUSE) {
      return error;
    }
  }
  return EADDRINUSE;
}

// Whether a box accepts connections at `address`: 0 when one does, else why not (ECONNREFUSED
// also for a file that is no socket).
int Probe(const sockaddr_un& address) {
  const ScopedFd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (probe.get() < 0) {
    return errno;
  }
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return 0;
  }
  // A full backlog, or a socket of another kind, is still someone serving.
  return errno == EAGAIN || errno == EPROTOTYPE ? 0 : errno;
}

// Gives the listening socket at `staging` the name `path`, unless a live box serves that name
// (EADDRINUSE). link() never replaces a file, so a live box's file cannot be taken over; a file
// nobody accepts connections on, left by a box that died, is removed first.
int Publish(const std::string& staging, const std::string& path) {
  const auto address = AddressOf(path);
  if (!address) {
    return ENAMETOOLONG;
  }
  const FolderLock lock(std::filesystem::path(path).parent_path());
  if (!lock.held()) {
    return errno;
  }
  // Under the lock only a program that ignores it can put a file back; give up on such a fight.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (::link(staging.c_str(), path.c_str()) == 0) {
      return 0;
    }
    if (errno != EEXIST) {
      return errno;
    }
    const int probe = Probe(*address);
    if (probe == 0) {
      return EADDRINUSE;
    }
    if (probe != ECONNREFUSED && probe != ENOENT) {
      return probe;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return errno;
    }
  }
  return EADDRINUSE;
}

// Whether the program at the other end of `fd` still has it open; one that closed it may not
// have been noticed by the serving loop yet.
bool StillConnected(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 0 || (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) == 0;
}

void SendReport(int fd, const ProgrammerReport& report, std::size_t length = kReportSize) {
  const ReportBytes bytes = report.Pack();
  // A client that went away is noticed by the next poll; nothing to do about it here.
  [[maybe_unused]] const ssize_t sent = ::send(fd, bytes.data(), length, MSG_NOSIGNAL);
}

}  // namespace

std::optional<ProgrammerReport> DefaultReply(BoxMode mode, const ProgrammerReport& request) {
  ProgrammerReport reply;
  reply.commandWord = mode == BoxMode::Normal
                          ? request.commandWord
                          : protocol::StatusWord(protocol::OpcodeOf(request.commandWord));
  return reply;
}

SimBox::SimBox(Options options)
    : options_(std::move(options)), mode_(options_.mode), faultDraws_(options_.faultSeed) {}

SimBox::~SimBox() {
  Unplug();
}

std::uint16_t SimBox::productId() const {
  return mode() == BoxMode::Normal ? protocol::kNormalProductId : protocol::kUpdateProductId;
}

std::string SimBox::SocketPath() const {
  return (std::filesystem::path(options_.folder) /
          SimDeviceFileName(protocol::kVendorId, productId(), options_.name))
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

void SimBox::SetLatency(std::chrono::microseconds latency) {
  std::lock_guard lock(mutex_);
  options_.latency = latency;
}

std::vector<ProgrammerReport> SimBox::Requests() const {
  std::lock_guard lock(mutex_);
  return {requests_.begin(), requests_.end()};
}

int SimBox::Listen(Listener& listening) const {
  // The socket listens under a staging name before it gets its own, so the device appears only
  // when it accepts connections.
  const std::string path = SocketPath();
  ScopedFd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) {
    return errno;
  }
  std::string staging;
  if (const int error = BindStaging(listener.get(), path, staging); error != 0) {
    return error;
  }
  const ScopedUnlink stagingName(staging);  // the published name keeps the file
  struct stat file {};
  if (::listen(listener.get(), 8) != 0 || ::stat(staging.c_str(), &file) != 0) {
    return errno;
  }
  if (const int error = Publish(staging, path); error != 0) {
    return error;
  }
  listening = {listener.release(), FileId{file.st_dev, file.st_ino}};
  return 0;
}

int SimBox::Plug() {
  if (plugged()) {
    return 0;
  }
  Unplug();  // collects the thread of a box that unplugged itself
  ScopedFd stop(::eventfd(0, EFD_CLOEXEC));
  if (stop.get() < 0) {
    return errno;
  }
  Listener listener;
  if (const int error = Listen(listener); error != 0) {
    return error;
  }
  stopFd_ = stop.release();
  plugged_.store(true, std::memory_order_release);
  server_ = std::thread([this, listener, stop = stopFd_] { Serve(listener, stop); });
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
  if (options_.faultChance > 0 &&
      std::uniform_real_distribution<double>(0, 1)(faultDraws_) < options_.faultChance) {
    static constexpr FaultKind kKinds[] = {FaultKind::NoReply, FaultKind::WrongEcho,
                                           FaultKind::Status, FaultKind::ShortReport};
    return FaultRule{.kind = kKinds[faultDraws_() % std::size(kKinds)]};
  }
  return std::nullopt;
}

SimBox::AfterAnswer SimBox::Answer(int fd, const ProgrammerReport& request,
                                   std::optional<Restart>& restart) {
  const auto arrived = std::chrono::steady_clock::now();
  std::optional<FaultRule> fault;
  Response response;
  std::chrono::microseconds latency{};
  {
    std::lock_guard lock(mutex_);
    if (options_.requestsKept > 0) {
      if (requests_.size() == options_.requestsKept) {
        requests_.pop_front();
      }
      requests_.push_back(request);
    }
    fault = MatchFault(protocol::OpcodeOf(request.commandWord));
    response =
        options_.responder ? options_.responder(request) : Response(DefaultReply(mode(), request));
    latency = options_.latency;
  }
  requestCount_.fetch_add(1, std::memory_order_release);
  // Counted from the arrival, so the time the firmware took is part of the latency, not added.
  if (latency.count() > 0) {
    std::this_thread::sleep_until(arrived + latency);
  }
  std::optional<ProgrammerReport>& reply = response.reply;
  if (fault) {
    switch (fault->kind) {
      case FaultKind::NoReply:
        // Only the reply is lost: a box that restarts still does.
        reply.reset();
        break;
      case FaultKind::Disconnect:
        if (options_.onFault) {
          options_.onFault(*fault, request);
        }
        return AfterAnswer::Unplug;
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
    extra.paramWords.fill(kUnsolicitedFiller);
    SendReport(fd, extra);
  }
  if (fault && options_.onFault) {
    options_.onFault(*fault, request);
  }
  restart = std::move(response.restart);
  return restart ? AfterAnswer::Restart : AfterAnswer::Serve;
}

void SimBox::Withdraw(Listener& listener, std::vector<int>& clients) const {
  // The file goes first, so a rescan no longer lists the box, then the connections. Only this
  // box's own file: if the name has passed to another box, that box keeps it. Replies already
  // sent stay readable on a closed connection.
  {
    const std::string path = SocketPath();
    const FolderLock lock(std::filesystem::path(path).parent_path());
    struct stat file {};
    if (::lstat(path.c_str(), &file) == 0 && file.st_dev == listener.file.device &&
        file.st_ino == listener.file.inode) {
      ::unlink(path.c_str());
    }
  }
  ::close(listener.fd);
  listener.fd = -1;
  for (int client : clients) {
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
  }
  clients.clear();
}

void SimBox::Serve(Listener listener, int stopFd) {
  std::vector<int> clients;
  for (AfterAnswer after = AfterAnswer::Serve; after != AfterAnswer::Unplug;) {
    std::vector<pollfd> fds;
    fds.push_back({stopFd, POLLIN, 0});
    fds.push_back({listener.fd, POLLIN, 0});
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
      const int client = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
      // One program at a time: while a connection is open, another is closed at once.
      if (client >= 0 && std::any_of(clients.begin(), clients.end(), StillConnected)) {
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
      } else if (client >= 0) {
        clients.push_back(client);
      }
    }
    std::vector<int> gone;
    std::optional<Restart> restart;
    for (std::size_t i = 2; i < fds.size() && after == AfterAnswer::Serve; ++i) {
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
        after = Answer(fds[i].fd, ProgrammerReport::Unpack(bytes.data()), restart);
      }
    }
    for (int fd : gone) {
      std::erase(clients, fd);
      ::close(fd);
    }
    if (after == AfterAnswer::Restart) {
      Withdraw(listener, clients);
      {
        std::lock_guard lock(mutex_);
        options_.responder = std::move(restart->responder);
      }
      mode_.store(restart->mode, std::memory_order_release);
      if (Listen(listener) != 0) {
        plugged_.store(false, std::memory_order_release);  // the box does not come back
        return;
      }
      after = AfterAnswer::Serve;
    }
  }
  Withdraw(listener, clients);
  plugged_.store(false, std::memory_order_release);
}

}  // namespace pgm::sim
