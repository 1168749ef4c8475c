#include "station/attempt_recorder.h"

#include <utility>

#include "common/hex_format.h"

namespace pgm::station {

AttemptRecorder::AttemptRecorder(ops::EventSink& inner, RecordStore& store, RunFacts facts,
                                 std::optional<SerialSourceSpec> serials)
    : inner_(inner), store_(store), facts_(std::move(facts)), serials_(std::move(serials)) {}

void AttemptRecorder::SayStoreTrouble(std::string_view what, StoreResult result) {
  std::string line = "Records: " + std::string(what) + ": ";
  line += result == StoreResult::Exhausted
              ? "the serial source " + serials_->key + " has no number left"
              : store_.lastError();
  inner_.AppendLine(ops::Area::Info, line);
}

AttemptRecorder::Readiness AttemptRecorder::Prepare() {
  // Nothing is sent to a unit whose record could not be written.
  if (const StoreResult ready = store_.Prepare(); ready != StoreResult::Ok) {
    SayStoreTrouble("nothing was sent, as no record could be written", ready);
    return Readiness::NoRecord;
  }
  if (!serials_) {
    return Readiness::Ready;
  }
  std::uint32_t number = 0;
  if (const StoreResult reserved = store_.Reserve(*serials_, number); reserved != StoreResult::Ok) {
    SayStoreTrouble("no serial number for this unit", reserved);
    return Readiness::NoSerialNumber;
  }
  spare_ = number;
  return Readiness::Ready;
}

void AttemptRecorder::Finish() {
  for (const auto& left : {spare_, drawn_}) {
    if (left) {
      static_cast<void>(store_.Void(*left));
    }
  }
  spare_.reset();
  drawn_.reset();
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
  if (spare_) {
    drawn_ = std::exchange(spare_, std::nullopt);
    return drawn_;
  }
  std::uint32_t number = 0;
  if (const StoreResult reserved = store_.Reserve(*serials_, number); reserved != StoreResult::Ok) {
    SayStoreTrouble("no serial number for this unit", reserved);
    return std::nullopt;
  }
  drawn_ = number;
  return drawn_;
}

void AttemptRecorder::Append(ops::Area area, std::string_view text) {
  if (area == ops::Area::Info) {
    infoText_ += text;
  }
  inner_.Append(area, text);
}

void AttemptRecorder::AppendUnlessLast(ops::Area area, std::string_view text) {
  if (area == ops::Area::Info && !infoText_.ends_with(text)) {
    infoText_ += text;
  }
  inner_.AppendUnlessLast(area, text);
}

void AttemptRecorder::Clear(ops::Area area) {
  if (area == ops::Area::Info) {
    infoText_.clear();
  }
  inner_.Clear(area);
}

void AttemptRecorder::TimeLine(std::string_view line) {
  infoText_ += line;
  infoText_ += "\r\n";
  inner_.TimeLine(line);
}

void AttemptRecorder::AttemptStarted(int attempt) {
  infoText_.clear();
  started_ = UtcNow();
  startedAt_ = std::chrono::steady_clock::now();
  inner_.AttemptStarted(attempt);
}

void AttemptRecorder::AttemptEnded(const ops::AttemptEnd& end) {
  AttemptRecord record;
  record.started = started_;
  record.ended = UtcNow();
  record.station = store_.station().name;
  record.boxPath = facts_.boxPath;
  record.slot = facts_.slot;
  record.slotLabel = facts_.slotLabel;
  record.programmerId = facts_.programmerId;
  record.firmwareVersion = facts_.firmwareVersion;
  record.operation = facts_.operation;
  record.port = facts_.port;
  record.model = facts_.model;
  record.attempt = end.attempt;
  record.fileName = facts_.fileName;
  record.imageSha256 = facts_.imageSha256;
  record.fileCrc = facts_.fileCrc;
  record.projectCrc = facts_.projectCrc;
  record.configWords = facts_.configWords;
  if (end.serialNumber) {
    record.serial = *end.serialNumber;
  }
  record.passed = end.passed;
  record.result = std::string(end.result);
  record.systemCode = end.systemCode;
  record.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - startedAt_)
                          .count();
  record.lines = infoText_;
  // The number this attempt drew is settled with its record: written into a unit that passed,
  // voided otherwise.
  const std::optional<std::uint32_t> settled =
      drawn_ && end.serialNumber == drawn_ ? drawn_ : std::nullopt;
  if (end.serialNumber) {
    record.serialFrom = std::string(settled ? kSerialFromStore : facts_.fixedSerialFrom);
  }
  const StoreResult written = store_.Record(record, settled);
  if (written == StoreResult::KeptLocally) {
    std::int64_t waiting = 0;
    static_cast<void>(store_.Pending(waiting));
    // The store's first line is its reason; the unit passed or failed as the lines above say.
    const std::string& why = store_.lastError();
    inner_.AppendLine(ops::Area::Info, "Records: recorded locally, " + std::to_string(waiting) +
                                           " waiting (" + why.substr(0, why.find('\n')) + ")");
  } else if (written != StoreResult::Ok) {
    writeError_ = store_.lastError();
    SayStoreTrouble("this attempt could not be recorded", written);
  }
  if (written == StoreResult::Ok || written == StoreResult::KeptLocally) {
    if (settled) {
      drawn_.reset();
    }
  }
  inner_.AttemptEnded(end);
}

}  // namespace pgm::station
