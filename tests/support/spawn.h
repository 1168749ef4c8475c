#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pgm::test {

// Limits the started program runs under.
struct SpawnLimits {
  std::optional<rlim_t> fileSizeBytes;  // RLIMIT_FSIZE: how far a write may grow a file
};

// Starts `program` with `arguments` (those after the program's name), applying `actions` in the
// child when given, in this process's environment plus the `NAME=VALUE` entries of
// `environment`. The process ID, or -1 when it could not be started.
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const posix_spawn_file_actions_t* actions = nullptr,
                   const SpawnLimits& limits = {},
                   const std::vector<std::string>& environment = {});

}  // namespace pgm::test
