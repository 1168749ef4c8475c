// Boxes on USB as hidapi's hidraw backend meets them, in a umockdev testbed: found through udev
// and sysfs, opened, and driven report by report, the box's end played by the simulated firmware
// in this process; in process through the link, and by pgm as a user runs it.
#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/crc16.h"
#include "link/box_protocol.h"
#include "link/hid_hidapi.h"
#include "link/programmer_link.h"
#include "link/reply_waiter.h"
#include "ops/connect.h"
#include "ops/link_lines.h"
#include "ops/multi_wire_run.h"
#include "sim/box_firmware.h"
#include "support/box_host.h"
#include "support/image_record.h"
#include "support/pgm_process.h"
#include "support/recorded_events.h"
#include "support/temp_folder.h"
#include "target/image_layout.h"
#include "target/mcu_models.h"
#include "tests/usb/usb_testbed.h"

namespace pgm {
namespace {

constexpr int kModel = 1;  // room for the images below

std::vector<std::uint32_t> ImageWords(std::size_t words) {
  std::vector<std::uint32_t> image(words);
  for (std::size_t k = 0; k < words; ++k) {
    image[k] = 0x5EED0000U + static_cast<std::uint32_t>(k) * 0x9E3779B9U;
  }
  return image;
}

ops::ImageRecord RecordOf(const std::vector<std::uint32_t>& image) {
  return test::ImageRecordOf(image, kModel);
}

void WriteImage(const std::filesystem::path& path, const std::vector<std::uint32_t>& image) {
  std::ofstream out(path, std::ios::binary);
  for (const std::uint32_t word : image) {
    for (int shift = 0; shift < 32; shift += 8) {
      out.put(static_cast<char>((word >> shift) & 0xFFU));
    }
  }
}

// A testbed with a box in normal mode at 1-4.2 on /dev/hidraw0, its firmware answering; a
// request whose opcode is `silentOpcode` goes unanswered.
class UsbBox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testbed.mocked()) {
      GTEST_SKIP() << "not under umockdev's preload: run through umockdev-wrapper";
    }
  }

  std::string PlugBox() {
    return testbed.Plug({}, [this](const ProgrammerReport& request) {
      std::optional<ProgrammerReport> reply;
      if (protocol::OpcodeOf(request.commandWord) != silentOpcode.load()) {
        reply = firmware.Respond(request);
      } else {
        ++swallowed;
      }
      return reply;
    });
  }

  test::UsbTestbed testbed;
  sim::BoxFirmware firmware{{.programmerId = 7}};
  std::atomic<std::uint32_t> silentOpcode{0xFFFFFFFFU};
  std::atomic<int> swallowed{0};  // requests of the silent opcode, left unanswered
};

TEST_F(UsbBox, HidapiListsBothModesWithTheirIdsAndNodes) {
  ASSERT_EQ(PlugBox(), "/dev/hidraw0");
  ASSERT_EQ(testbed.Plug({.usbSysname = "1-3",
                          .productId = protocol::kUpdateProductId,
                          .hidrawMinor = 1,
                          .hidSequence = 2},
                         [](const ProgrammerReport&) { return std::optional<ProgrammerReport>(); }),
            "/dev/hidraw1");
  HidapiEnumerator devices;
  std::vector<HidInterface> listed;
  ASSERT_TRUE(devices.Enumerate(listed));
  // Each node with its slot: the USB port path of the box it belongs to.
  std::vector<std::string> paths;
  for (const HidInterface& entry : listed) {
    EXPECT_EQ(entry.flags, kInterfaceActive);
    paths.push_back(entry.path + " " + entry.slot);
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/dev/hidraw0 usb-1.4.2", "/dev/hidraw1 usb-1.3"}));

  const struct {
    const char* path;
    std::uint16_t productId;
  } cases[] = {{"/dev/hidraw0", protocol::kNormalProductId},
               {"/dev/hidraw1", protocol::kUpdateProductId}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HidAttributes ids;
    ASSERT_TRUE(devices.ReadAttributes(c.path, ids));
    EXPECT_EQ(ids.vendorId, protocol::kVendorId);
    EXPECT_EQ(ids.productId, c.productId);
  }

  // pgm, a process of its own, sees the same devices through the preload it inherits.
  test::TempFolder work;
  const test::PgmOutcome run = test::RunPgm({"devices"}, work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = run.out.substr(start, end - start);
    // The columns, one blank apart.
    line.erase(
        std::unique(line.begin(), line.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
        line.end());
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"SLOT LABEL VID:PID MODE STATE PATH",
                                             "usb-1.3 - 0416:A318 update ready /dev/hidraw1",
                                             "usb-1.4.2 - 0416:A319 normal ready /dev/hidraw0"}))
      << run.out;
}

