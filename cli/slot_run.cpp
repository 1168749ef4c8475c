#include "cli/slot_run.h"

#include "cli/box_session.h"
#include "cli/exit_status.h"
#include "cli/store_options.h"
#include "link/device_selection.h"

namespace pgm::cli {
namespace {

station::SlotOutcome::End EndOf(int status) {
  return status == kExitSuccess   ? station::SlotOutcome::End::Passed
         : status == kExitRecords ? station::SlotOutcome::End::NotRecorded
                                  : station::SlotOutcome::End::Failed;
}

}  // namespace

station::SlotOutcome RunSlot(EventOutput& output, const LinkContext& link, const RunPlan& plan,
                             const app::StationOptions& storeOptions,
                             const std::shared_ptr<std::mutex>& writeGate, const std::string& slot,
                             std::stop_token stop) {
  SelectingEnumerator devices(link.devices, {DeviceSelector::Kind::Slot, slot, 0});
  const LinkContext slotLink{output,    devices,         "slot " + slot + " of " + link.boxPlace,
                             link.keys, link.replyLimit, link.slots};
  BoxSession session(slotLink);
  const std::stop_callback stopSession(stop, [&session] { session.Stop(); });
  const SystemClock clock;
  std::unique_ptr<station::RecordStore> store;
  if (!storeOptions.none()) {
    store = OpenStore(storeOptions, clock, station::StoreAccess::ReadWrite, writeGate);
    if (!store) {
      station::SlotOutcome unrecorded;
      unrecorded.end = station::SlotOutcome::End::NotRecorded;
      return unrecorded;
    }
  }
  const BoxRunEnd end = RunPlanOn(session, plan, store.get());
  return {EndOf(end.status), end.connected, end.result, end.serial};
}

}  // namespace pgm::cli
