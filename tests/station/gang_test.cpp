// The gang on its own: runs of slots with simulated boxes in a folder, a watch that follows their
// plugging through the folder's monitor, and the threads it holds.
#include "station/gang.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "link/device_monitor.h"
#include "link/hid_sim.h"
#include "sim/sim_box.h"
#include "support/temp_folder.h"

namespace pgm::station {
namespace {

using namespace std::chrono_literals;

// Counts the runs of each slot; a run lasts until `release` is set or a stop is asked for.
class Runs {
 public:
  Gang::SlotRun Runner() {
    return [this](const std::string& slot, std::size_t, std::stop_token stop) {
      std::unique_lock lock(mutex_);
      ++started_[slot];
      changed_.notify_all();
      changed_.wait(lock, stop, [&] { return release_; });
      SlotOutcome outcome;
      outcome.connected = true;
      outcome.end = stop.stop_requested() ? SlotOutcome::End::Failed : SlotOutcome::End::Passed;
      return outcome;
    };
  }
  void Release() {
    std::lock_guard lock(mutex_);
    release_ = true;
    changed_.notify_all();
  }
  // Waits up to 10 s for `slot` to have started `count` runs.
  bool WaitFor(const std::string& slot, int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return started_[slot] >= count; });
  }
  int started(const std::string& slot) {
    std::lock_guard lock(mutex_);
    return started_[slot];
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::map<std::string, int> started_;
  bool release_ = false;
};

class GangTest : public ::testing::Test {
 protected:
  std::unique_ptr<sim::SimBox> Box(const std::string& name) {
    return std::make_unique<sim::SimBox>(
        sim::SimBox::Options{.folder = folder_.path(), .name = name});
  }
  test::TempFolder folder_;
  SimHidEnumerator devices_{folder_.path()};
};

TEST_F(GangTest, SlotsNamedWithoutABoxEndAtOnceAndThePresentOnesRun) {
  const auto a = Box("a");
  ASSERT_EQ(a->Plug(), 0);
  Runs runs;
  runs.Release();
  Gang gang({"a", "b"}, runs.Runner());
  const auto absent = gang.StartPresent(devices_);
  ASSERT_EQ(absent.size(), 1U);
  EXPECT_EQ(absent[0].first, "b");
  EXPECT_EQ(absent[0].second, 1U);

  const std::vector<SlotEnd> ends = gang.Finish();
  ASSERT_EQ(ends.size(), 2U);
  EXPECT_EQ(ends[0].slot, "a");
  EXPECT_EQ(ends[0].outcome.end, SlotOutcome::End::Passed);
  EXPECT_EQ(ends[1].slot, "b");
  EXPECT_EQ(ends[1].outcome.end, SlotOutcome::End::Failed);
  EXPECT_FALSE(ends[1].outcome.connected);
  EXPECT_EQ(runs.started("b"), 0);
}

TEST_F(GangTest, AWatchRunsEachPluggingOnceGivesEachThreadBackAndEndsOnAStop) {
  Runs runs;
  runs.Release();
  Gang gang({}, runs.Runner());
  std::unique_ptr<DeviceMonitor> monitor = MakeSimFolderMonitor(folder_.path());
  bool watched = false;
  std::jthread watch([&] { watched = gang.Watch(devices_, *monitor, true); });

  auto box = Box("w1");
  ASSERT_EQ(box->Plug(), 0);
  for (int plugging = 1; plugging <= 5; ++plugging) {
    ASSERT_TRUE(runs.WaitFor("w1", plugging)) << "plugging " << plugging;
    // Unplugged and plugged again as fast as a test can: a new plugging, run again.
    box->Unplug();
    box = Box("w1");
    ASSERT_EQ(box->Plug(), 0);
  }
  ASSERT_TRUE(runs.WaitFor("w1", 6));
  // No run for a box that stays: the count stays put while the gang looks again.
  const auto other = Box("w2");
  ASSERT_EQ(other->Plug(), 0);
  ASSERT_TRUE(runs.WaitFor("w2", 1));
  EXPECT_EQ(runs.started("w1"), 6);
  // The runs that ended gave their threads back (at most the last one is not yet joined).
  EXPECT_LE(gang.threadsHeld(), 2U);

  gang.StopAll();
  watch.join();
  EXPECT_TRUE(watched);
  EXPECT_EQ(gang.Finish().size(), 7U);
}

TEST_F(GangTest, AStopEndsEveryRunUnderWay) {
  const auto a = Box("a");
  const auto b = Box("b");
  ASSERT_EQ(a->Plug(), 0);
  ASSERT_EQ(b->Plug(), 0);
  Runs runs;  // never released: only a stop ends them
  Gang gang({"a", "b"}, runs.Runner());
  EXPECT_TRUE(gang.StartPresent(devices_).empty());
  ASSERT_TRUE(runs.WaitFor("a", 1));
  ASSERT_TRUE(runs.WaitFor("b", 1));
  gang.StopAll();
  const std::vector<SlotEnd> ends = gang.Finish();
  ASSERT_EQ(ends.size(), 2U);
  for (const SlotEnd& end : ends) {
    EXPECT_EQ(end.outcome.end, SlotOutcome::End::Failed) << end.slot;
  }
}

}  // namespace
}  // namespace pgm::station

namespace pgm::station {
namespace {

TEST(GangStart, ASlotRunsOnceAtATimeAndEachEndIsToldAsItComesNotKept) {
  Runs runs;
  Gang gang({}, runs.Runner());
  std::mutex mutex;
  std::condition_variable told;
  std::vector<SlotEnd> ends;
  gang.OnEachEnd([&](const SlotEnd& end) {
    std::lock_guard lock(mutex);
    ends.push_back(end);
    told.notify_all();
  });
  // Eight starts of one slot at once: one runs.
  std::vector<Gang::StartResult> results(8);
  {
    std::vector<std::jthread> starters;
    for (Gang::StartResult& result : results) {
      starters.emplace_back([&gang, &result] { result = gang.StartSlot("s1"); });
    }
  }
  EXPECT_EQ(std::count(results.begin(), results.end(), Gang::StartResult::Started), 1);
  EXPECT_EQ(std::count(results.begin(), results.end(), Gang::StartResult::Busy), 7);
  ASSERT_TRUE(runs.WaitFor("s1", 1));
  EXPECT_TRUE(gang.Running("s1"));
  EXPECT_EQ(gang.StartSlot("s2"), Gang::StartResult::Started);

  runs.Release();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(told.wait_for(lock, 10s, [&] { return ends.size() == 2; }));
    EXPECT_EQ(ends[0].outcome.end, SlotOutcome::End::Passed);
  }
  // Once told, the slot is free again (it is taken off the running ones just after).
  for (int tries = 0; gang.StartSlot("s1") == Gang::StartResult::Busy && tries < 1000; ++tries) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(runs.WaitFor("s1", 2));
  gang.StopAll();
  EXPECT_EQ(gang.StartSlot("s3"), Gang::StartResult::Stopped);
  EXPECT_TRUE(gang.Finish().empty());
  std::lock_guard lock(mutex);
  EXPECT_EQ(ends.size(), 3U);
  EXPECT_EQ(runs.started("s1"), 2);
}

}  // namespace
}  // namespace pgm::station
