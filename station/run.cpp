#include "station/run.h"

#include <utility>

#include "ops/system_codes.h"
#include "station/run_facts.h"

namespace pgm::station {
namespace {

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
  outcome.readiness = readiness;
  if (std::holds_alternative<ops::MultiWireRun>(work)) {
    Ended(outcome,
          noNumber ? ops::MultiWireResult::NoSerialNumber : ops::MultiWireResult::NotRecorded,
          false);
  } else if (std::holds_alternative<ops::SwdRun>(work)) {
    Ended(outcome, ops::SwdResult::NotRecorded, false);
  } else {
    Ended(outcome,
          noNumber ? ops::DownloadResult::NoSerialNumber : ops::DownloadResult::NotRecorded, false);
  }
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
  if (!request.store) {
    Carry(context, ownSerials, request.work, outcome);
    return outcome;
  }
  std::optional<SerialSourceSpec> serials;
  if (DrawsSerialNumbers(request.work)) {
    serials =
        request.serialSource ? std::move(request.serialSource) : ParseSerialSource("clock").spec;
  }
  if (request.facts.imageSha256.empty()) {
    request.facts.imageSha256 = FileSha256(request.imageFile);
  }
  AttemptRecorder recorder(context.events, *request.store, std::move(request.facts), serials);
  const AttemptRecorder::Readiness readiness = recorder.Prepare();
  if (readiness != AttemptRecorder::Readiness::Ready) {
    NotStarted(outcome, request.work, readiness);
    outcome.recorded = false;
    outcome.recordError = recorder.writeError();
    return outcome;
  }
  {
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
