#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pgm::test {

// A window program (PgmConsole, PgmFwUpdate) started in `folder` with its output discarded but
// for standard error, read for its readiness line; it is killed if it still runs when this goes.
// The platform comes from QT_QPA_PLATFORM.
class WindowProcess {
 public:
  WindowProcess(const std::string& program, const std::string& folder,
                const std::vector<std::string>& arguments);
  ~WindowProcess();
  WindowProcess(const WindowProcess&) = delete;
  WindowProcess& operator=(const WindowProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // True once the program said it is ready (its window, or a box shown before it, is up and its
  // event loop runs), within `limit`; false when it did not say so in time or ended first.
  bool ReadyWithin(std::chrono::milliseconds limit);
  // SIGTERM, as a session manager sends it, or another signal.
  void Signal(int signal = SIGTERM) const;
  // The exit status once the process has ended within `limit` (128 + the signal when a signal
  // ended it); nothing while it still runs.
  std::optional<int> ExitWithin(std::chrono::milliseconds limit);
  // What the program wrote on standard error so far.
  const std::string& error() const { return error_; }

 private:
  // Reads what standard error brings within `limit`; false once it is closed.
  bool ReadError(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int errorFd_ = -1;
  std::string readyLine_;
  std::string error_;
};

}  // namespace pgm::test
