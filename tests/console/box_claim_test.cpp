// The console's connection when no box can be taken: a box that another program holds, or whose
// device the system will not open, is named in Memo2 below "Remove a programmer!", and a box let
// go by its holder is taken at the next tick.
#include <gtest/gtest.h>

#include "link/hid_sim.h"
#include "support/dead_socket.h"
#include "tests/console/linked_console.h"

namespace pgm::console::testing {
namespace {

using Lines = std::vector<std::string>;

class BoxClaimTest : public LinkedConsoleTest {};

TEST_F(BoxClaimTest, ABoxThatCannotBeTakenIsNamedAndTakenOnceFree) {
  PlugBox();
  SimHidEnumerator otherProgram(devices.path());
  OpenResult held = otherProgram.Open(box->SocketPath(), HidAccess::Read);
  ASSERT_TRUE(held.opened());
  const std::string pid = std::to_string(::getpid());

  Connect();
  EXPECT_EQ(Memo2Lines(),
            (Lines{"Remove a programmer!", "every programmer box is in use (PID " + pid + ")"}));
  EXPECT_EQ(model.link().state().deviceOpen.load(), 0);
  EXPECT_TRUE(box->Requests().empty());

  // A socket that a dead box left behind sorts first: both get their line.
  const std::string dead = devices.path() + "/0416-A319-a-dead.sock";
  ASSERT_TRUE(test::LeaveDeadSocket(dead));
  Connect();
  EXPECT_EQ(Memo2Lines(),
            (Lines{"Remove a programmer!", "Cannot open " + dead + ": Connection refused",
                   box->SocketPath() + " is in use (PID " + pid + ")"}));

  held.device.reset();
  Connect();
  EXPECT_EQ(Memo2Lines().front(), "Find a programmer! ");
  EXPECT_EQ(model.link().state().deviceOpen.load(), 1);
}

}  // namespace
}  // namespace pgm::console::testing
