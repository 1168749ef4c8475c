// The console's connection when no box can be taken: a box that another program holds, or whose
// device the system will not open, is named in Memo2 below "Remove a programmer!", and a box let
// go by its holder is taken at the next tick.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "link/hid_sim.h"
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
  {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, dead.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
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
