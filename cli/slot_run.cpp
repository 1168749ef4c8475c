#include "cli/slot_run.h"

#include "cli/box_session.h"
#include "cli/exit_status.h"
#include "cli/store_options.h"
#include "link/device_selection.h"
#include "ops/system_codes.h"

namespace pgm::cli {
namespace {

station::SlotOutcome::End EndOf(int status) {
  return status == kExitSuccess   ? station::SlotOutcome::End::Passed
         : status == kExitRecords ? station::SlotOutcome::End::NotRecorded
                                  : station::SlotOutcome::End::Failed;
}

// The system's code of a run that did not start for want of its record.
int NotRecordedCode(const station::RunWork& work) {
  if (std::holds_alternative<ops::SwdRun>(work)) {
    return ops::SystemCode(ops::SwdResult::NotRecorded);
  }
  if (std::holds_alternative<ops::Download>(work)) {
    return ops::SystemCode(ops::DownloadResult::NotRecorded);
  }
  return ops::SystemCode(ops::MultiWireResult::NotRecorded);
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
    std::string why;
    store = OpenStore(storeOptions, clock, station::StoreAccess::ReadWrite, writeGate, &why);
    if (!store) {
      // The slot's result says why, as a run's own refusal would: on the page, in the API and
      // at the control port, not on the station's standard error alone.
      station::SlotOutcome unrecorded;
      unrecorded.end = station::SlotOutcome::End::NotRecorded;
      unrecorded.result = "NotRecorded";
      unrecorded.systemCode = NotRecordedCode(plan.request.work);
      unrecorded.reason = "Records: nothing was sent, as no record could be written: " + why;
      output.Appended(ops::Area::Info, unrecorded.reason + "\r\n");
      return unrecorded;
    }
  }
  const BoxRunEnd end = RunPlanOn(session, plan, store.get());
  return {EndOf(end.status), end.connected, end.result, end.serial, std::nullopt, {}};
}

}  // namespace pgm::cli
