#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/programmer_report.h"
#include "sim/fault_rule.h"

namespace pgm::sim {

enum class BoxMode { Normal, Update };

// What the box does with one request: the reply to send, or nothing.
using Responder = std::function<std::optional<ProgrammerReport>(const ProgrammerReport& request)>;

// The plain answer of a box: in normal mode the request's command word echoed with reply
// word 0 = 0; in update mode the status word (opcode in the top byte, lower bytes 0).
std::optional<ProgrammerReport> DefaultReply(BoxMode mode, const ProgrammerReport& request);

// The report that an "unsolicited" fault sends: its command word, and every parameter word.
constexpr std::uint32_t kUnsolicitedCommand = 0x5A5A0000;
constexpr std::uint32_t kUnsolicitedFiller = 0xA5A5A5A5;

// A simulated programmer box: one socket file VVVV-PPPP-NAME.sock in a folder, served by one
// thread. Every request gets at most one reply, on the connection that asked.
class SimBox {
 public:
  struct Options {
    std::string folder{};
    std::string name = "box";
    BoxMode mode = BoxMode::Normal;
    std::chrono::microseconds latency{0};  // from the request's arrival to its reply
    std::vector<FaultRule> faults{};
    Responder responder{};  // empty: DefaultReply
  };

  explicit SimBox(Options options);
  ~SimBox();
  SimBox(const SimBox&) = delete;
  SimBox& operator=(const SimBox&) = delete;

  // Creates the socket file and starts serving: 0, or the system error number. EADDRINUSE when
  // another box already serves the same file; a file nobody accepts connections on is replaced.
  int Plug();
  // Removes the socket file (if it is still this box's) and closes every connection, as pulling
  // the cable does.
  void Unplug();
  bool plugged() const { return plugged_.load(std::memory_order_acquire); }

  std::string SocketPath() const;
  std::uint16_t productId() const;

  // Replaces the responder or the fault list; safe while serving.
  void SetResponder(Responder responder);
  void SetFaults(std::vector<FaultRule> faults);
  void SetLatency(std::chrono::microseconds latency);

  // Requests received, in order (for tests that check what was sent).
  std::vector<ProgrammerReport> Requests() const;
  std::uint64_t requestCount() const { return requestCount_.load(std::memory_order_acquire); }

 private:
  // A file as the file system knows it, to tell this box's socket file from another's.
  struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };

  void Serve(int listenFd, int stopFd, FileId published);
  // Handles one request on `fd`; false when the box unplugs itself.
  bool Answer(int fd, const ProgrammerReport& request);
  std::optional<FaultRule> MatchFault(std::uint32_t opcode);

  Options options_;
  mutable std::mutex mutex_;  // guards responder, faults, latency, the request log
  std::map<std::uint32_t, int> opcodeCounts_;
  std::vector<ProgrammerReport> requests_;
  std::atomic<std::uint64_t> requestCount_{0};
  std::atomic<bool> plugged_{false};
  int stopFd_ = -1;
  std::thread server_;
};

}  // namespace pgm::sim
