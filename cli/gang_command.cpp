#include "cli/gang_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "app/device_monitor_choice.h"
#include "app/stop_signal_watcher.h"
#include "cli/box_session.h"
#include "cli/exit_status.h"
#include "cli/json_text.h"
#include "cli/shared_output.h"
#include "cli/time_serials.h"
#include "common/hex_format.h"
#include "link/box_protocol.h"
#include "link/device_monitor.h"
#include "link/device_selection.h"

namespace pgm::cli {
namespace {

// How one slot's run ended, for the summary.
struct SlotEnd {
  std::string slot;
  std::string label;
  BoxRunEnd end;
  double seconds = 0;
};

// The slots with a box in normal mode now, each with what tells one plugging of a box from the
// next: its node's path and inode (a replugged box gets a new node, even under the same name).
std::map<std::string, std::string> PluggedSlots(HidEnumerator& devices) {
  std::vector<HidInterface> interfaces;
  std::map<std::string, std::string> slots;
  if (!devices.Enumerate(interfaces)) {
    return slots;
  }
  for (const HidInterface& interface : interfaces) {
    HidAttributes attributes;
    struct stat node {};
    if (!interface.path.empty() && !interface.slot.empty() &&
        devices.ReadAttributes(interface.path, attributes) &&
        attributes.vendorId == protocol::kVendorId &&
        attributes.productId == protocol::kNormalProductId) {
      const bool known = ::stat(interface.path.c_str(), &node) == 0;
      slots.emplace(interface.slot,
                    interface.path + (known ? "#" + std::to_string(node.st_ino) : std::string()));
    }
  }
  return slots;
}

std::vector<std::string> PresentSlots(HidEnumerator& devices) {
  std::vector<std::string> slots;
  for (const auto& [slot, plugging] : PluggedSlots(devices)) {
    slots.push_back(slot);
  }
  return slots;
}

// The slots' runs under way and ended, and the stop that ends them all.
class Gang {
 public:
  Gang(const LinkContext& link, const RunPlan& plan, const StoreOptions& store,
       std::vector<std::string> names)
      : link_(link), plan_(plan), store_(store), names_(names), shared_(std::move(names)) {}

  // Starts the run of `slot` (one of the names given) on a thread of its own.
  void Start(const std::string& slot) {
    const auto index =
        static_cast<std::size_t>(std::find(names_.begin(), names_.end(), slot) - names_.begin());
    std::lock_guard lock(mutex_);
    running_.insert(slot);
    const std::uint64_t run = nextRun_++;
    threads_.emplace(run, std::jthread([this, slot, index, run](std::stop_token stop) {
                       RunSlot(slot, index, run, stop);
                     }));
  }

