// One box, one program: the claim a link takes on its box, who is named as holding it, and that
// a holder's end (even a killed one's) frees the box at once.
#include "link/device_lock.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/scoped_fd.h"
#include "link/hid_sim.h"
#include "sim/sim_box.h"
#include "support/dead_socket.h"
#include "support/temp_folder.h"

namespace pgm {
namespace {

TEST(DeviceClaim, ASecondClaimFindsTheHolderUntilItLetsGo) {
  test::TempFolder locks;
  test::TempFolder devices;
  // A plain file is enough here: the claim needs something it can open and lock, not a real
  // device.
  const std::string node = devices.path() + "/hidraw7";
  std::ofstream(node) << "";
  const std::string device = devices.path() + "/0416-A319-box.sock";
  // The node locks itself; a socket is claimed through a lock file, which goes with the claim.
  const struct {
    const char* name;
    std::function<DeviceClaim()> claim;
  } kinds[] = {
      {"device node", [&] { return ClaimDeviceNode(node); }},
      {"lock file", [&] { return ClaimLockFile(device, locks.path()); }},
  };
  // Each kind goes through the same three steps: claim, be refused while the first claim lives,
  // and claim again after its release.
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    DeviceClaim first = kind.claim();
    ASSERT_EQ(first.status, ClaimStatus::Claimed) << std::strerror(first.error);
    const DeviceClaim second = kind.claim();
    EXPECT_EQ(second.status, ClaimStatus::InUse);
    // Both claims are made by this process, so the holder named is the test itself. It also shows
    // that a claim excludes a second one inside the same program.
    EXPECT_EQ(second.holderPid, ::getpid());
    EXPECT_EQ(second.lock, nullptr);

    // Dropping the lock object is what releases the claim; the rest of the result may live on.
    first.lock.reset();
    const DeviceClaim third = kind.claim();
    EXPECT_EQ(third.status, ClaimStatus::Claimed);
  }
  // The third claim of each round ends with its loop body, so no claim is left when the folder is
  // checked.
  EXPECT_TRUE(std::filesystem::is_empty(locks.path())) << "a lock file outlived its claim";
}

TEST(DeviceClaim, AKilledHolderLeavesTheBoxFreeAtOnce) {
  test::TempFolder locks;
  // The device itself need not exist, since only the lock file in the temporary folder is claimed.
  const std::string device = "/nonexistent/0416-A319-killed.sock";
  // The pipe orders the two processes: the parent must not try its own claim before the child has
  // made one.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The claim stays in scope during the pause below, so the child holds it until it is killed.
    const DeviceClaim claim = ClaimLockFile(device, locks.path());
    const char byte = claim.status == ClaimStatus::Claimed ? 'y' : 'n';
    [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  // An 'n' means the child got no claim, and the checks below would then prove nothing.
  ASSERT_EQ(byte, 'y');
  const DeviceClaim taken = ClaimLockFile(device, locks.path());
  EXPECT_EQ(taken.status, ClaimStatus::InUse);
  EXPECT_EQ(taken.holderPid, holder);

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // SIGKILL gives the holder no chance to run a destructor, so the claim can't depend on the
  // holder tidying up. The wait above makes sure the process has ended before the box is claimed
  // again.
  const DeviceClaim freed = ClaimLockFile(device, locks.path());
  EXPECT_EQ(freed.status, ClaimStatus::Claimed);
}

TEST(DeviceClaim, LockFilesAreNamedAfterTheWholePathOfTheirDevice) {
  test::TempFolder folder;
  // The folder names are picked to collide under a careless escape: if only the slash were turned
  // into %2F, "a/b" and the literal "a%2Fb" would give the same lock file name, and two boxes
  // would share one claim.
  std::filesystem::create_directories(folder.path() + "/a%2Fb");
  std::filesystem::create_directories(folder.path() + "/a/b");
  const std::string names[] = {
      LockFileName(folder.path() + "/a%2Fb/0416-A319-x.sock"),
      LockFileName(folder.path() + "/a/b/0416-A319-x.sock"),
  };
  EXPECT_NE(names[0], names[1]);
  for (const std::string& name : names) {
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
  }
  // The same box reached through another spelling of its folder is the same box.
  const auto here = std::filesystem::current_path();
  // A relative path is resolved against the working directory, which belongs to the whole process.
  // It is put back below, before the temporary folder goes.
  std::filesystem::current_path(folder.path());
  EXPECT_EQ(LockFileName("a/./b/../b/0416-A319-x.sock"), names[1]);
  std::filesystem::current_path(here);
}

TEST(DeviceClaim, ANodeThisUserMayNotOpenIsRefusedWithTheSystemsReason) {
  // Root passes the mode bits, so the open would succeed and the expected refusal would not come.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permission checks do not apply to root";
  }
  test::TempFolder folder;
  const std::string node = folder.path() + "/hidraw3";
  std::ofstream(node) << "";
  ASSERT_EQ(::chmod(node.c_str(), 0), 0);
  const DeviceClaim claim = ClaimDeviceNode(node);
  EXPECT_EQ(claim.status, ClaimStatus::Failed);
  EXPECT_EQ(claim.error, EACCES);
}

// Two programs' views of one folder of simulated boxes: the console's two handles are one claim,
// and the other program finds the box in use until both are released.
TEST(SimClaim, TheConsolesTwoHandlesHoldTheBoxTogether) {
  test::TempFolder folder;
  sim::SimBox box({.folder = folder.path()});
  ASSERT_EQ(box.Plug(), 0);
  // Two enumerators over one folder play the two programs, though both run in this process; that
  // is why the holder's PID below is the test's own.
  SimHidEnumerator mine(folder.path());
  SimHidEnumerator other(folder.path());

  OpenResult read = mine.Open(box.SocketPath(), HidAccess::Read);
  ASSERT_TRUE(read.opened());
  OpenResult write = mine.Open(box.SocketPath(), HidAccess::Write);
  ASSERT_TRUE(write.opened());
  const OpenResult refused = other.Open(box.SocketPath(), HidAccess::Read);
  EXPECT_EQ(refused.status, OpenStatus::InUse);
  EXPECT_EQ(refused.holderPid, ::getpid());

  read.device.reset();
  // The write handle alone still keeps the claim, so closing one of the two must not free the box.
  EXPECT_EQ(other.Open(box.SocketPath(), HidAccess::Read).status, OpenStatus::InUse);
  write.device.reset();
  EXPECT_TRUE(other.Open(box.SocketPath(), HidAccess::Read).opened());
}

TEST(SimClaim, ASocketNobodyServesIsRefusedWithTheSystemsReason) {
  test::TempFolder folder;
  const std::string dead = folder.path() + "/0416-A319-dead.sock";
  // The socket file is there but nothing listens on it, so it is the connection that fails, with
  // ECONNREFUSED, and not the lookup of the path.
  ASSERT_TRUE(test::LeaveDeadSocket(dead));
  SimHidEnumerator devices(folder.path());
  const OpenResult refused = devices.Open(dead, HidAccess::Read);
  EXPECT_EQ(refused.status, OpenStatus::Failed);
  EXPECT_EQ(refused.error, ECONNREFUSED);
}

TEST(SimClaim, ABoxThisUserMayNotUseIsRefusedWithTheSystemsReason) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permission checks do not apply to root";
  }
  test::TempFolder folder;
  sim::SimBox box({.folder = folder.path()});
  ASSERT_EQ(box.Plug(), 0);
  // The socket file exists only once the box is plugged, so its mode is taken away after that.
  // Connecting to a Unix socket on Linux needs write permission on its file.
  ASSERT_EQ(::chmod(box.SocketPath().c_str(), 0), 0);
  SimHidEnumerator devices(folder.path());
  const OpenResult denied = devices.Open(box.SocketPath(), HidAccess::Read);
  EXPECT_EQ(denied.status, OpenStatus::Failed);
  EXPECT_EQ(denied.error, EACCES);
}

}  // namespace
}  // namespace pgm
