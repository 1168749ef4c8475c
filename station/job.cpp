/*
 * Builds a Job from an image, a project or a signed job file, applies the choices given with it,
 * and turns it into what a run takes. The steps depend on their order: the port sets power-on
 * programming, the model sets it again and resets the chosen threshold, and the configuration
 * words are built from the result. A change of model or options therefore ends with BuildWords and
 * RefreshImage. ChangesOf compares a job with its released form by the parts that matter for a
 * run.
 */
#include "station/job.h"

#include "image/image_files.h"
#include "image/image_placing.h"
#include "image/project_file.h"
#include "station/job_file.h"
#include "target/image_packing.h"
#include "target/mcu_models.h"

namespace pgm::station {
namespace {

// An empty image fits every model: nothing to tell.
class Silent final : public FileReport {
 public:
  void ShowMessage(std::string_view /*text*/) override {}
  void AppendLine(std::string_view /*line*/) override {}
  void FileFailed(const FileFailure& /*failure*/) override {}
};

// A model change measures the image against the model; power-on programming follows the port.
bool ApplyModel(Job& job, int index, FileReport& report) {
  // The length is held in words of four bytes: 1024 words are measured as 4096 bytes. The check
  // stands before any change, so a refused model leaves the job as it was.
  if (!ImageFitsModel(static_cast<std::uintmax_t>(job.image.imageLengthWords) * 4, index, report)) {
    return false;
  }
  // Set even when the port stays the same, so a separate choice of power-on programming has to be
  // applied after the model.
  job.power = job.port == ProgrammingPort::Swd;
  ApplyModelToImage(job.image, index);
  // The threshold is taken over from the image, so a caller sets cfgPvdLevel before this call and
  // a threshold of its own choosing after it.
  job.pvdSelected = job.image.cfgPvdLevel;
  return true;
}

void BuildWords(Job& job) {
  // Reads the options, the selected threshold and the model index as they stand now; a later
  // change of one of them needs another call.
  BuildConfigWords(job.image, job.config, PvdCodeOf(job.pvdSelected), job.image.mcuIndex <= 0);
}

void SetProgramSerial(Job& job, bool on, ops::SerialSource& serials) {
  // A number is drawn only when the option goes from off to on. When the source has none to give,
  // the job keeps the number it holds.
  if (on && !job.programSerial) {
    job.serialNumber = serials.NextSerialNumber().value_or(job.serialNumber);
  }
  job.programSerial = on;
}

void SelectPort(Job& job, ProgrammingPort port) {
  // Selecting the port the job already has leaves its power-on choice alone.
  if (port != job.port) {
    job.port = port;
    job.power = port == ProgrammingPort::Swd;
  }
}

LoadResult LoadProject(Job& job, const ProjectRead& project, ops::SerialSource& serials,
                       FileReport& report) {
  if (!IsLoaded(project.result)) {
    return project.result;
  }
  const ProjectFileContent& content = project.content;
  TakeProjectImage(job.image, content);
  job.serialNumber = content.serialNumber;
  // A project does not hold the fuse choice: off.
  job.fuse = false;
  // Comes after the file's number is taken: if the option was off in the job and is on in the
  // project, a fresh number replaces the file's; if it was already on, the file's number stands.
  SetProgramSerial(job, content.programSerial, serials);
  job.autoMakeId = content.autoMakeId;
  job.config = content.config;
  for (const ConfigOption& option : ConfigOptionTable()) {
    // The table names its fields by member pointers. An option that implies another switches that
    // one on too, even when the project has it off.
    if (option.implies != nullptr && content.config.*option.field) {
      job.config.*option.implies = true;
    }
  }
  // The threshold is dropped while the reset is off.
  job.image.cfgPvdLevel = content.config.pvdEnable ? PvdCodeOf(content.pvdCode) : kDefaultPvdCode;
  SelectPort(job, content.port);
  // The stored checksums and project length give way to the ones of the project's own model,
  // which the image was found to fit.
  static_cast<void>(ApplyModel(job, project.model, report));
  BuildWords(job);
  RefreshImage(job.image);
  return project.result;
}

}  // namespace

Job EmptyJob() {
  Job job;
  FillErased(job.image.imageWords, kStagedPage2, kImageBufferWords);
  job.image.cfgPvdLevel = kDefaultPvdCode;  // the reset is off
  Silent silent;
  static_cast<void>(ApplyModel(job, 0, silent));
  BuildWords(job);
  return job;
}

bool SelectModel(Job& job, std::string_view name, FileReport& report) {
  if (!ApplyModel(job, ModelIndexOfName(name), report)) {
    return false;
  }
  BuildWords(job);
  RefreshImage(job.image);
  return true;
}

LoadResult LoadJobFile(Job& job, const std::string& path, std::optional<std::uint32_t> base,
                       ops::SerialSource& serials, FileReport& report) {
  // The ending is compared exactly, in lower case; a path with any other ending goes to the image
  // loader.
  if (path.ends_with(".qxprj")) {
    return LoadProject(job, ReadProjectFile(path, report), serials, report);
  }
  // A raw image (.bin), or a toolchain's file by its content; anything else is refused there.
  return LoadBinaryImage(job.image, path, {base, "--base"}, report);
}

bool ApplyChoices(Job& job, const JobChoices& choices, ops::SerialSource& serials,
                  FileReport& report) {
  // The port first: selecting it sets power-on programming, which the power choice may then set
  // again.
  if (choices.port) {
    SelectPort(job, *choices.port);
  }
  if (!choices.model.empty() && !SelectModel(job, choices.model, report)) {
    return false;
  }
  for (const ConfigOption& option : ConfigOptionTable()) {
    // A choice can only switch an option on; false means it was not given, and the file's setting
    // stays.
    if (choices.config.*option.field) {
      job.config.*option.field = true;
      if (option.implies != nullptr) {
        job.config.*option.implies = true;
      }
      if (option.hasLevel()) {
        // Comes after SelectModel, which would put the image's level back over the threshold
        // chosen.
        job.pvdSelected = choices.pvdCode;
      }
    }
  }
  BuildWords(job);
  RefreshImage(job.image);

  // Fuse and power are joined with what the job has, so leaving a choice out does not switch off
  // what the file switched on.
  job.fuse = job.fuse || choices.fuse;
  job.power = job.power || choices.power;
  switch (choices.serial) {
    case SerialChoice::Keep:
      break;
    case SerialChoice::Generated:
      SetProgramSerial(job, true, serials);
      job.autoMakeId = true;
      break;
    case SerialChoice::Fixed:
      // With both flags off, SerialPolicyOf gives the fixed kind, with this number.
      job.programSerial = false;
      job.autoMakeId = false;
      job.serialNumber = choices.serialNumber;
      break;
  }
  return true;
}

SaveResult SaveProject(const Job& job, const std::string& path, FileReport& report) {
  // Saved here means only that the image is worth saving; any other result goes back before a file
  // is written.
  const SaveResult worth = CheckWorthSaving(job.image, report);
  if (worth != SaveResult::Saved) {
    return worth;
  }
  // The fuse and the power-on choice are not passed on, so the project file does not carry them; a
  // released job has them in its manifest.
  return SaveProjectFile(job.image, {job.port, job.programSerial, job.autoMakeId, job.serialNumber},
                         path, report);
}

JobReadResult LoadReleasedJob(Job& job, std::span<const std::uint8_t> file,
                              const TrustedKeys& trusted, ReleasedJob& released,
                              ops::SerialSource& serials, FileReport& report, std::string& why) {
  JobFile read;
  if (const JobReadResult result = DecodeJobFile(file, read, why); result != JobReadResult::Ok) {
    return result;
  }
  // DecodeJobFile checks the signature against the key in the file itself. Only this step ties
  // that key to one the station knows.
  if (!trusted.Trusts(read.signer)) {
    why = "signed by an unknown key (" + Fingerprint(read.signer) + ")";
    return JobReadResult::UnknownKey;
  }
  // All loading is done on a copy, and `job` is replaced only after the last check, so a refusal
  // leaves it untouched.
  Job loaded = job;
  const ProjectRead project = ReadProjectBytes(read.project, report);
  // Signed as it is: a project the reader would take only with a checksum error is no release.
  if (project.result != LoadResult::Loaded) {
    why = "its project cannot be taken as it was released";
    return JobReadResult::Damaged;
  }
  static_cast<void>(LoadProject(loaded, project, serials, report));
  // LoadProject sets power by the port and clears the fuse, so the manifest's values have to be
  // put in after it.
  loaded.power = read.manifest.power;
  loaded.fuse = read.manifest.fuse;
  job = std::move(loaded);
  released = {JobId(file), std::move(read.manifest), read.signer};
  return JobReadResult::Ok;
}

std::vector<std::string> ChangesOf(const Job& job, const Job& released) {
  std::vector<std::string> changes;
  if (job.image.mcuIndex != released.image.mcuIndex) {
    changes.emplace_back("the model");
  }
  if (job.port != released.port) {
    changes.emplace_back("the port");
  }
  if (job.image.builtConfig != released.image.builtConfig ||
      job.image.cfgPvdLevel != released.image.cfgPvdLevel) {
    changes.emplace_back("the configuration");
  }
  if (job.power != released.power) {
    changes.emplace_back("power-on programming");
  }
  if (job.fuse != released.fuse) {
    changes.emplace_back("the fuse");
  }
  // Numbers are compared only when they are not made afresh for each unit. With autoMakeId on in
  // both, a released 100 and a drawn 101 count as no change.
  if (job.programSerial != released.programSerial || job.autoMakeId != released.autoMakeId ||
      (!job.autoMakeId && job.serialNumber != released.serialNumber)) {
    changes.emplace_back("the serial numbers");
  }
  if (job.image.imageLengthWords != released.image.imageLengthWords ||
      job.image.projectChecksum != released.image.projectChecksum) {
    changes.emplace_back("the image");
  }
  return changes;
}

ops::Target TargetOf(const Job& job) {
  return {job.port == ProgrammingPort::Swd ? 1 : 0, job.image.mcuIndex, job.power};
}

ops::SerialPolicy SerialPolicyOf(const Job& job, ops::SerialSource* source) {
  ops::SerialPolicy policy;
  // A fresh number for each attempt needs both flags; with either one off, the job's own number is
  // used.
  policy.kind = job.programSerial && job.autoMakeId ? ops::SerialPolicy::Kind::Next
                                                    : ops::SerialPolicy::Kind::Fixed;
  policy.fixed = job.serialNumber;
  policy.source = source;
  return policy;
}

}  // namespace pgm::station
