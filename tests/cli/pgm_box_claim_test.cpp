// One box, one program: real pgm processes against boxsim processes. A second program finds a
// held box in use (and says by whom), takes another box of the folder when there is one, and a
// box whose holder was killed is free at once. A box that cannot be opened is named with the
// system's reason.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "box_bench.h"
#include "link/box_protocol.h"
#include "link/sim_device_name.h"
#include "sim/target_mcu.h"
#include "support/box_host.h"
#include "support/dead_socket.h"
#include "support/pgm_process.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"
#include "tests/support/files.h"

namespace pgm {
namespace {

using test::PgmOutcome;

// A folder of boxsim processes, each dumping what its target holds, and pgm's working folder.
using ClaimBench = test::BoxBench;
using test::ExpectHolds;

constexpr std::size_t kWords = 1024;

TEST(PgmBoxClaim, ASecondProgramFindsTheHeldBoxInUseAndTheTargetGetsOneWholeImage) {
  ClaimBench bench;
  ASSERT_TRUE(bench.StartBox("bench", 3));
  const std::string a = bench.WriteImage("a.bin", 0xA1, kWords);
  const std::string b = bench.WriteImage("b.bin", 0xB2, kWords);

  test::PgmProcess first = bench.Start({"program", a});
  ASSERT_TRUE(first.WaitForOutput("Start to program", 10000)) << first.outcome().err;
  const pid_t holder = first.pid();
  const PgmOutcome second = bench.Pgm({"program", b});
  const PgmOutcome firstEnd = first.Finish();

  EXPECT_EQ(second.status, 1) << second.out << second.err;
  EXPECT_NE(
      second.err.find("pgm: every programmer box is in use (PID " + std::to_string(holder) + ")\n"),
      std::string::npos)
      << second.err;
  EXPECT_EQ(second.out.find("Start to program"), std::string::npos) << second.out;
  EXPECT_EQ(firstEnd.status, 0) << firstEnd.out << firstEnd.err;
  EXPECT_NE(firstEnd.out.find("\nAll is OK!\n"), std::string::npos) << firstEnd.out;
  ExpectHolds(bench.Target("bench"), bench.Image("a.bin"));
}

TEST(PgmBoxClaim, TwoParallelRunsInAFolderOfTwoBoxesTakeOneBoxEach) {
  ClaimBench bench;
  ASSERT_TRUE(bench.StartBox("a", 2));
  ASSERT_TRUE(bench.StartBox("b", 2));
  const std::string a = bench.WriteImage("a.bin", 0xA1, kWords);
  const std::string b = bench.WriteImage("b.bin", 0xB2, kWords);

  test::PgmProcess first = bench.Start({"program", a});
  ASSERT_TRUE(first.WaitForOutput("Start to program", 10000)) << first.outcome().err;
  const PgmOutcome second = bench.Pgm({"program", b});
  const PgmOutcome firstEnd = first.Finish();

  EXPECT_EQ(firstEnd.status, 0) << firstEnd.out << firstEnd.err;
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  // The first run took the first box in name order; the second passed it over.
  ExpectHolds(bench.Target("a"), bench.Image("a.bin"));
  ExpectHolds(bench.Target("b"), bench.Image("b.bin"));
}

TEST(PgmBoxClaim, ABoxWhoseHolderWasKilledIsFreeAtOnce) {
  ClaimBench bench;
  ASSERT_TRUE(bench.StartBox("bench", 20));
  const std::string a = bench.WriteImage("a.bin", 0xA1, kWords);
  const std::string b = bench.WriteImage("b.bin", 0xB2, kWords);

  test::PgmProcess killed = bench.Start({"program", a});
  ASSERT_TRUE(killed.WaitForOutput("Start to program", 10000)) << killed.outcome().err;
  killed.Signal(SIGKILL);
  EXPECT_NE(killed.Finish().status, 0);

  const PgmOutcome next = bench.Pgm({"program", b});
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(next.err.find("in use"), std::string::npos) << next.err;
  ExpectHolds(bench.Target("bench"), bench.Image("b.bin"));
}

// A box whose device the system will not open gets a line naming it and the reason after the
// system's line, instead of "Remove a programmer!" alone; a refused permission names the fix too.
// The permission case runs pgm as an unprivileged user, as an operator meets it.
TEST(PgmBoxClaim, ABoxThatCannotBeOpenedIsNamedWithTheSystemsReason) {
  enum class Fault { NobodyServes, NoPermission };
  struct Case {
    const char* name;
    Fault fault;
    std::string reason;
  };
  const Case cases[] = {
      {"socket nobody serves", Fault::NobodyServes, "Connection refused"},
      {"socket without permission", Fault::NoPermission,
       "Permission denied - this user may not use the box: install the udev rule "
       "/usr/lib/udev/rules.d/60-pgm-tools.rules (the pgm-tools package does) and replug the "
       "box"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClaimBench bench;
    std::string socket;
    PgmOutcome info;
    if (c.fault == Fault::NobodyServes) {
      socket = bench.Socket("dead");
      ASSERT_TRUE(test::LeaveDeadSocket(socket));
      info = bench.Pgm({"info"});
    } else {
      ASSERT_TRUE(bench.StartBox("bench", 0));
      socket = bench.Socket("bench");
      bench.GiveAllToUnprivileged();
      ASSERT_EQ(::chmod(socket.c_str(), 0), 0);
      const std::optional<std::string> text = test::RunUnprivileged([&bench] {
        const PgmOutcome run = bench.Pgm({"info"});
        return std::to_string(run.status) + "\n" + run.out;
      });
      ASSERT_TRUE(text.has_value());
      const auto end = text->find('\n');
      info.status = std::stoi(text->substr(0, end));
      info.out = text->substr(end + 1);
    }
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.out, "Remove a programmer!\nCannot open " + socket + ": " + c.reason + "\n");
  }
}

}  // namespace
}  // namespace pgm
