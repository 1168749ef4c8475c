/*
 * Prepares the store for a unit, gathers what each attempt reports, and writes one record per
 * attempt that also settles the attempt's serial number. Prepare comes first, the scope from
 * Record covers the run, and Finish gives back what is left. A reserved number sits in one of
 * three places: `spare_` before the run asks for it, `drawn_` while an attempt uses it, or
 * `unitSerial_` when a patch writes it. Moving it between them, and clearing the place once the
 * store has the record, keeps a number from being settled twice.
 */
#include "station/attempt_recorder.h"

#include <utility>

#include "common/hex_format.h"

namespace pgm::station {

AttemptRecorder::AttemptRecorder(ops::Events& events, RecordStore& store, RunFacts facts,
                                 std::optional<SerialSourceSpec> serials,
                                 std::optional<UnitTerms> terms)
    : events_(events),
      store_(store),
      facts_(std::move(facts)),
      serials_(std::move(serials)),
      terms_(std::move(terms)) {}

// Exhausted reads `serials_`, so that result may be passed only when the recorder has a serial
// source.
std::string AttemptRecorder::TroubleLine(std::string_view what, StoreResult result) const {
  std::string line = "Records: " + std::string(what) + ": ";
  line += result == StoreResult::Exhausted
              ? "the serial source " + serials_->key + " has no number left"
              : store_.lastError();
  return line;
}

AttemptRecorder::Readiness AttemptRecorder::Prepare() {
  // Nothing is sent to a unit whose record could not be written.
  if (const StoreResult ready = store_.Prepare(); ready != StoreResult::Ok) {
    events_.AppendLine(ops::Area::Info,
                       TroubleLine("nothing was sent, as no record could be written", ready));
    return Readiness::NoRecord;
  }
  if (terms_) {
    const StoreResult reserved = store_.ReserveUnit(*terms_, unit_);
    if (reserved != StoreResult::Ok) {
      // A unit refused shows its reason alone, not under the last unit's "All is OK!".
      events_.Clear(ops::Area::Info);
    }
    if (reserved == StoreResult::LimitReached) {
      refusal_ = "Job " + terms_->jobName + ": its limit of " +
                 std::to_string(terms_->countLimit.value_or(0)) + " units is reached";
      events_.AppendLine(ops::Area::Info, refusal_);
      return Readiness::LimitReached;
    }
    if (reserved != StoreResult::Ok) {
      events_.AppendLine(ops::Area::Info,
                         "Records: no values for this unit's patches: " + store_.lastError());
      return Readiness::NoSerialNumber;
    }
  }
  if (serials_) {
    std::uint32_t number = 0;
    if (const StoreResult reserved = store_.Reserve(*serials_, number);
        reserved != StoreResult::Ok) {
      events_.AppendLine(ops::Area::Info, TroubleLine("no serial number for this unit", reserved));
      // The unit reserved above is released again, as the run will not start; `spare_` is still
      // empty here, so no number is voided.
      Finish();
      return Readiness::NoSerialNumber;
    }
    spare_ = number;
  }
  if (terms_) {
    if (terms_->WritesSerial()) {
      // NextSerialNumber looks only at `spare_`, so once the number has moved it would reserve
      // another; a run gets this one from unitSerial().
      unitSerial_ = std::exchange(spare_, std::nullopt);
    }
    // Comes after the number is reserved, since the patch values are filled in from it.
    FillUnitValues(*terms_, unitSerial_, unit_);
    patchesText_ = PatchesText(unit_.values);
  }
  return Readiness::Ready;
}

// What only an attempt can tell keeps its default: attempt 1, not passed, no serial number,
// duration 0. A refusal's record goes out with these.
AttemptRecord AttemptRecorder::RunRecord() const {
  AttemptRecord record;
  record.station = store_.station().name;
  record.boxPath = facts_.boxPath;
  record.slot = facts_.slot;
  record.slotLabel = facts_.slotLabel;
  record.programmerId = facts_.programmerId;
  record.firmwareVersion = facts_.firmwareVersion;
  record.operation = facts_.operation;
  record.port = facts_.port;
  record.model = facts_.model;
  record.fileName = facts_.fileName;
  record.imageSha256 = facts_.imageSha256;
  record.fileCrc = facts_.fileCrc;
  record.projectCrc = facts_.projectCrc;
  record.configWords = facts_.configWords;
  record.jobId = facts_.jobId;
  record.jobName = facts_.jobName;
  record.jobSigner = facts_.jobSigner;
  return record;
}

// Needs the text that Prepare leaves in `refusal_` when it returns LimitReached. No attempt ran,
// so the start and end are the same moment. A record kept locally counts as written and sets no
// error.
void AttemptRecorder::RecordRefusal(std::string_view result, int systemCode) {
  AttemptRecord record = RunRecord();
  record.started = UtcNow();
  record.ended = record.started;
  record.result = std::string(result);
  record.systemCode = systemCode;
  record.lines = refusal_ + "\r\n";
  if (const StoreResult written = store_.Record(record);
      written != StoreResult::Ok && written != StoreResult::KeptLocally) {
    writeError_ = store_.lastError();
  }
}

// Calling this again does nothing, because everything it gives back is also cleared. A unit
// already committed has an empty key and is skipped. The store's results are dropped, so a failure
// here is not reported.
void AttemptRecorder::Finish() {
  for (const auto& left : {spare_, drawn_, unitSerial_}) {
    if (left) {
      static_cast<void>(store_.Void(*left));
    }
  }
  spare_.reset();
  drawn_.reset();
  unitSerial_.reset();
  if (!unit_.unit.empty()) {
    static_cast<void>(store_.ReleaseUnit(unit_.unit));
    unit_.unit.clear();
  }
}

std::optional<std::uint32_t> AttemptRecorder::NextSerialNumber() {
  if (!serials_) {
    return std::nullopt;
  }
  if (drawn_) {
    // A second number within one attempt: the first is not written by it.
    static_cast<void>(store_.Void(*drawn_));
    drawn_.reset();
  }
  // The first call takes the number Prepare reserved, later calls reserve their own. With 7 in
  // `spare_`, the first attempt draws 7; once its record settles 7, the next attempt finds both
  // places empty and asks the store again.
  if (spare_) {
    drawn_ = std::exchange(spare_, std::nullopt);
    return drawn_;
  }
  std::uint32_t number = 0;
  if (const StoreResult reserved = store_.Reserve(*serials_, number); reserved != StoreResult::Ok) {
    events_.AppendLine(ops::Area::Info, TroubleLine("no serial number for this unit", reserved));
    return std::nullopt;
  }
  drawn_ = number;
  return drawn_;
}

// The stage holds a pointer to this recorder, so the recorder must outlive the returned scope.
ops::Events::StageScope AttemptRecorder::Record() {
  return events_.Insert(
      [this](const ops::Event& event, const ops::EventCallback& next) { Pass(event, next); });
}

void AttemptRecorder::Pass(const ops::Event& event, const ops::EventCallback& next) {
  if (const auto* line = std::get_if<ops::Line>(&event); line && line->area == ops::Area::Info) {
    // Text is joined as it arrives, since each line event carries its own line end.
    infoText_ += line->text;
  } else if (const auto* cleared = std::get_if<ops::Cleared>(&event);
             cleared && cleared->area == ops::Area::Info) {
    infoText_.clear();
  } else if (std::holds_alternative<ops::AttemptStarted>(event)) {
    infoText_.clear();
    started_ = UtcNow();
    // The duration is measured on the steady clock, so a change of the system time during an
    // attempt alters the two time stamps but not the duration.
    startedAt_ = std::chrono::steady_clock::now();
  } else if (const auto* end = std::get_if<ops::AttemptEnd>(&event)) {
    // Runs before the event is passed on, so a line about a record kept locally or not written
    // reaches the front end ahead of the attempt's end.
    EndAttempt(*end, next);
  }
  next(event);
}

void AttemptRecorder::EndAttempt(const ops::AttemptEnd& end, const ops::EventCallback& next) {
  AttemptRecord record = RunRecord();
  record.started = started_;
  record.ended = UtcNow();
  record.attempt = end.attempt;
  record.patches = patchesText_;
  if (end.serialNumber) {
    record.serial = *end.serialNumber;
  } else if (unitSerial_) {
    record.serial = *unitSerial_;  // written by a patch alone (the SWD run writes none itself)
  }
  record.passed = end.passed;
  record.result = std::string(end.result);
  record.systemCode = end.systemCode;
  record.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - startedAt_)
                          .count();
  record.lines = infoText_;
  // The number this attempt drew is settled with its record: written into a unit that passed,
  // voided otherwise. A number a patch writes is the unit's own: it stays reserved through the
  // attempts that fail, as the next one writes it again.
  const bool unitNumber = unitSerial_ && record.serial == *unitSerial_;
  // If the attempt drew 41 and reports 41, then 41 is settled whether it passed or not, and the
  // store tells the two apart by the record. If 41 is the unit's patched number, it is settled
  // only on a pass. A drawn number that the attempt does not report is left in `drawn_`, for the
  // next draw or Finish to void.
  const std::optional<std::uint32_t> settled = drawn_ && end.serialNumber == drawn_ ? drawn_
                                               : unitNumber && end.passed           ? unitSerial_
                                                                                    : std::nullopt;
  // A failed attempt with a patched number settles nothing, yet its number still came from the
  // store; hence the test of `unitNumber` as well.
  if (record.serial) {
    record.serialFrom =
        std::string(settled || unitNumber ? kSerialFromStore : facts_.fixedSerialFrom);
  }
  const StoreResult written = store_.Record(record, settled, unit_.unit);
  if (written == StoreResult::KeptLocally) {
    std::int64_t waiting = 0;
    static_cast<void>(store_.Pending(waiting));
    // The store's first line is its reason; the unit passed or failed as the lines above say.
    const std::string& why = store_.lastError();
    // Sent through `next` rather than `events_`, so it does not come back through Pass into
    // `infoText_`. When the reason has no line break, `find` gives npos and the whole text is
    // taken.
    next(ops::Line{ops::Area::Info, "Records: recorded locally, " + std::to_string(waiting) +
                                        " waiting (" + why.substr(0, why.find('\n')) + ")\r\n"});
  } else if (written != StoreResult::Ok) {
    writeError_ = store_.lastError();
    next(ops::Line{ops::Area::Info,
                   TroubleLine("this attempt could not be recorded", written) + "\r\n"});
  }
  // A local record settles the number just as a stored one does. After any other result the number
  // and the unit stay held here, so Finish still gives them back.
  if (written == StoreResult::Ok || written == StoreResult::KeptLocally) {
    if (settled) {
      (settled == drawn_ ? drawn_ : unitSerial_).reset();
    }
    // After a failed attempt the key stays, as the next attempt is made on the same unit.
    if (end.passed) {
      unit_.unit.clear();  // committed with the record
    }
  }
}

}  // namespace pgm::station
