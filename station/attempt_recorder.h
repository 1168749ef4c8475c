#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "ops/events.h"
#include "ops/run_inputs.h"
#include "station/attempt_record.h"
#include "station/record_store.h"
#include "station/serial_source.h"
#include "station/unit_terms.h"

namespace pgm::station {

// What a run's records say of everything but its attempts: the box, the target and the image.
struct RunFacts {
  std::string boxPath;
  std::string slot;
  std::string slotLabel;
  std::optional<std::int64_t> programmerId;
  std::optional<std::int64_t> firmwareVersion;
  std::string operation;  // ops::OperationName of the run
  std::string port;
  std::string model;
  std::string fileName;
  std::string imageSha256;
  int fileCrc = 0;
  int projectCrc = 0;
  std::string configWords;
  // Where a number that the store did not hand out came from: a scan, or else the current
  // number written again.
  std::string_view fixedSerialFrom = kSerialFromRepeated;
  std::string jobId;  // the signed job run, when there is one
  std::string jobName;
  std::string jobSigner;
};

// Stands between a run and its front end's events, as a stage of the run's ops::Events: it
// passes every event on, keeps the information area's text of each attempt, and writes the
// attempt's record to the store as the attempt ends, before the end is passed on (so before any
// outcome is shown). When the serial numbers come from the store, it is the run's serial source:
// the run's first number is reserved before the run starts, and each attempt's number is
// committed or voided with its record.
class AttemptRecorder final : public ops::SerialSource {
 public:
  // `events`: the run's, where the store's troubles are said. `serials`: the source in the
  // store, or none when the run's numbers come from elsewhere.
  // `terms`: what the job run asks of each unit (its limit, its patches); none without.
  AttemptRecorder(ops::Events& events, RecordStore& store, RunFacts facts,
                  std::optional<SerialSourceSpec> serials,
                  std::optional<UnitTerms> terms = std::nullopt);

  enum class Readiness {
    Ready,
    NoRecord,        // the store cannot take a record now (away, read only, damaged)
    NoSerialNumber,  // the store gives no number (or no value for the unit's patches)
    LimitReached,    // the job's unit limit is taken
  };
  // Before the run: checks that a record can be written (and forwards what waits in the local
  // journal), reserves the unit under its job's terms, then the run's first number. Anything but
  // Ready, with the reason said in the information area: the run must not start.
  [[nodiscard]] Readiness Prepare();
  // The record of a run that its job's limit refused, with its typed result.
  void RecordRefusal(std::string_view result, int systemCode);
  // The unit's values under its job's terms (after Prepare), in the job's patch order.
  const std::vector<PatchValue>& unitValues() const { return unit_.values; }
  // The unit's serial number when a patch writes it: drawn before the run, the one number the
  // unit holds through all its attempts.
  std::optional<std::uint32_t> unitSerial() const { return unitSerial_; }
  // The recorder in place between the run and its front end, until the scope ends.
  [[nodiscard]] ops::Events::StageScope Record();
  // After the run: a number reserved and not used is voided.
  void Finish();
  // Whether every attempt so far was written; when not, the store's reason.
  bool recorded() const { return !writeError_; }
  const std::optional<std::string>& writeError() const { return writeError_; }

  std::optional<std::uint32_t> NextSerialNumber() override;

 private:
  void Pass(const ops::Event& event, const ops::EventCallback& next);
  // A record of this run with its facts, before what an attempt adds.
  AttemptRecord RunRecord() const;
  void EndAttempt(const ops::AttemptEnd& end, const ops::EventCallback& next);
  // The line that says why the store gave no number or kept no record.
  std::string TroubleLine(std::string_view what, StoreResult result) const;

  ops::Events& events_;
  RecordStore& store_;
  const RunFacts facts_;
  const std::optional<SerialSourceSpec> serials_;
  const std::optional<UnitTerms> terms_;
  UnitReservation unit_;  // its key is cleared once the unit is committed or released
  std::optional<std::uint32_t> unitSerial_;
  std::string patchesText_;
  std::string refusal_;
  // Reserved and not yet drawn by the run; drawn by the attempt under way.
  std::optional<std::uint32_t> spare_;
  std::optional<std::uint32_t> drawn_;
  std::string infoText_;  // the information area since the attempt started or was cleared
  std::string started_;
  std::chrono::steady_clock::time_point startedAt_;
  std::optional<std::string> writeError_;
};

}  // namespace pgm::station
