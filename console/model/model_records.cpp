// The production records of the console's runs: the store opened at start, every attempt
// recorded as it ends (on the worker), serial numbers from the store, and the station's counts
// in the status bar.
#include <filesystem>
#include <memory>
#include <optional>

#include "console/model/console_model.h"
#include "station/run.h"
#include "station/run_facts.h"
#include "station/store_location.h"

namespace pgm::console {
namespace {

// Ties each run to the store that records it. OpenRecords either fills records_ or leaves a reason
// in recordsTrouble_. RecordsAllowRun is the gate to pass before StartRun, which with a null
// records_ would run without recording. StartRun copies the window's state into a request, runs it
// on the worker and brings the new counts back for the status bar. The readers of counts and
// serial numbers accept a null records_, whether records are switched off or the store failed to
// open.
constexpr std::string_view kNoRecords = "none";

}  // namespace

void ConsoleModel::OpenRecords() {
  if (options_.records == kNoRecords) {
    return;
  }
  std::string where = options_.records;
  // A relative SQLite path is taken from the work folder, not from the process's current
  // directory: "runs.db" with work folder "/w" opens "/w/runs.db". Absolute paths and other kinds
  // of store pass through unchanged.
  if (station::KindOfStore(where) == station::StoreKind::Sqlite &&
      std::filesystem::path(where).is_relative()) {
    where = (options_.workFolder / where).string();
  }
  station::RecordStore::Opened opened =
      station::RecordStore::Open(where, station::ThisStation(options_.station), services_.clock,
                                 station::StoreAccess::ReadWrite, options_.workFolder / "records");
  if (!opened.store) {
    recordsTrouble_ = "Records: " + station::StoreDisplayName(where) + ": " + opened.error;
  }
  // A failed opening leaves records_ null. The move comes before the two calls below because both
  // read records_.
  records_ = std::move(opened.store);
  ShowRecordCounts(RecordCountsText());
  ShowNextSerialNumber();
}

bool ConsoleModel::RecordsAllowRun() {
  recordsFailed_ = false;
  if (!records_ && options_.records != kNoRecords) {
    // The store was away at the start or at the last press: it may be back.
    recordsTrouble_.clear();
    // A new failure fills recordsTrouble_ again, so the lines printed below give the current
    // reason.
    OpenRecords();
  }
  if (records_ || options_.records == kNoRecords) {
    return true;
  }
  AppendLine(MemoArea::Memo2, recordsTrouble_);
  AppendLine(MemoArea::Memo2,
             "Nothing was sent: every attempt is recorded (PgmConsole --records none keeps no "
             "records).");
  return false;
}

std::optional<std::uint32_t> ConsoleModel::StoreNextSerialNumber() {
  const std::optional<station::SerialSourceSpec>& source = SerialSourceInUse();
  // An empty result makes ShowNextSerialNumber fall back to state_.serialNumber. During an
  // operation the store is left to the worker, which holds a pointer to it.
  if (!records_ || !source || source->kind == station::SerialSourceSpec::Kind::Clock ||
      OperationRunning() || !RunsDrawSerialNumbers()) {
    return std::nullopt;
  }
  std::optional<std::uint32_t> next;
  if (records_->NextSerialNumber(*source, next) != station::StoreResult::Ok) {
    return std::nullopt;
  }
  return next;
}

std::string ConsoleModel::RecordCountsText() {
  if (!records_) {
    // With no store, an empty recordsTrouble_ means records are switched off, so the status bar
    // stays blank.
    return recordsTrouble_.empty() ? std::string() : std::string("Records unavailable");
  }
  std::int64_t passed = 0;
  std::int64_t failed = 0;
  if (records_->Counts(passed, failed) != station::StoreResult::Ok) {
    const std::string& why = records_->lastError();
    // Only the first line of the error fits the status bar: "locked\ndetail" shows as "Records:
    // locked". Without a line break, find gives npos and substr keeps the whole text.
    return "Records: " + why.substr(0, why.find('\n'));
  }
  return "Passed " + std::to_string(passed) + " · Failed " + std::to_string(failed);
}

std::string ConsoleModel::JobUnitsText(const std::string& jobId,
                                       std::optional<std::int64_t> limit) {
  if (!limit || !records_) {
    return {};
  }
  station::JobUnitCounts counts;
  if (records_->JobUnits(jobId, counts) != station::StoreResult::Ok) {
    return "units left unknown";
  }
  return std::to_string(station::UnitsLeft(*limit, counts)) + " of " + std::to_string(*limit) +
         " left";
}

void ConsoleModel::ShowRecordCounts(std::string text) {
  if (form::Change(controls_.statusBar1Counts, std::move(text))) {
    Notify(WindowPart::StatusBar1);
  }
}

void ConsoleModel::StartRun(station::RunWork work, std::string_view fixedSerialFrom,
                            std::function<void(const station::RunOutcome&)> done) {
  station::RunRequest request;
  request.work = std::move(work);
  // Decided once and captured by both closures below, so the worker's step and the completion
  // agree on whether this run is recorded.
  const bool recorded = records_ != nullptr;
  if (recorded) {
    // Taken on this thread, from the controls and the image as the run starts.
    std::optional<std::int64_t> programmerId;
    std::optional<std::int64_t> firmwareVersion;
    // Without an open device both values stay absent, so the record does not carry numbers left
    // from an earlier connection.
    if (link_.state().deviceOpen.load() == 1) {
      programmerId = state_.programmerId;
      firmwareVersion = lastFirmwareVersion_;
    }
    const int model = controls_[ComboBoxId::ComboBoxMCU].itemIndex;
    request.facts = station::FactsOfRun(state_, station::OperationOf(request.work),
                                        model < 0 ? 0 : model, controls_.statusBar1,
                                        link_.lastDiscovery().path, programmerId, firmwareVersion);
    request.facts.slot = link_.lastDiscovery().slot;
    request.facts.slotLabel = options_.slotLabels.Label(request.facts.slot);
    request.facts.fixedSerialFrom = fixedSerialFrom;
    if (heldJob_) {
      request.facts.jobId = heldJob_->id;
      request.facts.jobName = heldJob_->manifest.name;
      request.facts.jobSigner = station::Fingerprint(heldJob_->signer);
      request.units = station::TermsOf(heldJob_->id, heldJob_->manifest);
    }
    // A plain pointer: the store must outlive the run. RecordsAllowRun reopens only when records_
    // is null, so it does not replace a store in use.
    request.store = records_.get();
    request.imageFile = controls_.statusBar1;
    request.serialSource = SerialSourceInUse();
  }
  // The worker's step fills these three and the completion reads them; shared ownership keeps them
  // alive for both.
  auto outcome = std::make_shared<station::RunOutcome>();
  auto counts = std::make_shared<std::string>();
  auto unitsLeft = std::make_shared<std::string>();
  // Copied here so that the worker does not have to read heldJob_.
  std::string jobId = heldJob_ ? heldJob_->id : std::string();
  std::optional<std::int64_t> limit = heldJob_ ? heldJob_->manifest.countLimit : std::nullopt;
  StartOperation(
      [this, recorded, outcome, counts, unitsLeft, jobId = std::move(jobId), limit,
       request = std::move(request)](ops::Context& context, ops::SerialSource& serials) mutable {
        *outcome = station::Run(context, serials, std::move(request));
        if (recorded) {
          // Counted here too, off the UI thread, once the run's records are written.
          *counts = RecordCountsText();
          *unitsLeft = JobUnitsText(jobId, limit);
        }
      },
      [this, recorded, outcome, counts, unitsLeft, done = std::move(done)] {
        if (recorded) {
          recordsFailed_ = !outcome->recorded;
          ShowRecordCounts(std::move(*counts));
          if (heldJob_) {
            jobUnitsLeft_ = std::move(*unitsLeft);
            ShowJobStatus();
          }
        }
        // Called last, so recordsFailed_ and the counts are already up to date when done runs.
        done(*outcome);
      });
}

}  // namespace pgm::console
