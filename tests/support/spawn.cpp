#include "support/spawn.h"

extern char** environ;

namespace pgm::test {

pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const posix_spawn_file_actions_t* actions) {
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  return pid;
}

}  // namespace pgm::test
