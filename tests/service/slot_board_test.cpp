#include "service/slot_board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pgm::service {
namespace {

using namespace std::chrono_literals;

// A board of two named slots whose published states and clock the test holds.
struct Board {
  std::vector<std::string> published;  // "slot:state"
  SlotBoard::Clock::time_point now = SlotBoard::Clock::time_point(1000h);
  SlotBoard board{{"s1", "s2"},
                  [](const std::string& slot) { return slot == "s1" ? "left" : ""; },
                  [this](const Json& event) {
                    EXPECT_EQ(event["schema"], 1);
                    EXPECT_EQ(event["type"], "slot_state");
                    published.push_back(event["slot"].get<std::string>() + ":" +
                                        event["state"].get<std::string>());
                  },
                  [this] { return now; }};
};

TEST(SlotBoard, ASlotGoesFromEmptyThroughItsRunsToGoneAndEachChangeIsPublished) {
  Board b;
  EXPECT_EQ(b.board.Slot("s1")->state, SlotState::Empty);
  EXPECT_EQ(b.board.Slot("s1")->label, "left");
  EXPECT_FALSE(b.board.Knows("s9"));
  b.board.Present({"s1"});
  b.board.RunStarted("s1");
  b.board.RunEvent("s1", {{"type", "connected"}, {"programmer_id", 7}});
  b.board.RunEvent("s1", {{"type", "progress"}, {"done", 512}, {"total", 1024}});
  EXPECT_EQ(b.board.Slot("s1")->done, 512);
  b.board.RunEvent("s1", {{"type", "line"}, {"area", "info"}, {"text", "Page:15 error..."}});
  b.board.RunEvent("s1",
                   {{"type", "attempt_ended"}, {"result", "PageRefused"}, {"serial", nullptr}});
  b.board.RunEnded("s1", false, "PageRefused", std::nullopt, 1.5);
  const SlotView failed = *b.board.Slot("s1");
  EXPECT_EQ(failed.state, SlotState::Failed);
  EXPECT_EQ(failed.reason, "Page:15 error...");
  EXPECT_EQ(failed.programmerId, 7);
  b.board.RunStarted("s1");
  EXPECT_TRUE(b.board.Slot("s1")->reason.empty());
  b.board.RunEnded("s1", true, "Programmed", 0x1234, 1.0);
  EXPECT_EQ(b.board.Slot("s1")->serial, 0x1234U);
  // A busy slot whose box goes is told by its run and ends gone, its reason kept, counted
  // failed; one at rest turns gone. Plugged in again, each is ready with nothing of the last box.
  b.board.RunStarted("s2");
  b.board.Present({});
  b.board.RunEvent("s2", {{"type", "line"}, {"area", "info"}, {"text", "The box is gone"}});
  b.board.RunEnded("s2", false, "PacketFailed", std::nullopt, 0.5);
  EXPECT_EQ(b.board.Slot("s2")->reason, "The box is gone");
  EXPECT_EQ(b.board.JobFigures("s2").failed, 1);
  b.board.Present({"s1", "s2"});
  EXPECT_TRUE(b.board.Slot("s2")->reason.empty());
  EXPECT_TRUE(b.board.Slot("s2")->result.empty());
  EXPECT_EQ(b.published,
            (std::vector<std::string>{"s1:ready", "s1:busy", "s1:failed", "s1:busy", "s1:passed",
                                      "s2:busy", "s1:gone", "s2:gone", "s1:ready", "s2:ready"}));
}

TEST(SlotBoard, FiguresCountTheJobAndTheLastHour) {
  Board b;
  const auto unit = [&b](const char* slot, bool passed, double seconds) {
    b.board.RunStarted(slot);
    b.now += std::chrono::duration_cast<SlotBoard::Clock::duration>(
        std::chrono::duration<double>(seconds));
    b.board.RunEnded(slot, passed, passed ? "Programmed" : "PageRefused", std::nullopt, seconds);
  };
  // Nothing to rate yet: no yield, no times, no rate; one unit gives a yield but no rate.
  const UnitFigures none = b.board.JobFigures();
  EXPECT_FALSE(none.yield || none.meanSeconds || none.p95Seconds || none.unitsPerHour);
  unit("s1", true, 2.0);
  const UnitFigures one = b.board.JobFigures();
  EXPECT_EQ(one.yield, 1.0);
  EXPECT_FALSE(one.unitsPerHour) << *one.unitsPerHour;
  EXPECT_TRUE(SlotBoard::ToJson(none)["yield"].is_null());
  EXPECT_TRUE(SlotBoard::ToJson(one)["units_per_hour"].is_null());
  for (int k = 1; k < 19; ++k) {
    unit("s1", true, 2.0);
  }
  unit("s2", false, 10.0);
  const UnitFigures job = b.board.JobFigures();
  EXPECT_EQ(job.passed, 19);
  EXPECT_EQ(job.failed, 1);
  EXPECT_DOUBLE_EQ(job.yield.value_or(0), 0.95);
  EXPECT_DOUBLE_EQ(job.meanSeconds.value_or(0), 48.0 / 20);
  EXPECT_DOUBLE_EQ(job.p95Seconds.value_or(0), 2.0);  // the 19th of 20 sorted
  EXPECT_NEAR(job.unitsPerHour.value_or(0), 20 / (48.0 / 3600), 1e-6);
  EXPECT_EQ(b.board.JobFigures("s2").failed, 1);
  EXPECT_EQ(b.board.JobFigures("s2").passed, 0);
  // Two hours on, with a new job: the job starts at nothing, the last hour holds one unit.
  b.now += 2h;
  b.board.JobLoaded();
  unit("s1", true, 4.0);
  EXPECT_EQ(b.board.JobFigures().passed, 1);
  EXPECT_EQ(b.board.HourFigures().passed, 1);
  EXPECT_EQ(b.board.HourFigures().failed, 0);
  EXPECT_DOUBLE_EQ(b.board.HourFigures().p95Seconds.value_or(0), 4.0);
}

}  // namespace
}  // namespace pgm::service
