#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pgm::test {

// A window program (PgmConsole, PgmFwUpdate) started in `folder` with its output discarded; it
// is killed if it still runs when this goes. The platform comes from QT_QPA_PLATFORM.
class WindowProcess {
 public:
  WindowProcess(const std::string& program, const std::string& folder,
                const std::vector<std::string>& arguments);
  ~WindowProcess();
  WindowProcess(const WindowProcess&) = delete;
  WindowProcess& operator=(const WindowProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // SIGTERM, as a session manager sends it, or another signal.
  void Signal(int signal = SIGTERM) const;
  // The exit status once the process has ended within `limit` (128 + the signal when a signal
  // ended it); nothing while it still runs.
  std::optional<int> ExitWithin(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
};

}  // namespace pgm::test
