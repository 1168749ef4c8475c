#include "cli/staged_image.h"

#include <iostream>

#include "image/image_files.h"
#include "image/image_placing.h"
#include "target/image_packing.h"
#include "target/mcu_models.h"

namespace pgm::cli {

StagedImage::StagedImage(EventOutput& output, ops::SerialSource& serials)
    : output_(output), serials_(serials) {
  // As a console without a settings file starts: the first model, no configuration option, the
  // staged pages erased and built.
  FillErased(image_.imageWords, kStagedPage2, kImageBufferWords);
  image_.cfgPvdLevel = kDefaultPvdCode;  // the reset is off
  static_cast<void>(ApplyModel(0));
  BuildConfigWords();
}

bool StagedImage::SelectModel(std::string_view name) {
  if (!ApplyModel(ModelIndexOfName(name))) {
    return false;
  }
  BuildConfigWords();
  RefreshImage(image_);
  return true;
}

bool StagedImage::ApplyModel(int index) {
  if (!ImageFitsModel(static_cast<std::uintmax_t>(image_.imageLengthWords) * 4, index, *this)) {
    return false;
  }
  power_ = port_ == ProgrammingPort::Swd;
  ApplyModelToImage(image_, index);
  pvdSelected_ = image_.cfgPvdLevel;
  return true;
}

void StagedImage::BuildConfigWords() {
  pgm::BuildConfigWords(image_, dialog_, PvdCodeOf(pvdSelected_), image_.mcuIndex <= 0);
}

LoadResult StagedImage::Open(const std::string& path, std::optional<std::uint32_t> base) {
  lastFailure_.reset();
  const LoadResult result = [&] {
    if (path.find('.') == std::string::npos) {
      std::cerr << "pgm: " << path << ": the name has no extension\n";
      return LoadResult::NoFileName;
    }
    if (path.ends_with(".qxprj")) {
      return LoadProject(path);
    }
    // A raw image (.bin), or a toolchain's file by its content; anything else is refused there.
    return LoadBinaryImage(image_, path, {base, "--base"}, *this);
  }();
  if (!IsLoaded(result)) {
    ShowFileFailure();
  }
  return result;
}

LoadResult StagedImage::LoadProject(const std::string& path) {
  const ProjectRead project = ReadProjectFile(path, *this);
  if (!IsLoaded(project.result)) {
    return project.result;
  }
  const ProjectFileContent& content = project.content;
  TakeProjectImage(image_, content);
  serialNumber_ = content.serialNumber;
  // A project does not hold the fuse choice: off, as a console starts without a settings file.
  fuse_ = false;
  SetProgramSerial(content.programSerial);
  autoMakeId_ = content.autoMakeId;
  dialog_ = content.config;
  for (const ConfigOption& option : ConfigOptionTable()) {
    if (option.implies != nullptr && content.config.*option.field) {
      dialog_.*option.implies = true;
    }
  }
  // The threshold is dropped while the reset is off.
  image_.cfgPvdLevel = content.config.pvdEnable ? PvdCodeOf(content.pvdCode) : kDefaultPvdCode;
  SelectPort(content.port);
  // The stored checksums and project length give way to the ones of the project's own model,
  // which the image was found to fit.
  static_cast<void>(ApplyModel(project.model));
  BuildConfigWords();
  RefreshImage(image_);
  return project.result;
}

bool StagedImage::OpenForUse(const std::string& path, std::optional<std::uint32_t> base,
                             bool acceptChecksumError, std::string_view use) {
  const LoadResult loaded = Open(path, base);
  if (!IsLoaded(loaded)) {
    return false;
  }
  // A damaged project must not reach a target, nor come back with a valid checksum, unattended.
  if (loaded == LoadResult::ChecksumMismatch && !acceptChecksumError) {
    std::cerr << "pgm: " << path << ": the stored checksum does not match; --accept-checksum-error "
              << use << " all the same\n";
    return false;
  }
  return true;
}

void StagedImage::SelectPort(ProgrammingPort port) {
  if (port != port_) {
    port_ = port;
    power_ = port == ProgrammingPort::Swd;
  }
}

bool StagedImage::ApplyOptions(const ConfigOptions& options) {
  if (!options.model.empty() && !SelectModel(options.model)) {
    return false;
  }
  for (const ConfigOption& option : ConfigOptionTable()) {
    if (options.config.*option.field) {
      dialog_.*option.field = true;
      if (option.implies != nullptr) {
        dialog_.*option.implies = true;
      }
      if (option.hasLevel()) {
        pvdSelected_ = options.pvdCode;
      }
    }
  }
  BuildConfigWords();
  RefreshImage(image_);

  fuse_ = fuse_ || options.fuse;
  power_ = power_ || options.power;
  if (options.serial == "auto") {
    SetProgramSerial(true);
    autoMakeId_ = true;
  } else if (!options.serial.empty()) {
    // A fixed number for every target; the option's check let 1 to 8 hex digits through.
    programSerial_ = false;
    autoMakeId_ = false;
    serialNumber_ = SerialOptionNumber(options.serial).value_or(0);
  }
  return true;
}

void StagedImage::SetProgramSerial(bool on) {
  // Switching the serial option on draws a fresh number, as its box does.
  if (on && !programSerial_) {
    serialNumber_ = serials_.NextSerialNumber().value_or(serialNumber_);
  }
  programSerial_ = on;
}

SaveResult StagedImage::SaveAs(const std::string& path) {
  lastFailure_.reset();
  SaveResult result = CheckWorthSaving(image_, *this);
  if (result == SaveResult::Saved) {
    result =
        SaveProjectFile(image_, {port_, programSerial_, autoMakeId_, serialNumber_}, path, *this);
  }
  if (result != SaveResult::Saved) {
    ShowFileFailure();
  }
  return result;
}

ops::ImageRecord StagedImage::ForRun() const {
  return ImageForRun(image_);
}

ops::Target StagedImage::target() const {
  return {port_ == ProgrammingPort::Swd ? 1 : 0, image_.mcuIndex, power_};
}

ops::SerialPolicy StagedImage::serialPolicy() const {
  ops::SerialPolicy policy;
  policy.kind = programSerial_ && autoMakeId_ ? ops::SerialPolicy::Kind::Next
                                              : ops::SerialPolicy::Kind::Fixed;
  policy.fixed = serialNumber_;
  policy.source = &serials_;
  return policy;
}

void StagedImage::ShowMessage(std::string_view text) {
  output_.Message(text);
}

void StagedImage::AppendLine(std::string_view line) {
  output_.Appended(ops::Area::Info, std::string(line) + "\r\n");
}

void StagedImage::FileFailed(const FileFailure& failure) {
  lastFailure_ = failure;
}

void StagedImage::ShowFileFailure() const {
  if (lastFailure_) {
    std::cerr << "pgm: " << lastFailure_->path.string() << ": "
              << FileReasonText(lastFailure_->reason) << "\n";
  }
}

}  // namespace pgm::cli
