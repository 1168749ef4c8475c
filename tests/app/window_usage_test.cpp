// The windows as a terminal meets them on a machine without a display: their help and version are
// answered, not refused for the missing display.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace pgm {
namespace {

struct Answer {
  int status = -1;
  std::string out;
};

// Runs `program` with `arguments` (each a word without quotes) without any display in reach.
Answer RunWithoutDisplay(const std::string& program, const std::string& arguments) {
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + program +
                              "' " + arguments + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) {
    return {};
  }
  Answer answer;
  std::array<char, 4096> buffer{};
  for (std::size_t read = 0;
       (read = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;) {
    answer.out.append(buffer.data(), read);
  }
  const int status = ::pclose(pipe.release());
  answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return answer;
}

TEST(WindowUsage, HelpAndVersionNeedNoDisplay) {
  struct Case {
    const char* program;
    const char* arguments;
    std::string outStart;
    const char* outHolds;
  };
  const Case cases[] = {
      {PGMCONSOLE_PATH, "--help", "The programmer console\n", "--work-dir"},
      {PGMCONSOLE_PATH, "--version", "PgmConsole " PGM_VERSION "\n", ""},
      // Qt's own options are the QApplication's, which is not made for the help.
      {PGMCONSOLE_PATH, "-platform xcb --help", "The programmer console\n", "--version"},
      {PGMFWUPDATE_PATH, "--help", "The box firmware updater\n", "--sim-dir"},
      {PGMFWUPDATE_PATH, "--version", "PgmFwUpdate " PGM_VERSION "\n", ""},
      {PGMFWUPDATE_PATH, "-style fusion --version", "PgmFwUpdate " PGM_VERSION "\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
    const Answer answer = RunWithoutDisplay(c.program, c.arguments);
    EXPECT_EQ(answer.status, 0);
    EXPECT_TRUE(answer.out.starts_with(c.outStart)) << answer.out;
    EXPECT_NE(answer.out.find(c.outHolds), std::string::npos) << answer.out;
  }
}

}  // namespace
}  // namespace pgm
