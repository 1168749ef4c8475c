#include "cli/staged_image.h"

#include <iostream>

#include "console/codecs/image_packing.h"
#include "console/codecs/mcu_models.h"
#include "console/codecs/scan_text.h"
#include "console/codecs/settings_lines.h"
#include "console/image/image_files.h"
#include "console/image/image_placing.h"

namespace pgm::cli {

using console::LoadResult;
using console::ProgrammingPort;
using console::SaveResult;

StagedImage::StagedImage(EventOutput& output, ops::SerialSource& serials)
    : output_(output), serials_(serials) {
  // As a console without a settings file starts: the first model, no configuration option, the
  // staged pages erased and built.
  console::FillErased(image_.imageWords, console::kStagedPage2, console::kImageBufferWords);
  const console::ConsoleSettings defaults;
  image_.cfgPvdLevel = console::kDefaultPvdCode;  // the reset is off
  static_cast<void>(ApplyModel(defaults.model));
  BuildConfigWords();
}

bool StagedImage::SelectModel(std::string_view name) {
  if (!ApplyModel(console::ModelIndexOfName(name))) {
    return false;
  }
  BuildConfigWords();
  console::RefreshImage(image_);
  return true;
}

bool StagedImage::ApplyModel(int index) {
  if (!console::ImageFitsModel(static_cast<std::uintmax_t>(image_.imageLengthWords) * 4, index,
                               *this)) {
    return false;
  }
  power_ = port_ == ProgrammingPort::Swd;
  console::ApplyModelToImage(image_, index);
  pvdSelected_ = image_.cfgPvdLevel;
  return true;
}

void StagedImage::BuildConfigWords() {
  console::BuildConfigWords(image_, dialog_, console::PvdCodeOf(pvdSelected_),
                            image_.mcuIndex <= 0);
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
    return console::LoadBinaryImage(image_, path, {base, "--base"}, *this);
  }();
  if (!console::IsLoaded(result)) {
    ShowFileFailure();
  }
  return result;
}

LoadResult StagedImage::LoadProject(const std::string& path) {
  const console::ProjectRead project = console::ReadProjectFile(path, *this);
  if (!console::IsLoaded(project.result)) {
    return project.result;
  }
  const console::ProjectFileContent& content = project.content;
  console::TakeProjectImage(image_, content);
  serialNumber_ = content.serialNumber;
  // The choices a project does not hold are those of a console without a settings file.
  fuse_ = console::ConsoleSettings{}.programConfig;
  SetProgramSerial(content.programSerial);
  autoMakeId_ = content.autoMakeId;
  dialog_ = content.config;
  for (const console::ConfigOption& option : console::ConfigOptionTable()) {
    if (option.implies != nullptr && content.config.*option.field) {
      dialog_.*option.implies = true;
    }
  }
  // The threshold is dropped while the reset is off.
  image_.cfgPvdLevel =
      content.config.pvdEnable ? console::PvdCodeOf(content.pvdCode) : console::kDefaultPvdCode;
  SelectPort(content.port);
  // The stored checksums and project length give way to the ones of the project's own model,
  // which the image was found to fit.
  static_cast<void>(ApplyModel(project.model));
  BuildConfigWords();
  console::RefreshImage(image_);
  return project.result;
}

bool StagedImage::OpenForUse(const std::string& path, std::optional<std::uint32_t> base,
                             bool acceptChecksumError, std::string_view use) {
  const LoadResult loaded = Open(path, base);
  if (!console::IsLoaded(loaded)) {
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
  for (const console::ConfigOption& option : console::ConfigOptionTable()) {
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
  console::RefreshImage(image_);

  fuse_ = fuse_ || options.fuse;
  power_ = power_ || options.power;
  if (options.serial == "auto") {
    SetProgramSerial(true);
    autoMakeId_ = true;
  } else if (!options.serial.empty()) {
    // A fixed number for every target, read as the scan reader reads a scanned code; the option's
    // check let only hex digits through, so there is one.
    programSerial_ = false;
    autoMakeId_ = false;
    serialNumber_ = console::ReadScannedSerial(options.serial).value_or(0);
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
  SaveResult result = console::CheckWorthSaving(image_, *this);
  if (result == SaveResult::Saved) {
    result = console::SaveProjectFile(image_, {port_, programSerial_, autoMakeId_, serialNumber_},
                                      path, *this);
  }
  if (result != SaveResult::Saved) {
    ShowFileFailure();
  }
  return result;
}

ops::ImageRecord StagedImage::ForRun() const {
  return console::ImageForRun(image_);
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
