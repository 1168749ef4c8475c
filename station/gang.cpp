/*
 * Runs boxes side by side, one thread per run, and in Watch starts a run for each new plugging.
 * Device events and ending runs set flags under mutex_ and wake the watch through one condition
 * variable; the watch then looks at the devices again and starts what is due. A run cannot join
 * its own thread, so it queues its number, and Reap or Finish joins the thread from outside. Joins
 * and the observer's call happen with mutex_ free, because a run needs that mutex to end.
 */
#include "station/gang.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "link/box_protocol.h"

namespace pgm::station {
namespace {

// The slots with a box in normal mode now, each with its node's path.
std::map<std::string, std::string> PluggedSlots(HidEnumerator& devices) {
  std::vector<HidInterface> interfaces;
  std::map<std::string, std::string> slots;
  // A failed look gives the same empty map as no box at all.
  if (!devices.Enumerate(interfaces)) {
    return slots;
  }
  for (const HidInterface& interface : interfaces) {
    HidAttributes attributes;
    if (!interface.path.empty() && !interface.slot.empty() &&
        devices.ReadAttributes(interface.path, attributes) &&
        attributes.vendorId == protocol::kVendorId &&
        attributes.productId == protocol::kNormalProductId) {
      // emplace keeps the first interface found for a slot; a second one with the same slot is
      // passed over, so each slot has one node.
      slots.emplace(interface.slot, interface.path);
    }
  }
  return slots;
}

std::string NodeName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

Gang::Gang(std::vector<std::string> names, SlotRun run)
    : names_(std::move(names)), run_(std::move(run)) {}

Gang::~Gang() {
  // Stopping comes first: Finish alone would wait until the runs came to an end by themselves.
  StopAll();
  Finish();
}

std::vector<std::string> Gang::PresentSlots(HidEnumerator& devices) {
  std::vector<std::string> slots;
  for (const auto& [slot, plugging] : PluggedSlots(devices)) {
    slots.push_back(slot);
  }
  return slots;
}

std::vector<std::pair<std::string, std::size_t>> Gang::StartPresent(HidEnumerator& devices) {
  const std::map<std::string, std::string> present = PluggedSlots(devices);
  std::vector<std::pair<std::string, std::size_t>> absent;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (present.contains(names_[i])) {
      Start(names_[i]);
    } else {
      absent.emplace_back(names_[i], i);
      std::lock_guard lock(mutex_);
      // The empty outcome stands for failed and not connected, its default values. It goes
      // straight to ends_, even when an observer is set.
      ends_.push_back({names_[i], i, {}, 0});
    }
  }
  return absent;
}

void Gang::Start(const std::string& slot) {
  std::lock_guard lock(mutex_);
  if (!stopped_) {
    StartLocked(slot);
  }
}

void Gang::StartLocked(const std::string& slot) {
  // For a slot that is not named, find gives the end, so the index is the count of names: with 3
  // names it is 3.
  const auto index =
      static_cast<std::size_t>(std::find(names_.begin(), names_.end(), slot) - names_.begin());
  running_.insert(slot);
  const std::uint64_t run = nextRun_++;
  // The caller holds mutex_ until the thread is in the map. Even a run that ends at once has to
  // wait for the mutex before it queues its number, so Reap finds the thread under it.
  threads_.emplace(run, std::jthread([this, slot, index, run](std::stop_token stop) {
                     RunSlot(slot, index, run, std::move(stop));
                   }));
}

void Gang::OnEachEnd(std::function<void(const SlotEnd&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

Gang::StartResult Gang::StartSlot(const std::string& slot) {
  // Reap locks mutex_ itself, and the mutex is not recursive, so this has to come before the lock.
  Reap();
  std::lock_guard lock(mutex_);
  if (stopped_) {
    return StartResult::Stopped;
  }
  // Looked at and taken under one lock: two starts of one slot never both run.
  if (running_.contains(slot)) {
    return StartResult::Busy;
  }
  StartLocked(slot);
  return StartResult::Started;
}

bool Gang::Running(const std::string& slot) {
  std::lock_guard lock(mutex_);
  return running_.contains(slot);
}

void Gang::RunSlot(const std::string& slot, std::size_t index, std::uint64_t run,
                   std::stop_token stop) {
  const auto started = std::chrono::steady_clock::now();
  SlotOutcome outcome = run_(slot, index, std::move(stop));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  SlotEnd end{slot, index, std::move(outcome), seconds};
  std::function<void(const SlotEnd&)> observer;
  {
    std::lock_guard lock(mutex_);
    // The observer is copied and called without the lock; called under it, an observer that asks
    // Running would deadlock.
    observer = observer_;
  }
  if (observer) {
    observer(end);
  }
  std::lock_guard lock(mutex_);
  if (!observer) {
    ends_.push_back(std::move(end));
  }
  // The slot is freed and the thread queued for joining in one locked step, after the end was told
  // or stored.
  running_.erase(slot);
  ended_.push_back(run);
  runEnded_ = true;
  changed_.notify_all();
}

void Gang::Reap() {
  std::vector<std::jthread> ended;
  {
    std::lock_guard lock(mutex_);
    for (const std::uint64_t run : ended_) {
      // Finish may have taken the thread already; then extract finds nothing and the number is
      // dropped.
      if (auto node = threads_.extract(run)) {
        ended.push_back(std::move(node.mapped()));
      }
    }
    ended_.clear();
  }
  for (std::jthread& thread : ended) {
    thread.join();
  }
}

void Gang::StopRuns() {
  std::lock_guard lock(mutex_);
  for (auto& [run, thread] : threads_) {
    thread.request_stop();
  }
}

void Gang::StopAll() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  for (auto& [run, thread] : threads_) {
    thread.request_stop();
  }
  changed_.notify_all();
}

void Gang::DeviceChanged(const std::vector<DeviceChange>& changes) {
  std::lock_guard lock(mutex_);
  for (const DeviceChange& change : changes) {
    if (change.kind == DeviceChange::Kind::Added) {
      fresh_.insert(NodeName(change.node));
    } else {
      // A box pulled before its run began loses its claim to one; plugging it in again enters it
      // anew.
      fresh_.erase(NodeName(change.node));
    }
  }
  deviceChange_ = true;
  changed_.notify_all();
}

bool Gang::Watch(HidEnumerator& devices, DeviceMonitor& monitor, bool all) {
  if (!monitor.StartReporting(
          [this](const std::vector<DeviceChange>& changes) { DeviceChanged(changes); })) {
    return false;
  }
  // The boxes already there are pluggings too; the monitor, started first, misses none after.
  for (const auto& [slot, node] : PluggedSlots(devices)) {
    std::lock_guard lock(mutex_);
    fresh_.insert(NodeName(node));
  }
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The flags outlast the notification, so a change that comes while the watch is busy is
      // still seen here. deviceChange_ begins true, which lets the first pass through without an
      // event.
      changed_.wait(lock, [this] { return deviceChange_ || runEnded_ || stopped_; });
      if (stopped_) {
        break;
      }
      // Cleared before the devices are looked at: a change during the look sets the flag again and
      // brings another pass.
      deviceChange_ = false;
      runEnded_ = false;
    }
    Reap();
    for (const auto& [slot, node] : PluggedSlots(devices)) {
      const bool wanted = all || std::find(names_.begin(), names_.end(), slot) != names_.end();
      bool start = false;
      {
        // The erase uses up the plugging and stands last for that reason: for an unwanted or busy
        // slot it is not reached, and the entry stays for a later pass.
        std::lock_guard lock(mutex_);
        // A plugging whose slot is busy waits for the run under way to end.
        start = wanted && !running_.contains(slot) && fresh_.erase(NodeName(node)) > 0;
      }
      if (start) {
        Start(slot);
      }
    }
  }
  monitor.Stop();
  return true;
}

std::vector<SlotEnd> Gang::Finish() {
  Reap();
  std::map<std::uint64_t, std::jthread> left;
  {
    std::lock_guard lock(mutex_);
    // The threads are moved out under the lock and joined without it, as the runs still need
    // mutex_ to store their ends.
    left.swap(threads_);
  }
  for (auto& [run, thread] : left) {
    thread.join();
  }
  std::lock_guard lock(mutex_);
  ended_.clear();
  std::vector<SlotEnd> ends = std::move(ends_);
  ends_.clear();
  // Stable, so several runs of one slot stay in the order in which they ended.
  std::stable_sort(ends.begin(), ends.end(),
                   [](const SlotEnd& a, const SlotEnd& b) { return a.slot < b.slot; });
  return ends;
}

std::size_t Gang::threadsHeld() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace pgm::station
