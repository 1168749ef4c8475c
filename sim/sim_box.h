#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/programmer_report.h"
#include "sim/fault_rule.h"

namespace pgm::sim {

enum class BoxMode { Normal, Update };

struct Response;
// What the box does with one request.
using Responder = std::function<Response(const ProgrammerReport& request)>;

// The box starting again in another mode, as a boot loader's reset does: it unplugs, and comes
// back under the other mode's product ID answering with `responder`.
struct Restart {
  BoxMode mode = BoxMode::Normal;
  Responder responder{};  // empty: DefaultReply
};

// The reply to send, or nothing; and whether the box restarts once the reply has gone out. A
// no-reply fault drops only the reply; a disconnect fault unplugs the box instead.
struct Response {
  // Implicit, so a responder may return just the reply.
  Response(std::optional<ProgrammerReport> reply = std::nullopt,
           std::optional<Restart> restart = std::nullopt)
      : reply(std::move(reply)), restart(std::move(restart)) {}

  std::optional<ProgrammerReport> reply;
  std::optional<Restart> restart;
};

// The plain answer of a box: in normal mode the request's command word echoed with reply
// word 0 = 0; in update mode the status word (opcode in the top byte, lower bytes 0).
std::optional<ProgrammerReport> DefaultReply(BoxMode mode, const ProgrammerReport& request);

// The report that an "unsolicited" fault sends: its command word, and every parameter word.
constexpr std::uint32_t kUnsolicitedCommand = 0x5A5A0000;
constexpr std::uint32_t kUnsolicitedFiller = 0xA5A5A5A5;

// A simulated programmer box: one socket file VVVV-PPPP-NAME.sock in a folder, served by one
// thread. It serves one program at a time: a connection made while another is open is closed at
// once. Every request gets at most one reply, on the connection that asked. A restart closes
// every connection and replaces the file with the one of the new mode, on the same thread.
class SimBox {
 public:
  struct Options {
    std::string folder{};
    std::string name = "box";
    BoxMode mode = BoxMode::Normal;        // the mode it starts in; mode() tells the one it is in
    std::chrono::microseconds latency{0};  // from the request's arrival to its reply
    std::vector<FaultRule> faults{};
    // Each request that no rule hits meets a fault of a kind drawn at random (no reply, a wrong
    // echo, a refusal, a short reply) with this chance, from a generator seeded with `faultSeed`.
    double faultChance = 0;
    std::uint32_t faultSeed = 1;
    Responder responder{};  // empty: DefaultReply
    // Told of each fault once it is applied (what it sent is sent), on the connection's thread:
    // a test or a log learns that a request was swallowed once it was. A disconnection is told
    // just before it.
    std::function<void(const FaultRule& fault, const ProgrammerReport& request)> onFault{};
    // How many of the latest requests Requests() keeps: a box that serves for days must not
    // grow with every request, and a test looks at one run's worth.
    std::size_t requestsKept = 16384;
  };

  explicit SimBox(Options options);
  ~SimBox();
  SimBox(const SimBox&) = delete;
  SimBox& operator=(const SimBox&) = delete;

  // Creates the socket file and starts serving: 0, or the system error number. EADDRINUSE when
  // another box already serves the same file; a file nobody accepts connections on is replaced.
  int Plug();
  // Removes the socket file (if it is still this box's) and closes every connection, as pulling
  // the cable does. A restart whose file cannot be published leaves the box unplugged too.
  void Unplug();
  bool plugged() const { return plugged_.load(std::memory_order_acquire); }

  // Of the mode the box is in now.
  std::string SocketPath() const;
  std::uint16_t productId() const;
  BoxMode mode() const { return mode_.load(std::memory_order_acquire); }

  // Replaces the responder or the fault list; safe while serving.
  void SetResponder(Responder responder);
  void SetFaults(std::vector<FaultRule> faults);
  void SetLatency(std::chrono::microseconds latency);

  // The latest requests received (at most Options::requestsKept), in order, for tests that check
  // what was sent; requestCount() counts them all.
  std::vector<ProgrammerReport> Requests() const;
  std::uint64_t requestCount() const { return requestCount_.load(std::memory_order_acquire); }

 private:
  // A file as the file system knows it, to tell this box's socket file from another's.
  struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };

  // A socket listening under the box's file name, and that file.
  struct Listener {
    int fd = -1;
    FileId file;
  };
  enum class AfterAnswer { Serve, Unplug, Restart };

  // Publishes a listening socket under SocketPath(): 0, or the system error number.
  int Listen(Listener& listener) const;
  void Serve(Listener listener, int stopFd);
  // Removes the file (if still this box's) and closes the listener and every connection.
  void Withdraw(Listener& listener, std::vector<int>& clients) const;
  // Handles one request on `fd`; a restart it asks for waits in `restart`.
  AfterAnswer Answer(int fd, const ProgrammerReport& request, std::optional<Restart>& restart);
  std::optional<FaultRule> MatchFault(std::uint32_t opcode);

  Options options_;
  std::atomic<BoxMode> mode_;
  mutable std::mutex mutex_;  // guards responder, faults, latency, the request log
  std::map<std::uint32_t, int> opcodeCounts_;
  std::mt19937 faultDraws_;
  std::deque<ProgrammerReport> requests_;
  std::atomic<std::uint64_t> requestCount_{0};
  std::atomic<bool> plugged_{false};
  int stopFd_ = -1;
  std::thread server_;
};

}  // namespace pgm::sim
