/*
 * Turns a stop signal received during a command into a line on standard error and a failing exit
 * status.
 */
#include "cli/exit_status.h"

#include <string.h>

#include <iostream>

namespace pgm::cli {

int StatusAfterStop(const app::StopSignalWatcher& watcher, int status) {
  const std::optional<int> signal = watcher.received();
  if (!signal) {
    return status;
  }
  // The function gives "INT" for SIGINT and null for a number it does not know, shown as "SIG?".
  const char* name = ::sigabbrev_np(*signal);
  std::cerr << "pgm: stopped (SIG" << (name != nullptr ? name : "?") << ")\n";
  return kExitFailure;
}

}  // namespace pgm::cli
