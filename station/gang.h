#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "link/device_monitor.h"
#include "link/hid.h"

namespace pgm::station {

// How one slot's run ended.
struct SlotOutcome {
  enum class End {
    Passed,
    Failed,       // no box connected, or the run failed
    NotRecorded,  // a record could not be written (nothing was sent when it was the first)
  };
  End end = End::Failed;
  bool connected = false;
  std::string result;                   // the last attempt's typed result; empty without one
  std::optional<std::uint32_t> serial;  // the serial number the last attempt wrote
  // When the run ended before any attempt: the system's code and why, for whoever shows the slot.
  std::optional<int> systemCode;
  std::string reason;
};

struct SlotEnd {
  std::string slot;
  std::size_t index = 0;  // its place among the slots named; their count for another
  SlotOutcome outcome;
  double seconds = 0;
};

// A gang of boxes, one run per slot at a time, each on a thread of its own, every run with the
// same plan, store and serial source (which the slot run holds). A stop ends them all. Each run's
// thread is joined as the run ends, so a watch that goes on for a shift holds the threads of the
// runs under way only. Nothing here prints: the front end shows what the runs and ends report.
class Gang {
 public:
  // Runs the box in `slot` to its end, on the run's own thread; `stop` ends it at its current step.
  using SlotRun =
      std::function<SlotOutcome(const std::string& slot, std::size_t index, std::stop_token stop)>;

  Gang(std::vector<std::string> names, SlotRun run);
  Gang(const Gang&) = delete;
  Gang& operator=(const Gang&) = delete;
  // Every run still under way is stopped and joined.
  ~Gang();

  // The slots with a box in normal mode now, sorted.
  static std::vector<std::string> PresentSlots(HidEnumerator& devices);

  // Starts the run of every slot named that has a box now; the others end at once, failed and
  // not connected, and are returned (with their places) for the front end to tell.
  std::vector<std::pair<std::string, std::size_t>> StartPresent(HidEnumerator& devices);

  // Until StopAll: each box in a slot wanted (every slot when `all`, else the ones named) is run
  // once per plugging: the boxes there when the watch starts, then each one the monitor reports
  // added. A plugging is told by the monitor's events alone, never by a node's path or inode (a
  // replugged box may get the old node's name and inode; a look at the devices may see a new box
  // before its event comes). False when device changes cannot be watched.
  [[nodiscard]] bool Watch(HidEnumerator& devices, DeviceMonitor& monitor, bool all);

  // Before any run starts: each run's end goes to `observer` as it comes, on the run's thread,
  // and is not kept for Finish (a service that runs for a shift keeps nothing per unit). A slot
  // counts as running until its end has been told.
  void OnEachEnd(std::function<void(const SlotEnd&)> observer);

  enum class StartResult {
    Started,
    Busy,     // a run is under way in the slot
    Stopped,  // every run was stopped: none starts any more
  };
  // Callable from any thread: starts the run of `slot` now unless one is under way there. The
  // threads of runs that ended are joined first.
  [[nodiscard]] StartResult StartSlot(const std::string& slot);
  bool Running(const std::string& slot);

  // Callable from any thread: every run under way ends at its current step; later ones start.
  void StopRuns();
  // Callable from any thread: every run ends at its current step, no other starts, a watch ends.
  void StopAll();

  // Waits for every run; every slot's end, sorted by slot.
  std::vector<SlotEnd> Finish();

  // Threads held: the runs under way and the ended ones not yet joined.
  std::size_t threadsHeld();

 private:
  void Start(const std::string& slot);
  void StartLocked(const std::string& slot);  // with mutex_ held
  void RunSlot(const std::string& slot, std::size_t index, std::uint64_t run, std::stop_token stop);
  void Reap();
  void DeviceChanged(const std::vector<DeviceChange>& changes);

  const std::vector<std::string> names_;
  const SlotRun run_;
  std::function<void(const SlotEnd&)> observer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool deviceChange_ = true;  // the first look
  // The nodes (by file name) whose plugging has not had its run yet.
  std::set<std::string> fresh_;
  bool runEnded_ = false;
  bool stopped_ = false;
  std::set<std::string> running_;
  std::map<std::uint64_t, std::jthread> threads_;  // by run, from 0
  std::uint64_t nextRun_ = 0;
  std::vector<std::uint64_t> ended_;  // runs whose threads are to be joined
  std::vector<SlotEnd> ends_;
};

}  // namespace pgm::station
