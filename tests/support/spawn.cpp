/*
 * Starts a program through posix_spawn, which takes null-terminated pointer arrays and has no
 * setting for resource limits. The arrays point into local string copies, and the file size limit
 * is passed on by lowering this process's own limit around the call.
 */
#include "support/spawn.h"

extern char** environ;

namespace pgm::test {
namespace {

// A limit the child inherits: the caller's own, lowered only while the child is started (the
// caller writes no file meanwhile).
class InheritedFileSizeLimit {
 public:
  explicit InheritedFileSizeLimit(std::optional<rlim_t> bytes) : active_(bytes.has_value()) {
    if (!active_) {
      return;
    }
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // Only the soft limit changes. The hard one stays as it was, so the destructor can raise the
    // soft limit again without privilege.
    rlimit limit = previous_;
    limit.rlim_cur = *bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~InheritedFileSizeLimit() {
    if (active_) {
      ::setrlimit(RLIMIT_FSIZE, &previous_);
    }
  }
  InheritedFileSizeLimit(const InheritedFileSizeLimit&) = delete;
  InheritedFileSizeLimit& operator=(const InheritedFileSizeLimit&) = delete;

 private:
  bool active_;
  rlimit previous_{};
};

}  // namespace

pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const posix_spawn_file_actions_t* actions, const SpawnLimits& limits,
                   const std::vector<std::string>& environment) {
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer to the strings' own buffers, so `args` must not change from here until the
  // spawn.
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> extra = environment;
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    envp.push_back(*entry);
  }
  for (std::string& entry : extra) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  pid_t pid = -1;
  // Lives until the function returns, so both the failing and the successful path restore the
  // limit.
  const InheritedFileSizeLimit fileSizeLimit(limits.fileSizeBytes);
  if (::posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), envp.data()) != 0) {
    return -1;
  }
  return pid;
}

}  // namespace pgm::test
