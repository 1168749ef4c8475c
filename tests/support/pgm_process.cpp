/*
 * Runs pgm as a child process and collects its standard output and standard error. The constructor
 * spawns it with both streams led back here; ReadSome alone reads them, appending to `outcome_`,
 * and the waiting methods and Finish call it in a loop until their deadline. Finish takes the end
 * of both streams as the sign that pgm is done, then reaps it and sets the status. A process not
 * finished that way is killed by the destructor.
 */
#include "support/pgm_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "support/spawn.h"

namespace pgm::test {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The -1 makes a second call do nothing and makes poll skip the entry.
void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// The two ends of standard error: a pipe, or a pseudo-terminal's master and its terminal. Raw mode
// keeps the terminal from turning '\n' into "\r\n". Once pgm has closed the terminal, reading the
// master fails with EIO instead of giving an end of file; ReadSome takes both as the end.
bool OpenErrorStream(ErrorStream error, int (&fds)[2]) {
  if (error == ErrorStream::Pipe) {
    return ::pipe2(fds, O_CLOEXEC) == 0;
  }
  termios raw{};
  ::cfmakeraw(&raw);
  if (::openpty(&fds[0], &fds[1], nullptr, &raw, nullptr) != 0) {
    return false;
  }
  // Only pgm gets the terminal, as its standard error: no other child may inherit either end.
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

}  // namespace

PgmProcess::PgmProcess(const std::vector<std::string>& arguments, const std::string& workFolder,
                       const SpawnLimits& limits, ErrorStream error, const std::string& input) {
  int out[2];
  int err[2];  // read end, write end
  if (::pipe2(out, O_CLOEXEC) != 0) {
    return;
  }
  if (!OpenErrorStream(error, err)) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 survive the exec, while the original ends are closed by their
  // O_CLOEXEC flag.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // The actions run in this order, so a relative `input` is looked up in `workFolder`.
  posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());
  if (!input.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  }

  pid_ = SpawnProgram(PGM_PATH, arguments, &actions, limits);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // Only the read ends are kept. With a write end still open in this process, the streams would
  // not end when pgm exits.
  outFd_ = out[0];
  errFd_ = err[0];
}

PgmProcess::~PgmProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  CloseFd(outFd_);
  CloseFd(errFd_);
}

void PgmProcess::CloseOutput() {
  CloseFd(outFd_);
}

// False once both streams have ended; true after a timeout too, so callers must watch their own
// deadline. Both streams are served whichever one a caller waits for, or pgm could block on a full
// pipe.
bool PgmProcess::ReadSome(int timeoutMs) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (outFd_ < 0 && errFd_ < 0) {
    return false;
  }
  if (::poll(fds, 2, timeoutMs) <= 0) {
    return true;
  }
  std::string* targets[2] = {&outcome_.out, &outcome_.err};
  int* descriptors[2] = {&outFd_, &errFd_};
  for (int i = 0; i < 2; ++i) {
    // A hang-up without data also sets `revents`; the read then gets nothing and the stream is
    // closed.
    if (fds[i].fd < 0 || fds[i].revents == 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      targets[i]->append(buffer, static_cast<std::size_t>(got));
    } else {
      CloseFd(*descriptors[i]);
    }
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

// `read` must refer to a string in `outcome_`, which ReadSome extends during the loop. The search
// covers everything since the start, so text that came earlier matches at once.
bool PgmProcess::WaitFor(const std::string& read, std::string_view text, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (read.find(text) == std::string::npos) {
    if (Clock::now() >= deadline || !ReadSome(MillisecondsLeft(deadline))) {
      // The last read may have brought the text together with the end of the streams.
      return read.find(text) != std::string::npos;
    }
  }
  return true;
}

bool PgmProcess::WaitForOutput(std::string_view text, int timeoutMs) {
  return WaitFor(outcome_.out, text, timeoutMs);
}

bool PgmProcess::WaitForError(std::string_view text, int timeoutMs) {
  return WaitFor(outcome_.err, text, timeoutMs);
}

void PgmProcess::Signal(int signal) {
  if (pid_ > 0) {
    ::kill(pid_, signal);
  }
}

PgmOutcome PgmProcess::Finish(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline && ReadSome(MillisecondsLeft(deadline))) {
  }
  // Nothing was started, or an earlier call has already reaped the process.
  if (pid_ <= 0) {
    return outcome_;
  }
  // Output still open at the deadline: the process hangs.
  const bool hung = outFd_ >= 0 || errFd_ >= 0;
  if (hung) {
    ::kill(pid_, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // An exit code of 3 gives 3; a hang or death by a signal gives -1.
  outcome_.status = !hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome_;
}

PgmOutcome RunPgm(const std::vector<std::string>& arguments, const std::string& workFolder,
                  const SpawnLimits& limits, ErrorStream error) {
  PgmProcess process(arguments, workFolder, limits, error);
  return process.Finish();
}

}  // namespace pgm::test
