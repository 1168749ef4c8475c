// The production records of the console's runs: the store opened at start, every attempt
// recorded as it ends (on the worker), serial numbers from the store, and the station's counts
// in the status bar.
#include <filesystem>
#include <memory>
#include <optional>

#include "console/model/console_model.h"
#include "console/model/run_events.h"
#include "station/attempt_recorder.h"
#include "station/run_facts.h"

namespace pgm::console {
namespace {

constexpr std::string_view kNoRecords = "none";

}  // namespace

void ConsoleModel::OpenRecords() {
  if (options_.records == kNoRecords) {
    return;
  }
  std::string where = options_.records;
  if (!where.starts_with("postgres") && std::filesystem::path(where).is_relative()) {
    where = (options_.workFolder / where).string();
  }
  station::RecordStore::Opened opened =
      station::RecordStore::Open(where, station::ThisStation(options_.station), services_.clock,
                                 station::StoreAccess::ReadWrite, options_.workFolder / "records");
  if (!opened.store) {
    recordsTrouble_ = "Records: " + station::StoreDisplayName(where) + ": " + opened.error;
  }
  records_ = std::move(opened.store);
  ShowRecordCounts(RecordCountsText());
  ShowNextSerialNumber();
}

bool ConsoleModel::RecordsAllowRun() {
  recordsFailed_ = false;
  if (!records_ && options_.records != kNoRecords) {
    // The store was away at the start or at the last press: it may be back.
    recordsTrouble_.clear();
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
  const std::optional<station::SerialSourceSpec>& source = options_.serialSource;
  if (!records_ || !source || source->kind == station::SerialSourceSpec::Kind::Clock ||
      OperationRunning() || !Checked(CheckBoxId::ChkBoxVadSeries) ||
      !Checked(CheckBoxId::ChkBoxAutoMakeID)) {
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
    return recordsTrouble_.empty() ? std::string() : std::string("Records unavailable");
  }
  std::int64_t passed = 0;
  std::int64_t failed = 0;
  if (records_->Counts(passed, failed) != station::StoreResult::Ok) {
    const std::string& why = records_->lastError();
    return "Records: " + why.substr(0, why.find('\n'));
  }
  return "Passed " + std::to_string(passed) + " · Failed " + std::to_string(failed);
}

void ConsoleModel::ShowRecordCounts(std::string text) {
  if (form::Change(controls_.statusBar1Counts, std::move(text))) {
    Notify(WindowPart::StatusBar1);
  }
}

void ConsoleModel::StartRun(ops::Operation operation, bool storeSerials,
                            std::string_view fixedSerialFrom,
                            std::function<void(ops::Context&, ops::SerialSource&)> work,
                            std::function<void(station::AttemptRecorder::Readiness)> done) {
  using Readiness = station::AttemptRecorder::Readiness;
  if (!records_) {
    StartOperation([work = std::move(work)](ops::Context& context,
                                            RunEvents& events) { work(context, events); },
                   [done = std::move(done)] { done(Readiness::Ready); });
    return;
  }
  // Taken on this thread, from the controls and the image as the run starts.
  std::optional<std::int64_t> programmerId;
  std::optional<std::int64_t> firmwareVersion;
  if (link_.state().deviceOpen.load() == 1) {
    programmerId = state_.programmerId;
    firmwareVersion = lastFirmwareVersion_;
  }
  const int model = controls_[ComboBoxId::ComboBoxMCU].itemIndex;
  const std::string file = controls_.statusBar1;
  auto facts = std::make_shared<station::RunFacts>(
      station::FactsOfRun(state_, operation, model < 0 ? 0 : model, controls_.statusBar1,
                          link_.lastDiscovery().path, programmerId, firmwareVersion));
  facts->slot = link_.lastDiscovery().slot;
  facts->slotLabel = options_.slotLabels.Label(facts->slot);
  facts->fixedSerialFrom = fixedSerialFrom;
  auto readiness = std::make_shared<Readiness>(Readiness::Ready);
  auto failed = std::make_shared<bool>(false);
  auto counts = std::make_shared<std::string>();
  StartOperation(
      [this, storeSerials, facts, file, readiness, failed, counts, work = std::move(work)](
          ops::Context& context, RunEvents& events) {
        // Read here, not on the UI thread.
        facts->imageSha256 = station::FileSha256(file);
        std::optional<station::SerialSourceSpec> serials;
        if (storeSerials) {
          serials = options_.serialSource ? options_.serialSource
                                          : station::ParseSerialSource("clock").spec;
        }
        station::AttemptRecorder recorder(events, *records_, *facts, serials);
        *readiness = recorder.Prepare();
        if (*readiness == Readiness::Ready) {
          ops::Context recorded(context.link, recorder, context.clock, context.stop);
          work(recorded, storeSerials ? static_cast<ops::SerialSource&>(recorder)
                                      : static_cast<ops::SerialSource&>(events));
          recorder.Finish();
        }
        *failed = *readiness != Readiness::Ready || !recorder.recorded();
        // Counted here too, off the UI thread, once the run's records are written.
        *counts = RecordCountsText();
      },
      [this, readiness, failed, counts, done = std::move(done)] {
        recordsFailed_ = *failed;
        ShowRecordCounts(std::move(*counts));
        done(*readiness);
      });
}

}  // namespace pgm::console
