// The programming operations on their own, with no window: two boxes, each with its own link and
// thread, programmed at once; each ends with its own result and holds its own image.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "common/crc16.h"
#include "link/box_protocol.h"
#include "link/hid_sim.h"
#include "link/programmer_link.h"
#include "ops/connect.h"
#include "ops/link_lines.h"
#include "ops/multi_wire_run.h"
#include "ops/swd_run.h"
#include "ops_bench.h"
#include "sim/box_firmware.h"
#include "support/image_record.h"
#include "support/recorded_events.h"
#include "support/temp_folder.h"
#include "target/image_layout.h"
#include "target/mcu_models.h"

namespace pgm::ops {
namespace {

// `words` words that differ from each other and from another image's (`seed`).
std::vector<std::uint32_t> ImageWords(std::size_t words, std::uint32_t seed) {
  std::vector<std::uint32_t> image(words);
  for (std::size_t k = 0; k < words; ++k) {
    image[k] = seed * 0x01000193U + static_cast<std::uint32_t>(k) * 0x9E3779B9U;
  }
  return image;
}

ImageRecord RecordOf(const std::vector<std::uint32_t>& image) {
  return test::ImageRecordOf(image, kModel);
}

TEST(Runs, TwoBoxesProgrammedFromTwoThreadsAtOnceHoldTheirOwnImages) {
  Bench multiWireBox;
  Bench swdBox;
  ASSERT_TRUE(multiWireBox.plugged());
  ASSERT_TRUE(swdBox.plugged());
  const std::vector<std::uint32_t> first = ImageWords(1500, 1);
  const std::vector<std::uint32_t> second = ImageWords(1100, 2);
  const SystemClock clock;

  MultiWireEnd multiWire{MultiWireResult::Busy};
  RunAttempt<SwdResult> swd{SwdResult::Busy};
  {
    std::jthread a([&] {
      Context context(multiWireBox.link(), multiWireBox.events, clock);
      if (multiWireBox.Connect(context).result == ConnectionResult::Connected) {
        MultiWireRun run;
        run.image = RecordOf(first);
        run.target = {0, kModel, false};
        run.serial = {SerialPolicy::Kind::Fixed, 0x12AB34CD};
        multiWire = RunMultiWire(context, run);
      }
    });
    std::jthread b([&] {
      Context context(swdBox.link(), swdBox.events, clock);
      if (swdBox.Connect(context).result == ConnectionResult::Connected) {
        swd =
            RunSwd(context, {RecordOf(second), {1, kModel, true}, {}, ConnectionResult::Connected});
      }
    });
  }

  EXPECT_EQ(multiWire.result, MultiWireResult::Programmed);
  EXPECT_EQ(multiWire.serialNumber, 0x12AB34CDU);
  EXPECT_EQ(swd.result, SwdResult::Finished);
  EXPECT_TRUE(swd.passed);
  const std::vector<std::uint32_t> programmed = multiWireBox.firmware.Target().mainFlash;
  const std::vector<std::uint32_t> flashed = swdBox.firmware.Contents().swd.flash;
  ASSERT_GE(programmed.size(), first.size());
  ASSERT_GE(flashed.size(), second.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), programmed.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), flashed.begin()));
  EXPECT_EQ(multiWireBox.firmware.Target().userInfoBlock[protocol::kInfoBlockSerialWord],
            0x12AB34CDU);
  // Each link's lines are its own run's, in order.
  const std::vector<std::string> lines = multiWireBox.events.Lines();
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines.front(), "Start to program.......");
  EXPECT_EQ(lines[lines.size() - 2], "All is OK!");
  const std::vector<std::string> swdLines = swdBox.events.Lines();
  EXPECT_NE(std::find(swdLines.begin(), swdLines.end(), "Program Pass"), swdLines.end());
  EXPECT_TRUE(multiWireBox.events.messages.empty());
  EXPECT_TRUE(swdBox.events.messages.empty());
}

// A stop asked for from another thread (here the box's, as it takes the tenth packet) ends the
// run with no other attempt and no end request.
TEST(Runs, AStopFromAnotherThreadEndsTheRunWithoutAnotherAttempt) {
  Bench bench;
  ASSERT_TRUE(bench.plugged());
  const SystemClock clock;
  std::stop_source stop;
  Context context(bench.link(), bench.events, clock, stop.get_token());
  ASSERT_EQ(bench.Connect(context).result, ConnectionResult::Connected);
  int packets = 0;
  bench.onRequest = [&](const ProgrammerReport& request) {
    if (protocol::OpcodeOf(request.commandWord) == protocol::op::kNextPacket && ++packets == 10) {
      stop.request_stop();
    }
  };
  MultiWireRun run;
  run.image = RecordOf(ImageWords(3000, 3));
  run.target = {0, kModel, false};
  MultiWireEnd end;
  std::jthread([&] { end = RunMultiWire(context, run); }).join();
  EXPECT_NE(end.result, MultiWireResult::Programmed);
  EXPECT_EQ(bench.events.attempts, std::vector<int>{1});
  EXPECT_EQ(packets, 10);
  EXPECT_EQ(bench.firmware.Target().endRequests, 0);
}

}  // namespace
}  // namespace pgm::ops
