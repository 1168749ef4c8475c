/*
 * Checks that watching a folder of simulated boxes reports the sockets that come and go there,
 * either as a bare signal or as a list of named changes. Each test starts a monitor on a temporary
 * folder, plugs and unplugs a simulated box, and polls what the callback has gathered. The monitor
 * must be started before the box is plugged, and stopped before the final result is read.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "link/device_monitor.h"
#include "sim/sim_box.h"
#include "support/box_host.h"
#include "support/temp_folder.h"

namespace pgm {
namespace {

TEST(SimFolderMonitor, ReportsBoxesPluggedAndUnpluggedButNotOtherFiles) {
  test::TempFolder folder;
  auto monitor = MakeSimFolderMonitor(folder.path());
  // Atomic because the callback counts while the test is polling the value.
  std::atomic<int> changes{0};
  ASSERT_TRUE(monitor->Start([&] { ++changes; }));

  std::ofstream(folder.path() + "/notes.txt") << "not a device";
  // That nothing is reported can't be waited for, so the test gives a wrong report a short time to
  // arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(changes.load(), 0);

  sim::SimBox box({.folder = folder.path()});
  ASSERT_EQ(box.Plug(), 0);
  ASSERT_TRUE(test::WaitFor([&] { return changes.load() >= 1; }, 2000));
  // One plug may count more than once, so the unplug is measured against the count reached so far.
  const int afterPlug = changes.load();
  box.Unplug();
  ASSERT_TRUE(test::WaitFor([&] { return changes.load() > afterPlug; }, 2000));

  monitor->Stop();
  const int afterStop = changes.load();
  ASSERT_EQ(box.Plug(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(changes.load(), afterStop);
}

TEST(SimFolderMonitor, NamesEachNodeAddedOrRemoved) {
  test::TempFolder folder;
  auto monitor = MakeSimFolderMonitor(folder.path());
  std::mutex mutex;
  std::vector<DeviceChange> seen;
  ASSERT_TRUE(monitor->StartReporting([&](const std::vector<DeviceChange>& changes) {
    std::lock_guard lock(mutex);
    seen.insert(seen.end(), changes.begin(), changes.end());
  }));
  sim::SimBox box({.folder = folder.path()});
  ASSERT_EQ(box.Plug(), 0);
  box.Unplug();
  ASSERT_TRUE(test::WaitFor(
      [&] {
        std::lock_guard lock(mutex);
        return seen.size() >= 2;
      },
      2000));
  // Stopped before the exact count is checked, so no further report is expected while the list is
  // read.
  monitor->Stop();
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0].kind, DeviceChange::Kind::Added);
  EXPECT_EQ(seen[1].kind, DeviceChange::Kind::Removed);
  for (const DeviceChange& change : seen) {
    EXPECT_EQ(std::filesystem::path(change.node), std::filesystem::path(box.SocketPath()));
  }
}

TEST(SimFolderMonitor, MissingFolderCannotStart) {
  // A folder that can't be watched shows as a false return from Start, not when the monitor is
  // made.
  auto monitor = MakeSimFolderMonitor("/nonexistent/pgm-monitor-folder");
  EXPECT_FALSE(monitor->Start([] {}));
}

}  // namespace
}  // namespace pgm
