#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/spawn.h"

namespace pgm::test {

struct PgmOutcome {
  int status = -1;  // the exit status; -1 when pgm did not exit by itself in time
  std::string out;
  std::string err;
};

// Where pgm's standard error goes: a pipe, or a terminal (a pseudo-terminal in raw mode, so the
// test reads the bytes pgm wrote, unchanged).
enum class ErrorStream { Pipe, Terminal };

// One pgm process as a user runs it: started in a working folder of the test's own, its standard
// output and error captured, signals sent to it as a terminal's Ctrl-C would. Its standard input
// is the file `input` (a name in the working folder, or a path) when one is given, else the test's.
class PgmProcess {
 public:
  PgmProcess(const std::vector<std::string>& arguments, const std::string& workFolder,
             const SpawnLimits& limits = {}, ErrorStream error = ErrorStream::Pipe,
             const std::string& input = {});
  // Kills a process that is still running.
  ~PgmProcess();
  PgmProcess(const PgmProcess&) = delete;
  PgmProcess& operator=(const PgmProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // What was read so far.
  const PgmOutcome& outcome() const { return outcome_; }
  // Reads the output until standard output contains `text`; false when it did not in time.
  bool WaitForOutput(std::string_view text, int timeoutMs);
  // The same for standard error.
  bool WaitForError(std::string_view text, int timeoutMs);
  void Signal(int signal);
  // Stops reading standard output, as a reader that went away: pgm's next line meets a closed
  // pipe.
  void CloseOutput();
  // Reads the rest of the output and waits for the exit; a process still running after
  // `timeoutMs` is killed.
  PgmOutcome Finish(int timeoutMs = 30000);

 private:
  // Reads what arrives within `timeoutMs`; false once both outputs are closed.
  bool ReadSome(int timeoutMs);
  // Reads until `read`, the output or the error read so far, contains `text`.
  bool WaitFor(const std::string& read, std::string_view text, int timeoutMs);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  PgmOutcome outcome_;
};

// Runs pgm to its end.
PgmOutcome RunPgm(const std::vector<std::string>& arguments, const std::string& workFolder,
                  const SpawnLimits& limits = {}, ErrorStream error = ErrorStream::Pipe);

}  // namespace pgm::test
