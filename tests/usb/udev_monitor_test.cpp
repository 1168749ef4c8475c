// The udev device monitor against a umockdev testbed: the kernel's events for a box's hidraw node
// reach it, and the console follows a box unplugged and plugged in again, as it does for
// simulated boxes through the folder monitor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "link/box_protocol.h"
#include "link/device_monitor.h"
#include "link/hid_hidapi.h"
#include "sim/box_firmware.h"
#include "support/box_host.h"
#include "tests/console/console_fixture.h"
#include "tests/console/linked_console.h"
#include "tests/usb/usb_testbed.h"

namespace pgm {
namespace {

using Level = test::UsbTestbed::Level;
using Lines = std::vector<std::string>;

// A box's entries in a testbed, its firmware answering on its node.
class UsbMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testbed.mocked()) {
      GTEST_SKIP() << "not under umockdev's preload: run through umockdev-wrapper";
    }
  }

  std::string PlugBox(int hidSequence) {
    return testbed.Plug({.hidSequence = hidSequence}, [this](const ProgrammerReport& request) {
      return firmware.Respond(request);
    });
  }

  test::UsbTestbed testbed;
  sim::BoxFirmware firmware{{.programmerId = 9}};
};

TEST_F(UsbMonitorTest, ReportsHidrawNodesAddedAndRemovedButNoOtherEvent) {
  auto monitor = MakeUdevDeviceMonitor();
  std::atomic<int> changes{0};
  ASSERT_TRUE(monitor->Start([&] { ++changes; }));

  const std::string node = PlugBox(1);
  ASSERT_EQ(node, "/dev/hidraw0");
  ASSERT_TRUE(test::WaitFor([&] { return changes.load() == 1; }, 2000));

  // Events of another subsystem, or of another kind, are not a box plugged or unplugged.
  testbed.Announce(node, Level::UsbDevice, "add");
  testbed.Announce(node, Level::UsbDevice, "remove");
  testbed.Announce(node, Level::Hidraw, "change");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(changes.load(), 1);

  testbed.Unplug(node);
  ASSERT_TRUE(test::WaitFor([&] { return changes.load() == 2; }, 2000));

  monitor->Stop();
  PlugBox(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(changes.load(), 2);
}

// The console on USB, its HID monitor on: the monitor's events arm the tick that finds the box,
// reports its loss as "Remove a programmer!", and connects again once it is back.
class UsbConsoleTest : public UsbMonitorTest {
 protected:
  UsbConsoleTest()
      : model({host, host, host, clock, devices, host.loop, host.worker},
              {.workFolder = folder.path(), .keys = DefaultLinkKeys(), .records = "none"}) {}

  // Waits for the tick that an event armed, running what the monitor posted meanwhile.
  bool TickArmed() {
    return test::WaitFor(
        [this] {
          host.loop.ProcessMessages();
          return model.controls().timer1.enabled;
        },
        5000);
  }

  Lines Memo2Lines() const { return console::testing::SplitLines(model.controls().memo2); }

  test::TempFolder folder;
  console::testing::ScriptedHost host;
  console::testing::PinnedClock clock;
  HidapiEnumerator devices;
  console::ConsoleModel model;
};

TEST_F(UsbConsoleTest, MonitorFollowsABoxUnpluggedAndPluggedAgain) {
  // An empty settings file: every key takes its default; the first tick finds no box.
  std::filesystem::create_directories(std::filesystem::path(folder.path()) / "user");
  console::testing::WriteText(std::filesystem::path(folder.path()) / "user" / "user.ini", "");
  model.Timer1Timer();
  host.messages.clear();
  model.SetChecked(console::CheckBoxId::ChkBoxHIDMonitor, true);
  auto monitor = MakeUdevDeviceMonitor();
  ASSERT_TRUE(monitor->Start([this] { host.loop.Post([this] { model.OnDeviceChange(); }); }));

  const std::string node = PlugBox(1);
  ASSERT_TRUE(TickArmed());
  model.Timer1Timer();  // the tick, 3 s after the last event
  EXPECT_EQ(Memo2Lines(),
            (Lines{"Find a programmer! ", "Handshake: waiting for the box to answer...",
                   "Connect pass: 00030016 - 5132 - 0102", "Default port: SWD+STB"}));
  EXPECT_EQ(model.state().programmerId, 9);

  testbed.Unplug(node);
  ASSERT_TRUE(TickArmed());
  model.Timer1Timer();
  EXPECT_EQ(Memo2Lines(), Lines{"Remove a programmer!"});
  EXPECT_EQ(model.link().state().deviceOpen.load(), 0);

  // Back on the same port, where the kernel numbers its hid device anew.
  ASSERT_EQ(PlugBox(2), node);
  ASSERT_TRUE(TickArmed());
  model.Timer1Timer();
  EXPECT_EQ(Memo2Lines().front(), "Find a programmer! ");
  EXPECT_EQ(model.link().state().deviceOpen.load(), 1);
  EXPECT_EQ(firmware.passedHandshakes(), 6);
  model.link().Shutdown();
  monitor->Stop();
}

}  // namespace
}  // namespace pgm
