// What the SWD run and the download share with every run: nothing else starts while one works,
// and the exit button between two pages ends it without another attempt.
#include <ostream>

#include "link/box_protocol.h"
#include "tests/console/linked_console.h"

namespace pgm::console::testing {
namespace {

using CommandList = std::vector<std::uint32_t>;

struct RunCase {
  const char* name;
  int port;
  int (*press)(ConsoleModel& model);  // the run's button; its result as a number
  std::uint32_t firstPage;            // the first report of page 0
  std::uint8_t connectOpcode;         // the request that starts each attempt
  std::uint8_t lastOpcode;            // the request that ends a complete attempt
  const char* afterPage0;             // EditPNUM once page 0 is written
  int aborted;                        // the result when the exit button ends the run
};

void PrintTo(const RunCase& c, std::ostream* out) {
  *out << c.name;
}

const RunCase kRuns[] = {
    {"Swd", 1, [](ConsoleModel& m) { return SystemCode(m.BtnSWDClick().value()); }, 0xB2000000,
     protocol::op::kSwdConnect, protocol::op::kSwdCheckImage, "128",
     SystemCode(SwdResult::Aborted)},
    {"Download", 0, [](ConsoleModel& m) { return SystemCode(m.BtnDOWNClick().value()); },
     0xA1000000, protocol::op::kSetup, protocol::op::kDownloadDescription, "64",
     SystemCode(DownloadResult::Aborted)},
};

class RunTest : public ScriptedRunTest, public ::testing::WithParamInterface<RunCase> {};

INSTANTIATE_TEST_SUITE_P(Runs, RunTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RunTest, NothingElseStartsWhileItWorks) {
  const RunCase& c = GetParam();
  struct Seen {
    SwdResult swd = SwdResult::Finished;
    DownloadResult download = DownloadResult::Finished;
    MultiWireResult multiWire = MultiWireResult::Programmed;
    int runInProgress = 0;
    bool swdEnabled = true;
  } seen;
  bool posted = false;  // the box's thread only
  Prepare(c.port, CountingBytes(300 * 4), {}, {}, {}, [&](const ProgrammerReport& request) {
    if (request.commandWord == c.firstPage && !posted) {
      posted = true;
      // Clicks and the monitor's tick that arrive while the run waits for this reply.
      host.loop.Post([&] {
        seen = {model.BtnSWDClick().value(), model.BtnDOWNClick().value(),
                model.BtnPRGClick().value(), model.state().runInProgress,
                model.controls()[ButtonId::BtnSWD].enabled};
        model.Timer1Timer();
      });
    }
  });
  EXPECT_EQ(c.press(model), 0);
  EXPECT_EQ(seen.swd, SwdResult::Busy);
  EXPECT_EQ(seen.download, DownloadResult::Busy);
  EXPECT_EQ(seen.multiWire, MultiWireResult::Busy);
  EXPECT_EQ(seen.runInProgress, 1);
  EXPECT_FALSE(seen.swdEnabled);  // disabled by the SWD button, and the download's port has none
  EXPECT_TRUE(Outcome().passed);
  EXPECT_EQ(model.state().runInProgress, 0);
  // The run's requests are not interleaved with another's; the tick held back connects after it.
  const CommandList commands = RunCommands();
  EXPECT_EQ(
      std::count(commands.begin(), commands.end(), protocol::CommandWord(protocol::op::kSetup)), 1);
  ASSERT_GE(commands.size(), 4U);
  EXPECT_EQ(protocol::OpcodeOf(commands[commands.size() - 4]), c.lastOpcode);
  EXPECT_EQ(CommandList(commands.end() - 3, commands.end()),
            CommandList(3, protocol::CommandWord(protocol::op::kHandshake)));
}

TEST_P(RunTest, ExitButtonBetweenPagesEndsItWithoutAnotherAttempt) {
  const RunCase& c = GetParam();
  Prepare(c.port, CountingBytes(300 * 4));
  ExitButtonAt exit(model, EditId::EditPNUM, c.afterPage0);
  model.AddObserver(exit);
  EXPECT_EQ(c.press(model), c.aborted);
  model.RemoveObserver(exit);
  EXPECT_EQ(Count(c.connectOpcode), 1);
  EXPECT_EQ(Count(protocol::OpcodeOf(c.firstPage)), 1);
  EXPECT_EQ(Count(c.lastOpcode), 0);
  EXPECT_FALSE(Outcome().passed);
  EXPECT_EQ(Outcome().code, c.aborted);
  EXPECT_EQ(model.state().runInProgress, 0);
}

}  // namespace
}  // namespace pgm::console::testing
