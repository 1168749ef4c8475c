/*
 * Carries one run through from request to outcome, with or without a store. Without one, the
 * operation runs at once and draws from the caller's numbers. With one, an AttemptRecorder is
 * prepared first, the unit's values are patched into the image, the operation runs inside the
 * recorder's scope, and Finish is called before the outcome is read from it. When serial numbers
 * come from the store, the recorder itself is the source handed to the operation. A path that
 * stops early fills in a typed result and a system code too.
 */
#include "station/run.h"

#include <utility>

#include "ops/system_codes.h"
#include "station/run_facts.h"
#include "target/mcu_models.h"

namespace pgm::station {
namespace {

// The variant takes the result's own enum type and the system code is derived from the same value,
// so the two cannot disagree.
template <typename Result>
void Ended(RunOutcome& outcome, Result result, bool passed) {
  outcome.result = result;
  outcome.passed = passed;
  outcome.systemCode = ops::SystemCode(result);
}

// Runs the work, its numbers drawn from `serials`.
void Carry(ops::Context& context, ops::SerialSource& serials, RunWork& work, RunOutcome& outcome) {
  if (auto* multiWire = std::get_if<ops::MultiWireRun>(&work)) {
    multiWire->serial.source = &serials;
    const ops::MultiWireEnd end = ops::RunMultiWire(context, *multiWire);
    Ended(outcome, end.result, end.result == ops::MultiWireResult::Programmed);
    outcome.serial = end.serialNumber;
  } else if (auto* swd = std::get_if<ops::SwdRun>(&work)) {
    const ops::RunAttempt<ops::SwdResult> end = ops::RunSwd(context, *swd);
    Ended(outcome, end.result, end.passed);
  } else if (auto* download = std::get_if<ops::Download>(&work)) {
    download->serials = &serials;
    const ops::RunAttempt<ops::DownloadResult> end = ops::RunDownload(context, *download);
    Ended(outcome, end.result, end.passed);
  }
}

// The end of a run that did not start because the store could not serve it.
void NotStarted(RunOutcome& outcome, const RunWork& work, AttemptRecorder::Readiness readiness) {
  const bool noNumber = readiness == AttemptRecorder::Readiness::NoSerialNumber;
  const bool limit = readiness == AttemptRecorder::Readiness::LimitReached;
  outcome.readiness = readiness;
  if (std::holds_alternative<ops::MultiWireRun>(work)) {
    Ended(outcome,
          limit      ? ops::MultiWireResult::LimitReached
          : noNumber ? ops::MultiWireResult::NoSerialNumber
                     : ops::MultiWireResult::NotRecorded,
          false);
  } else if (std::holds_alternative<ops::SwdRun>(work)) {
    // The SWD branch has no result for a missing number: unit values that do not fit end as
    // NotRecorded here, while outcome.readiness still says NoSerialNumber.
    Ended(outcome, limit ? ops::SwdResult::LimitReached : ops::SwdResult::NotRecorded, false);
  } else {
    Ended(outcome,
          noNumber ? ops::DownloadResult::NoSerialNumber : ops::DownloadResult::NotRecorded, false);
  }
}

// The unit's values written into the image the work ships; the multi-wire run writes the unit's
// own number in every attempt.
bool ApplyUnit(RunWork& work, const AttemptRecorder& recorder) {
  auto patch = [&](auto& run) {
    return PatchImage(run.image, McuModelAt(run.target.model).flashBase, recorder.unitValues());
  };
  if (auto* multiWire = std::get_if<ops::MultiWireRun>(&work)) {
    if (const std::optional<std::uint32_t> serial = recorder.unitSerial()) {
      // The null source is filled in later by Carry, which sets it whatever the policy's kind.
      multiWire->serial = {ops::SerialPolicy::Kind::Fixed, *serial, nullptr};
    }
    return patch(*multiWire);
  }
  if (auto* swd = std::get_if<ops::SwdRun>(&work)) {
    return patch(*swd);
  }
  // A download ends here with false, since its box programs units on its own; Run turns that pair
  // away earlier.
  return false;
}

std::string_view ResultName(const RunOutcome& outcome) {
  return std::visit([](auto result) { return ops::ResultName(result); }, outcome.result);
}

}  // namespace

ops::Operation OperationOf(const RunWork& work) {
  return std::holds_alternative<ops::MultiWireRun>(work) ? ops::Operation::MultiWireRun
         : std::holds_alternative<ops::SwdRun>(work)     ? ops::Operation::SwdRun
                                                         : ops::Operation::Download;
}

bool DrawsSerialNumbers(const RunWork& work) {
  if (const auto* multiWire = std::get_if<ops::MultiWireRun>(&work)) {
    return multiWire->serial.kind == ops::SerialPolicy::Kind::Next;
  }
  if (const auto* download = std::get_if<ops::Download>(&work)) {
    return download->boxSerials;
  }
  return false;
}

RunOutcome Run(ops::Context& context, ops::SerialSource& ownSerials, RunRequest request) {
  RunOutcome outcome;
  // Unit terms, facts and the request's serial source are not looked at on this path, and
  // outcome.recorded keeps its default of true.
  if (!request.store) {
    Carry(context, ownSerials, request.work, outcome);
    return outcome;
  }
  if (request.units && std::holds_alternative<ops::Download>(request.work)) {
    context.events.AppendLine(ops::Area::Info,
                              "A job with a unit limit or patches is not downloaded: the box "
                              "would program units on its own.");
    NotStarted(outcome, request.work, AttemptRecorder::Readiness::NoRecord);
    outcome.recorded = false;
    return outcome;
  }
  std::optional<SerialSourceSpec> serials;
  if (DrawsSerialNumbers(request.work) || (request.units && request.units->WritesSerial())) {
    serials =
        request.serialSource ? std::move(request.serialSource) : ParseSerialSource("clock").spec;
  }
  // Must come before the facts are moved into the recorder. FileSha256 gives an empty string on
  // failure, so the field may stay empty and the run still goes on.
  if (request.facts.imageSha256.empty()) {
    request.facts.imageSha256 = FileSha256(request.imageFile);
  }
  AttemptRecorder recorder(context.events, *request.store, std::move(request.facts), serials,
                           request.units);
  const AttemptRecorder::Readiness readiness = recorder.Prepare();
  if (readiness != AttemptRecorder::Readiness::Ready) {
    NotStarted(outcome, request.work, readiness);
    // A refusal at the limit is itself recorded, under the result name that NotStarted has just
    // set, so the order of the two calls matters.
    if (readiness == AttemptRecorder::Readiness::LimitReached) {
      recorder.RecordRefusal(ResultName(outcome), outcome.systemCode);
      outcome.recorded = recorder.recorded();
    } else {
      outcome.recorded = false;
    }
    outcome.recordError = recorder.writeError();
    return outcome;
  }
  if (request.units && !ApplyUnit(request.work, recorder)) {
    context.events.AppendLine(ops::Area::Info,
                              "Records: the unit's values do not fit the image; nothing was sent");
    // Prepare succeeded, so the recorder is finished on this path too, although no attempt was
    // made.
    recorder.Finish();
    NotStarted(outcome, request.work, AttemptRecorder::Readiness::NoSerialNumber);
    outcome.recorded = false;
    return outcome;
  }
  {
    // The braces end this scope as soon as the operation returns, so it is closed before Finish
    // runs.
    const ops::Events::StageScope recording = recorder.Record();
    Carry(context, serials ? static_cast<ops::SerialSource&>(recorder) : ownSerials, request.work,
          outcome);
  }
  recorder.Finish();
  outcome.recorded = recorder.recorded();
  outcome.recordError = recorder.writeError();
  return outcome;
}

}  // namespace pgm::station