  // Joins the threads of the runs that ended: a watch that goes on for a shift holds the threads
  // of the runs under way only.
  void Reap() {
    std::vector<std::jthread> ended;
    {
      std::lock_guard lock(mutex_);
      for (const std::uint64_t run : ended_) {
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

  // Every run ends at its current step, and no other starts.
  void StopAll() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (auto& [run, thread] : threads_) {
      thread.request_stop();
    }
    changed_.notify_all();
  }

  // A slot that no box is in gets its failed line and summary row at once.
  void Absent(const std::string& slot, std::size_t index) {
    EventOutput output(StyleOf(), Tag(slot, index));
    output.Appended(ops::Area::Info, "No programmer box in this slot\r\n");
    std::lock_guard lock(mutex_);
    ends_.push_back({slot, link_.slots.Label(slot), {}, 0});
  }

  // Waits until a device changes, a run ends or the gang is stopped (`changed` tells which).
  void WaitForChange(bool& deviceChanged) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return deviceChange_ || runEnded_ || stopped_; });
    deviceChanged = deviceChange_;
    deviceChange_ = false;
    runEnded_ = false;
  }
  void DeviceChanged(const std::vector<DeviceChange>& changes) {
    std::lock_guard lock(mutex_);
    for (const DeviceChange& change : changes) {
      if (change.kind == DeviceChange::Kind::Removed) {
        removed_.insert(std::filesystem::path(change.node).filename().string());
      }
    }
    deviceChange_ = true;
    changed_.notify_all();
  }
  // The names of the nodes removed since the last call.
  std::set<std::string> TakeRemoved() {
    std::lock_guard lock(mutex_);
    return std::exchange(removed_, {});
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  bool Running(const std::string& slot) {
    std::lock_guard lock(mutex_);
    return running_.contains(slot);
  }

  // Waits for every run, then tells each slot's end; the exit status.
  int Finish() {
    Reap();
    std::map<std::uint64_t, std::jthread> left;
    {
      std::lock_guard lock(mutex_);
      left.swap(threads_);
    }
    for (auto& [run, thread] : left) {
      thread.join();
    }
    shared_.EndBars();
    return Summary();
  }

 private:
  EventOutput::Style StyleOf() const {
    return link_.output.json() ? EventOutput::Style::Json : EventOutput::Style::Text;
  }
  EventOutput::SlotTag Tag(const std::string& slot, std::size_t index) {
    return {index, slot, link_.slots.Label(slot), &shared_};
  }

  void RunSlot(const std::string& slot, std::size_t index, std::uint64_t run,
               std::stop_token stop) {
    const auto started = std::chrono::steady_clock::now();
    EventOutput output(StyleOf(), Tag(slot, index));
    SelectingEnumerator devices(link_.devices, {DeviceSelector::Kind::Slot, slot, 0});
    const LinkContext slotLink{
        output,     devices,          "slot " + slot + " of " + link_.boxPlace,
        link_.keys, link_.replyLimit, link_.slots};
    BoxRunEnd end;
    {
      BoxSession session(slotLink);
      const std::stop_callback stopSession(stop, [&session] { session.Stop(); });
      // Each slot writes through a connection of its own: the store orders the slots' writes, and
      // its constraints keep their serial numbers apart.
      const SystemClock clock;
      std::unique_ptr<station::RecordStore> store;
      if (!store_.none()) {
        store = OpenStore(store_, clock);
      }
      if (store_.none() || store) {
        end = RunPlanOn(session, plan_, store.get());
      } else {
        end.status = kExitRecords;
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::lock_guard lock(mutex_);
    ends_.push_back({slot, link_.slots.Label(slot), std::move(end), seconds});
    running_.erase(slot);
    ended_.push_back(run);
    runEnded_ = true;
    changed_.notify_all();
  }

  int Summary() {
    std::sort(ends_.begin(), ends_.end(),
              [](const SlotEnd& a, const SlotEnd& b) { return a.slot < b.slot; });
    std::string table;
    char row[512];
    std::snprintf(row, sizeof row, "%-16s  %-16s  %-8s  %-28s  %8s\n", "SLOT", "LABEL", "SERIAL",
                  "RESULT", "SECONDS");
    table += row;
    std::vector<std::string> failed;
    bool recordsFailed = false;
    for (const SlotEnd& slot : ends_) {
      const bool passed = slot.end.status == kExitSuccess;
      std::string result = slot.end.result.empty()
                               ? (slot.end.connected ? "not run" : "no box connected")
                               : slot.end.result;
      if (slot.end.status == kExitRecords) {
        result += " (not recorded)";
        recordsFailed = true;
      }
      const std::string serial = slot.end.serial ? Hex8(*slot.end.serial) : "-";
      std::snprintf(row, sizeof row, "%-16s  %-16s  %-8s  %-28s  %8.2f\n", slot.slot.c_str(),
                    slot.label.empty() ? "-" : slot.label.c_str(), serial.c_str(), result.c_str(),
                    slot.seconds);
      table += row;
      if (!passed) {
        failed.push_back(slot.slot);
      }
      std::optional<std::int64_t> number;
      if (slot.end.serial) {
        number = *slot.end.serial;
      }
      link_.output.Emit(JsonObject()
                            .Text("type", "slot_result")
                            .Text("slot", slot.slot)
                            .Text("label", slot.label)
                            .Bool("passed", passed)
                            .Text("result", result)
                            .Number("serial", number)
                            .Number("milliseconds", static_cast<std::int64_t>(slot.seconds * 1000))
                            .Number("exit_status", slot.end.status)
                            .str());
    }
    if (!link_.output.json()) {
      std::cout << table << std::flush;
    }
    if (failed.empty()) {
      return kExitSuccess;
    }
    if (!link_.output.json()) {
      std::string names;
      for (const std::string& slot : failed) {
        names += (names.empty() ? "" : ", ") + slot;
      }
      std::cerr << "pgm: failed slots: " << names << "\n";
    }
    return recordsFailed ? kExitRecords : kExitFailure;
  }

  const LinkContext& link_;
  const RunPlan& plan_;
  const StoreOptions& store_;
  const std::vector<std::string> names_;
  SharedOutput shared_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool deviceChange_ = true;  // the first look
  std::set<std::string> removed_;
  bool runEnded_ = false;
  bool stopped_ = false;
  std::set<std::string> running_;
  std::map<std::uint64_t, std::jthread> threads_;  // by run, from 0
  std::uint64_t nextRun_ = 0;
  std::vector<std::uint64_t> ended_;  // runs whose threads are to be joined
  std::vector<SlotEnd> ends_;
};

}  // namespace

GangCommand::GangCommand(CLI::App& app)
    : gang_(app.add_subcommand("gang", "run an operation on many boxes at once, one per slot")) {
  gang_->require_subcommand(1);
  program_ = gang_->add_subcommand(
      "program", "program FILE through every selected box at once, as pgm program does on one");
  options_.kind = RunOptions::Kind::Program;
  AddRunOptions(*program_, options_);
  auto* which = program_->add_option_group("boxes");
  which->add_option("--devices", slots_, "the slots to program (as pgm devices lists them)")
      ->delimiter(',');
  which->add_flag("--all", all_, "every box in normal mode present");
  which->require_option(1);
  program_->add_flag("--watch", watch_,
                     "go on until stopped: a box plugged into a free slot is programmed");
}

int GangCommand::Run(const LinkContext& link, const app::DeviceOptions& deviceOptions,
                     app::DeviceSource& source) const {
  if (!deviceOptions.device.empty()) {
    std::cerr << "pgm: --device: gang takes its boxes from --devices or --all\n";
    return kExitUnusable;
  }
  const SystemClock clock;
  TimeSerials serials(clock);
  int status = kExitUnusable;
  const std::optional<RunPlan> plan = PrepareRun(*program_, options_, link.output, serials, status);
  if (!plan) {
    return status;
  }
  // The store is tried before any box: a gang that could not record sends nothing.
  if (!options_.store.none() && !OpenStore(options_.store, clock)) {
    return kExitRecords;
  }

  std::vector<std::string> names = slots_;
  if (all_) {
    names = PresentSlots(link.devices);
    if (names.empty() && !watch_) {
      std::cerr << "pgm: no programmer box found (" << link.boxPlace << ")\n";
      return kExitFailure;
    }
  }
  Gang gang(link, *plan, options_.store, names);
  const app::StopSignalWatcher watcher([&gang] { gang.StopAll(); });

  if (!watch_) {
    const std::vector<std::string> present = PresentSlots(link.devices);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (std::find(present.begin(), present.end(), names[i]) != present.end()) {
        gang.Start(names[i]);
      } else {
        gang.Absent(names[i], i);
      }
    }
    return StatusAfterStop(watcher, gang.Finish());
  }

  // Watching: each box is programmed once while it stays in its slot; unplugged, the slot is free
  // for the next one.
  const std::unique_ptr<DeviceMonitor> monitor = app::MakeDeviceMonitor(deviceOptions, source);
  if (!monitor || !monitor->StartReporting([&gang](const std::vector<DeviceChange>& changes) {
        gang.DeviceChanged(changes);
      })) {
    std::cerr << "pgm: --watch: device changes cannot be watched here\n";
    return kExitUnusable;
  }
  std::map<std::string, std::string> served;  // slot -> the plugging whose box had its run
  while (!gang.stopped()) {
    bool deviceChanged = false;
    gang.WaitForChange(deviceChanged);
    gang.Reap();
    if (gang.stopped()) {
      break;
    }
    // A slot whose node was removed, or that is seen empty, is free: the next box in it is a new
    // plugging, whatever its node's name and inode (a file system may give a new socket the inode
    // of the one removed, between two looks at the devices).
    const std::set<std::string> removed = gang.TakeRemoved();
    const std::map<std::string, std::string> plugged = PluggedSlots(link.devices);
    std::erase_if(served, [&](const auto& slot) {
      const std::string node = slot.second.substr(0, slot.second.rfind('#'));
      return !plugged.contains(slot.first) ||
             removed.contains(std::filesystem::path(node).filename().string());
    });
    for (const auto& [slot, plugging] : plugged) {
      const bool wanted = all_ || std::find(names.begin(), names.end(), slot) != names.end();
      const auto done = served.find(slot);
      if (wanted && !gang.Running(slot) && (done == served.end() || done->second != plugging)) {
        served[slot] = plugging;
        gang.Start(slot);
      }
    }
  }
  monitor->Stop();
  // A stop signal is how a watch ends: the status is the slots'.
  return gang.Finish();
}

}  // namespace pgm::cli
