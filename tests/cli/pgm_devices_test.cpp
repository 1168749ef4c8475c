// pgm as a user runs it: the process, its output and its exit status.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sim/sim_box.h"
#include "support/temp_folder.h"

namespace pgm {
namespace {

struct Outcome {
  int status = -1;
  std::string out;
};

Outcome RunPgm(const std::string& arguments) {
  Outcome outcome;
  const std::string command = std::string(PGM_PATH) + " " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return outcome;
  }
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    outcome.out += buffer;
  }
  const int status = ::pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(PgmDevices, ListsTheBoxesOfASimulatorFolder) {
  test::TempFolder folder;
  sim::SimBox normal({.folder = folder.path(), .name = "a"});
  sim::SimBox update({.folder = folder.path(), .name = "b", .mode = sim::BoxMode::Update});
  ASSERT_EQ(normal.Plug(), 0);
  ASSERT_EQ(update.Plug(), 0);
  const Outcome listed = RunPgm("--sim-dir " + folder.path() + " devices");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out,
            "0416 A318 " + update.SocketPath() + "\n" + "0416 A319 " + normal.SocketPath() + "\n");
}

TEST(PgmDevices, EmbeddedBoxIsListedAndRemovedAfterwards) {
  const Outcome listed = RunPgm("--simulate devices");
  EXPECT_EQ(listed.status, 0);
  ASSERT_EQ(listed.out.rfind("0416 A319 /", 0), 0U) << listed.out;
  const std::string path = listed.out.substr(10, listed.out.size() - 11);
  EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

TEST(PgmDevices, UsageErrorsExitWithTwo) {
  for (const char* arguments : {"", "--sim-dir /tmp --simulate devices", "frobnicate"}) {
    EXPECT_EQ(RunPgm(arguments).status, 2) << arguments;
  }
}

}  // namespace
}  // namespace pgm
