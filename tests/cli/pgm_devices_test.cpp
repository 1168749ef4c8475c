// pgm as a user runs it: the process, its output and its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/sim_box.h"
#include "support/pgm_process.h"
#include "support/temp_folder.h"

namespace pgm {
namespace {

// pgm with its arguments, run to its end in a folder of its own.
test::PgmOutcome RunPgm(const std::vector<std::string>& arguments) {
  test::TempFolder work;
  return test::RunPgm(arguments, work.path());
}

TEST(PgmDevices, ListsTheBoxesOfASimulatorFolder) {
  test::TempFolder folder;
  sim::SimBox normal({.folder = folder.path(), .name = "a"});
  sim::SimBox update({.folder = folder.path(), .name = "b", .mode = sim::BoxMode::Update});
  ASSERT_EQ(normal.Plug(), 0);
  ASSERT_EQ(update.Plug(), 0);
  const test::PgmOutcome listed = RunPgm({"--sim-dir", folder.path(), "devices"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out,
            "0416 A318 " + update.SocketPath() + "\n" + "0416 A319 " + normal.SocketPath() + "\n");
}

TEST(PgmDevices, EmbeddedBoxIsListedAndRemovedAfterwards) {
  const test::PgmOutcome listed = RunPgm({"--simulate", "devices"});
  EXPECT_EQ(listed.status, 0);
  ASSERT_EQ(listed.out.rfind("0416 A319 /", 0), 0U) << listed.out;
  const std::string path = listed.out.substr(10, listed.out.size() - 11);
  EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

TEST(PgmDevices, NoBoxFoundNamesWhatWasLookedForAfterTheSystemsLine) {
  test::TempFolder empty;
  const std::string sample = PGM_EXAMPLES_DIR "/sample.bin";
  struct Case {
    std::vector<std::string> arguments;
    std::string systemLine;  // the last line on standard output
    std::string searched;
  };
  const Case cases[] = {
      {{"info"}, "Remove a programmer!\n", "pgm: no programmer box found (USB 0416:A319)\n"},
      {{"--sim-dir", empty.path(), "program", sample},
       "Remove a programmer!\n",
       "pgm: no programmer box found (simulated boxes in " + empty.path() + ")\n"},
      {{"update", sample},
       ".USB responsed 1 error!\n",
       "pgm: no programmer box in update mode found (USB 0416:A318)\n"},
      {{"--sim-dir", empty.path(), "update", sample},
       ".USB responsed 1 error!\n",
       "pgm: no programmer box in update mode found (simulated boxes in " + empty.path() + ")\n"},
  };
  // A bench with a real box plugged in cannot show the USB cases.
  const bool usbBoxes = RunPgm({"devices"}).out.find("0416 A31") != std::string::npos;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.searched);
    if (usbBoxes && c.arguments.front() != "--sim-dir") {
      continue;
    }
    const test::PgmOutcome run = RunPgm(c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.ends_with(c.systemLine)) << run.out;
    EXPECT_EQ(run.err, c.searched);
  }
}

TEST(PgmDevices, UsageErrorsExitWithTwo) {
  const std::vector<std::string> cases[] = {
      {}, {"--sim-dir", "/tmp", "--simulate", "devices"}, {"frobnicate"}};
  for (const auto& arguments : cases) {
    EXPECT_EQ(RunPgm(arguments).status, 2) << arguments.size();
  }
}

}  // namespace
}  // namespace pgm
