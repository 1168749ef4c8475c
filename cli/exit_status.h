#pragma once

#include "app/stop_signal_watcher.h"

namespace pgm::cli {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUnusable = 2;  // a usage error or input that cannot be used
constexpr int kExitRecords = 3;   // the record store could not be opened, or a record written

// The exit status of a command that ran while `watcher` listened: after a stop signal,
// "pgm: stopped (SIGINT)" (or the signal received) on standard error and kExitFailure, whatever
// the command reached before it ended; else `status`.
int StatusAfterStop(const app::StopSignalWatcher& watcher, int status);

}  // namespace pgm::cli