TEST_F(UsbBox, ConnectAndMultiWireRunPassThroughHidapiIntoTheFirmware) {
  const std::string node = PlugBox();
  ASSERT_EQ(node, "/dev/hidraw0");
  HidapiEnumerator devices;
  test::RecordedEvents events;
  ops::LinkLines lines{events};
  RequesterReadWaiter waiter;
  ProgrammerLink link({.variant = LinkMode::Normal}, devices, lines, waiter);
  const SystemClock clock;
  ops::Context context(link, events, clock);

  const ops::Connection connection = ops::Connect(context, DefaultLinkKeys(), events);
  ASSERT_EQ(connection.result, ops::ConnectionResult::Connected)
      << ::testing::PrintToString(events.Lines());
  EXPECT_EQ(connection.programmerId, 7);
  EXPECT_EQ(firmware.passedHandshakes(), 3);
  // hidapi's open made sure the node is hidraw by asking for its report descriptor's size.
  const std::vector<unsigned long> asked = testbed.Endpoint(node)->ioctls();
  EXPECT_NE(std::find(asked.begin(), asked.end(), HIDIOCGRDESCSIZE), asked.end());

  const std::vector<std::uint32_t> image = ImageWords(900);
  ops::MultiWireRun run;
  run.image = RecordOf(image);
  run.target = {0, kModel, false};
  run.serial = {ops::SerialPolicy::Kind::Fixed, 0x0BADF00D};
  const ops::MultiWireEnd end = ops::RunMultiWire(context, run);
  link.Shutdown();

  EXPECT_EQ(end.result, ops::MultiWireResult::Programmed)
      << ::testing::PrintToString(events.Lines());
  const sim::TargetMcu target = firmware.Target();
  ASSERT_GE(target.mainFlash.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), target.mainFlash.begin()));
  EXPECT_EQ(target.userInfoBlock[protocol::kInfoBlockSerialWord], 0x0BADF00DU);
  EXPECT_EQ(target.endRequests, 1);
  EXPECT_TRUE(events.messages.empty()) << ::testing::PrintToString(events.messages);
}

TEST_F(UsbBox, PgmInfoAndProgramReachTheBoxOverUsb) {
  ASSERT_EQ(PlugBox(), "/dev/hidraw0");
  test::TempFolder work;
  const test::PgmOutcome info = test::RunPgm({"info"}, work.path());
  EXPECT_EQ(info.status, 0) << info.out << info.err;
  EXPECT_NE(info.out.find("Connect pass: "), std::string::npos) << info.out;

  const std::vector<std::uint32_t> image = ImageWords(300);
  const std::filesystem::path file = std::filesystem::path(work.path()) / "fw.bin";
  WriteImage(file, image);
  const test::PgmOutcome program =
      test::RunPgm({"program", file.string(), "--model", "Q5F12", "--serial", "beef"}, work.path());
  EXPECT_EQ(program.status, 0) << program.out << program.err;
  const sim::TargetMcu target = firmware.Target();
  ASSERT_GE(target.mainFlash.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), target.mainFlash.begin()));
  EXPECT_EQ(target.userInfoBlock[0], 7U);
  EXPECT_EQ(target.userInfoBlock[1], 0xBEEFU);
  EXPECT_EQ(target.endRequests, 1);
}

// pgm waits for a reply that never comes, with no reply limit: only the box's loss can end the
// wait, and unplugging it does so at once.
TEST_F(UsbBox, UnpluggingTheBoxEndsAWaitForItsReply) {
  const std::string node = PlugBox();
  ASSERT_EQ(node, "/dev/hidraw0");
  silentOpcode = protocol::op::kNextPacket;
  test::TempFolder work;
  const std::filesystem::path file = std::filesystem::path(work.path()) / "fw.bin";
  WriteImage(file, ImageWords(100));
  test::PgmProcess process({"--reply-timeout", "0", "program", file.string()}, work.path());
  ASSERT_TRUE(process.started());
  ASSERT_TRUE(process.WaitForOutput("Program Main flash ...\n", 10000))
      << process.outcome().out << process.outcome().err;
  // Unplugged once pgm has sent the request it then waits on.
  ASSERT_TRUE(test::WaitFor([this] { return swallowed.load() > 0; }, 10000));
  const auto unplugged = std::chrono::steady_clock::now();
  testbed.Unplug(node);
  const test::PgmOutcome run = process.Finish(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - unplugged, std::chrono::seconds(1));
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Program Main flash ...\nThe box is gone (unplugged or switched off).\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace pgm
