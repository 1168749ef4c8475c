#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_box.h"

namespace pgm::test {

// A simulated box served either by a thread of the test process or by a boxsim process.
class BoxHost {
 public:
  enum class Kind { InProcess, Process };

  virtual ~BoxHost() = default;
  // Starts the box in `folder`; false when it did not come up.
  virtual bool Start() = 0;
  // Unplugs the box (the process is ended) and waits until its socket file is gone.
  virtual void Stop() = 0;
  virtual std::string SocketPath() const = 0;
  // Waits up to `timeoutMs` until the box has applied `count` faults since it started (what
  // each sent is sent); true when it has.
  virtual bool WaitForFaults(std::size_t count, int timeoutMs) = 0;

  static std::unique_ptr<BoxHost> Make(Kind kind, std::string folder, sim::BoxMode mode,
                                       std::vector<std::string> faults, int latencyMs = 0);
  // The same with a reply latency in microseconds (boxsim's --latency-us).
  static std::unique_ptr<BoxHost> Make(Kind kind, std::string folder, sim::BoxMode mode,
                                       std::vector<std::string> faults,
                                       std::chrono::microseconds latency);
};

const char* KindName(BoxHost::Kind kind);

// Starts boxsim with `arguments` (after the program name); the process ID, or -1.
pid_t SpawnBoxsim(const std::vector<std::string>& arguments);
// Ends a boxsim process as an operator's Ctrl-C does and waits for it.
void StopProcess(pid_t& pid);

// A boxsim process serving the normal-mode box "bench" in `folder` with `options` added, ended
// as by Ctrl-C when this goes.
class BoxsimProcess {
 public:
  BoxsimProcess(const std::string& folder, const std::vector<std::string>& options = {});
  ~BoxsimProcess() { StopProcess(pid_); }
  BoxsimProcess(const BoxsimProcess&) = delete;
  BoxsimProcess& operator=(const BoxsimProcess&) = delete;

  // Whether the box accepted a connection within 5 s of the start.
  bool up() const { return up_; }
  // The process dies as a box is unplugged: at once, without closing anything itself.
  void Kill();

 private:
  pid_t pid_ = -1;
  bool up_ = false;
};

// Sends `request` on the box connection `fd`; the reply, or nothing within `timeoutMs`.
std::optional<ProgrammerReport> AskBox(int fd, const ProgrammerReport& request,
                                       int timeoutMs = 2000);

// Waits up to `timeoutMs` for `predicate`; true when it held in time.
bool WaitFor(const std::function<bool()>& predicate, int timeoutMs);

// Whether a box accepts connections on `socketPath`. Its file appears before it listens, so
// only a connection shows that a started box is up.
bool Accepts(const std::string& socketPath);

}  // namespace pgm::test
