// The PgmConsole program under a stop signal: it leaves, even while a message box waits for an
// operator who is not there.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/spawn.h"
#include "support/temp_folder.h"

namespace pgm {
namespace {

// PgmConsole started in `folder` (its settings are user/user.ini below it), output discarded.
class ConsoleProcess {
 public:
  ConsoleProcess(const std::string& folder, const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_ = test::SpawnProgram(PGMCONSOLE_PATH, arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ConsoleProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ConsoleProcess(const ConsoleProcess&) = delete;
  ConsoleProcess& operator=(const ConsoleProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void Signal() const { ::kill(pid_, SIGTERM); }

  // The exit status once the process has ended within `limit`; nothing while it still runs.
  std::optional<int> ExitWithin(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
};

constexpr std::chrono::seconds kLeaves{15};  // start-up and close under a sanitizer included

TEST(StopSignal, ClosesTheWindowAndSavesTheSettings) {
  test::TempFolder folder;
  std::filesystem::create_directory(folder.path() + "/user");
  ConsoleProcess console(folder.path(), {"--simulate"});
  ASSERT_TRUE(console.started());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  console.Signal();
  EXPECT_EQ(console.ExitWithin(kLeaves), 0);
  EXPECT_TRUE(std::filesystem::exists(folder.path() + "/user/user.ini"));
}

TEST(StopSignal, ASecondSignalEndsTheBoxThatTheCloseRaised) {
  // No user/ folder: closing cannot save the settings and says so in a box.
  test::TempFolder folder;
  ConsoleProcess console(folder.path(), {"--simulate"});
  ASSERT_TRUE(console.started());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  console.Signal();
  EXPECT_EQ(console.ExitWithin(std::chrono::seconds(2)), std::nullopt)
      << "the box should wait for the operator";
  console.Signal();
  EXPECT_EQ(console.ExitWithin(kLeaves), 1);
}

TEST(StopSignal, EndsTheBoxShownBeforeTheWindow) {
  test::TempFolder folder;
  ConsoleProcess console(folder.path(), {"--simulate", "--keys", "missing.ini"});
  ASSERT_TRUE(console.started());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  console.Signal();
  EXPECT_EQ(console.ExitWithin(kLeaves), 1);
}

}  // namespace
}  // namespace pgm
