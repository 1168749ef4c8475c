// The PgmConsole program under a stop signal: it leaves, even while a message box waits for an
// operator who is not there.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "support/window_process.h"

namespace pgm {
namespace {

// PgmConsole, whose settings are user/user.ini below the folder it starts in.
class ConsoleProcess : public test::WindowProcess {
 public:
  ConsoleProcess(const std::string& folder, const std::vector<std::string>& arguments)
      : WindowProcess(PGMCONSOLE_PATH, folder, arguments) {}
};

// Start-up and close under a sanitizer included.
constexpr std::chrono::seconds kReady{30};
constexpr std::chrono::seconds kLeaves{15};

TEST(StopSignal, ClosesTheWindowAndSavesTheSettings) {
  // SIGHUP: the terminal that started the console went away.
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    test::TempFolder folder;
    std::filesystem::create_directory(folder.path() + "/user");
    ConsoleProcess console(folder.path(), {"--simulate"});
    ASSERT_TRUE(console.started());
    ASSERT_TRUE(console.ReadyWithin(kReady)) << console.error();
    console.Signal(signal);
    EXPECT_EQ(console.ExitWithin(kLeaves), 0);
    EXPECT_EQ(std::set<std::filesystem::path>(
                  std::filesystem::directory_iterator(folder.path() + "/user"), {}),
              std::set<std::filesystem::path>{folder.path() + "/user/user.ini"})
        << "the settings saved, and nothing else left";
  }
}

TEST(StopSignal, ASecondSignalEndsTheBoxThatTheCloseRaised) {
  // No user/ folder: closing cannot save the settings and says so in a box.
  test::TempFolder folder;
  ConsoleProcess console(folder.path(), {"--simulate"});
  ASSERT_TRUE(console.started());
  ASSERT_TRUE(console.ReadyWithin(kReady)) << console.error();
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
  ASSERT_TRUE(console.ReadyWithin(kReady)) << console.error();
  console.Signal();
  EXPECT_EQ(console.ExitWithin(kLeaves), 1);
}

}  // namespace
}  // namespace pgm
