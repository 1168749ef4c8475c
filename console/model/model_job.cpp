// Signed jobs: a .pgmjob taken whole and signed by a trusted key, the production lock while one is
// held, its file verified again before a run that reloads, and its serial source.
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_access.h"
#include "console/model/console_messages.h"
#include "console/model/console_model.h"
#include "console/model/job_lock.h"
#include "image/image_files.h"
#include "station/job_file.h"

namespace pgm::console {
namespace {

// The job's own project is taken by the window; the check's copy tells nobody anything.
class QuietReport final : public FileReport {
 public:
  void ShowMessage(std::string_view /*text*/) override {}
  void AppendLine(std::string_view /*line*/) override {}
  void FileFailed(const FileFailure& /*failure*/) override {}
};

// The check's copy draws no serial number.
class NoSerials final : public ops::SerialSource {
 public:
  std::optional<std::uint32_t> NextSerialNumber() override { return std::nullopt; }
};

// A job's file as its lines name it: the folders would run the line past the area's width.
std::string FileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Verifies `bytes` as a job signed by one of `trusted`: Ok, with `released`, or the reason.
station::JobReadResult Verify(std::span<const std::uint8_t> bytes,
                              const station::TrustedKeys& trusted, station::ReleasedJob& released,
                              std::string& why) {
  station::Job scratch = station::EmptyJob();
  NoSerials serials;
  QuietReport quiet;
  return station::LoadReleasedJob(scratch, bytes, trusted, released, serials, quiet, why);
}

}  // namespace

std::optional<LoadResult> ConsoleModel::LoadIfSignedJob(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  // A file that cannot be read here is left to the image loaders, which say why.
  if (!station::ReadIfJobFile(path, bytes)) {
    return std::nullopt;
  }
  return LoadSignedJob(path, bytes);
}

LoadResult ConsoleModel::LoadSignedJob(const std::string& path,
                                       std::span<const std::uint8_t> bytes) {
  const auto refuse = [&](std::string_view why) {
    AppendWrapped("Job refused: " + FileNameOf(path) + ": " + std::string(why) +
                  " (nothing was loaded)");
    return LoadResult::JobRefused;
  };
  if (!options_.trustedKeys) {
    return refuse("a signed job, and " + options_.whyNoKeys);
  }
  // The first tick's settings would be set over the job's choices.
  if (state_.startupPending == 1) {
    return refuse("the settings are not read yet; load it again in a moment");
  }
  station::ReleasedJob released;
  std::string why;
  if (Verify(bytes, *options_.trustedKeys, released, why) != station::JobReadResult::Ok) {
    return refuse(why);
  }
  const station::JobManifest& manifest = released.manifest;
  // Each unit's place under the limit and its patches' values are the store's to hand out.
  if ((manifest.countLimit || !manifest.patches.empty()) && options_.records == "none") {
    return refuse("its unit limit and patches are kept by a store, and --records none keeps none");
  }
  std::optional<station::SerialSourceSpec> serialSource;
  if (!manifest.serialSource.empty()) {
    if (options_.records == "none") {
      return refuse("its serial numbers come from a store, and --records none keeps none");
    }
    station::SerialSourceParse parsed = station::ParseSerialSource(manifest.serialSource);
    if (!parsed.spec) {
      return refuse("its serial source " + manifest.serialSource + ": " + parsed.error);
    }
    if (options_.serialSource && options_.serialSource->key != parsed.spec->key) {
      return refuse("its serial numbers come from " + manifest.serialSource +
                    ", not from the station's --serial-source");
    }
    serialSource = std::move(parsed.spec);
  }
  station::JobFile file;
  if (station::DecodeJobFile(bytes, file, why) != station::JobReadResult::Ok) {
    return refuse(why);  // verified just now: only a fault of this program gets here
  }
  const ProjectRead project = ReadProjectBytes(file.project, fileReport_);
  if (project.result != LoadResult::Loaded) {
    return refuse("its project cannot be taken as it was released");
  }

  // Taken as released: the project's choices, scan mode off (a scanned number is not the job's),
  // and the job's power-on and fuse choices over what the port and the settings set.
  SetForm2Visible(false);
  if (!settingsBeforeJob_) {
    settingsBeforeJob_ = OptionsShown();
  }
  TakeProject(project, false);
  SetChecked(CheckBoxId::ChkBoxPower, manifest.power);
  SetChecked(CheckBoxId::ChkBoxPPara, manifest.fuse);
  heldJob_ = std::move(released);
  heldJobPath_ = path;
  jobSerialSource_ = std::move(serialSource);
  ShowNextSerialNumber();
  jobUnitsLeft_ = JobUnitsText(heldJob_->id, heldJob_->manifest.countLimit);
  ShowJobStatus();
  ShowImageFigures();
  const std::string signer = station::Fingerprint(heldJob_->signer);
  AppendWrapped("Job \"" + heldJob_->manifest.name + "\" loaded, ID " + heldJob_->id.substr(0, 16) +
                "...");
  AppendWrapped("Signed by " + signer);
  AppendWrapped(engineerUnlocked_ ? std::string("Production mode, unlocked by the engineer.")
                                  : "Production mode: settings locked (engineer: " +
                                        std::string(kEngineerKey) + ").");
  SetJobLocked(!engineerUnlocked_);
  return LoadResult::Loaded;
}

bool ConsoleModel::JobFileUnchanged() {
  const auto refuse = [&](std::string_view why) {
    AppendWrapped("Job refused: " + FileNameOf(heldJobPath_) + ": " + std::string(why) +
                  "; nothing was sent");
    return false;
  };
  std::vector<std::uint8_t> bytes;
  if (const FileReadResult read = ReadWholeFile(heldJobPath_, station::kMaxJobFileBytes, bytes);
      read.status != FileReadStatus::Ok) {
    return refuse("it cannot be read again (" + FileReasonText(read.reason) + ")");
  }
  if (!station::LooksLikeJobFile(bytes)) {
    return refuse("it is no signed job any more");
  }
  station::ReleasedJob released;
  std::string why;
  if (!options_.trustedKeys ||
      Verify(bytes, *options_.trustedKeys, released, why) != station::JobReadResult::Ok) {
    return refuse(why);
  }
  if (released.id != heldJob_->id) {
    return refuse("the file was replaced by another job since it was loaded; load it again");
  }
  return true;
}

bool ConsoleModel::Locked(ControlId control) const {
  return controls_.jobLocked && LockedUnderJob(control);
}

bool ConsoleModel::RefuseLocked(ControlId control, std::string_view what) {
  if (!Locked(control)) {
    if (heldJob_ && LockedUnderJob(control) && ChangesTheJob(control)) {
      LeaveJob(what);
    }
    return false;
  }
  AppendWrapped(std::string(what) + " is locked under the signed job \"" + heldJob_->manifest.name +
                "\".");
  return true;
}

std::string ConsoleModel::OptionName(CheckBoxId box) const {
  const std::string& caption = controls_[box].caption;
  return "The option \"" + caption.substr(0, caption.find_last_not_of(' ') + 1) + "\"";
}

bool ConsoleModel::ChangesTheJob(ControlId control) {
  // Loading takes only another signed job, and opening the dialog or saving changes nothing.
  return control != ControlId{ButtonId::BtnINPUT} && control != ControlId{ButtonId::BtnCFG} &&
         control != ControlId{ButtonId::BtnSavePRJ};
}

void ConsoleModel::LeaveJob(std::string_view what) {
  // What the engineer changes is no longer what was released: the runs after it are not the
  // job's, so they take neither its name in the records nor its limit, patches or numbers.
  AppendWrapped(std::string(what) + " changed by the engineer: no longer the job \"" +
                heldJob_->manifest.name + "\".");
  heldJob_.reset();
  jobSerialSource_.reset();
  jobUnitsLeft_.clear();
  ShowJobStatus();
  ShowImageFigures();
  ShowNextSerialNumber();
}

void ConsoleModel::ShowJobStatus() {
  std::string text;
  if (heldJob_) {
    text = "Job: " + heldJob_->manifest.name + " · " + station::Fingerprint(heldJob_->signer);
    if (!jobUnitsLeft_.empty()) {
      text += " · " + jobUnitsLeft_;
    }
  }
  if (form::Change(controls_.statusBar1Job, std::move(text))) {
    Notify(WindowPart::StatusBar1);
  }
}

void ConsoleModel::SetJobLocked(bool locked) {
  if (form::Change(controls_.jobLocked, locked)) {
    Notify(WindowPart::JobLock);
  }
}

const std::optional<station::SerialSourceSpec>& ConsoleModel::SerialSourceInUse() const {
  return heldJob_ && jobSerialSource_ ? jobSerialSource_ : options_.serialSource;
}

}  // namespace pgm::console
