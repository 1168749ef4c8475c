/*
 * Starts a window program with its standard error on a pipe and follows it through that pipe and
 * waitpid. ReadError does all the reading, for both ReadyWithin and ExitWithin, so whatever either
 * wait brings in collects in error_. A pid_ or errorFd_ of -1 tells the destructor that there is
 * nothing left to kill or close.
 */
#include "support/window_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "qtview/ready_line.h"
#include "support/spawn.h"

namespace pgm::test {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all.
std::chrono::milliseconds Left(Clock::time_point end) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
}

}  // namespace

WindowProcess::WindowProcess(const std::string& program, const std::string& folder,
                             const std::vector<std::string>& arguments)
    : readyLine_(std::filesystem::path(program).filename().string() + ": ready\n") {
  int error[2];  // read end, write end
  // Close-on-exec drops both original descriptors in the child, while the copy that dup2 makes on
  // standard error stays open.
  if (::pipe2(error, O_CLOEXEC) != 0) {
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
  pid_ = SpawnProgram(program, arguments, &actions, {},
                      {std::string(qtview::kReadyLineVariable) + "=1"});
  posix_spawn_file_actions_destroy(&actions);
  ::close(error[1]);
  errorFd_ = error[0];
}

WindowProcess::~WindowProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (errorFd_ >= 0) {
    ::close(errorFd_);
  }
}

bool WindowProcess::ReadError(std::chrono::milliseconds limit) {
  if (errorFd_ < 0) {
    return false;
  }
  pollfd ready{errorFd_, POLLIN, 0};
  // A timeout counts as still open, so callers must watch their own deadline.
  if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) {
    return true;
  }
  char buffer[4096];
  const ssize_t got = ::read(errorFd_, buffer, sizeof buffer);
  if (got > 0) {
    error_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  ::close(errorFd_);
  errorFd_ = -1;
  return false;
}

bool WindowProcess::ReadyWithin(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  // The whole text is searched each time, so a line split between two reads, "PgmConsole: rea" and
  // "dy\n", is still found.
  while (error_.find(readyLine_) == std::string::npos) {
    if (Clock::now() >= end || !ReadError(Left(end))) {
      return error_.find(readyLine_) != std::string::npos;
    }
  }
  return true;
}

void WindowProcess::Signal(int signal) const {
  ::kill(pid_, signal);
}

std::optional<int> WindowProcess::ExitWithin(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  // The status is checked before the clock, so even a limit of 0 notices a process that has
  // already ended.
  do {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Once reaped, the number may go to another process; -1 keeps the destructor from killing
      // that one.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Drained meanwhile, so that a program writing much on standard error never blocks on it.
    if (!ReadError(std::min(Left(end), std::chrono::milliseconds(20)))) {
      // With the pipe closed ReadError returns at once, and without this pause the loop would spin
      // until the exit or the deadline.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } while (Clock::now() < end);
  return std::nullopt;
}

}  // namespace pgm::test
