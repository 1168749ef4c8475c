#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/config_options.h"
#include "cli/event_output.h"
#include "image/file_report.h"
#include "image/image_held.h"
#include "image/image_results.h"
#include "ops/run_inputs.h"
#include "target/config_option_table.h"
#include "target/programming_port.h"

namespace pgm::cli {

// pgm's image with the model, port, configuration and serial choices that go with it, taken
// through the steps the console's controls take: it starts as a console without a settings file,
// a project brings its own choices, and the options then change them as an operator would. Every
// message box goes to standard error, every line of the information area to standard output; a
// file that could not be read or written is named on standard error with the system's reason.
// Messages and lines go to `output`; serial numbers are drawn from `serials`.
class StagedImage final : private FileReport {
 public:
  StagedImage(EventOutput& output, ops::SerialSource& serials);

  // Applies model `name` (a settings name of the model table): refused, with its message, when
  // the image held is longer than the model's firmware area.
  [[nodiscard]] bool SelectModel(std::string_view name);
  // Loads an image (.bin) or a project (.qxprj).
  // A toolchain's file (Intel HEX, S-record, ELF: by its content) is placed from `base`, or the
  // model's flash base.
  [[nodiscard]] LoadResult Open(const std::string& path,
                                std::optional<std::uint32_t> base = std::nullopt);
  // Loads the file for a command that would use it as a whole (`use`: "programs it", ...): a
  // project whose stored checksum does not match is refused unless `acceptChecksumError`, with a
  // hint. True when the command may go on.
  [[nodiscard]] bool OpenForUse(const std::string& path, std::optional<std::uint32_t> base,
                                bool acceptChecksumError, std::string_view use);
  // The programming port; a change sets power-on programming for SWD and clears it otherwise.
  void SelectPort(ProgrammingPort port);
  // The model (again: a project names its own), configuration, fuse, power and serial options.
  // False, with nothing changed, when the model cannot hold the image (its refusal was shown).
  [[nodiscard]] bool ApplyOptions(const ConfigOptions& options);
  // Saves the project file (".qxprj" appended when the name lacks it).
  [[nodiscard]] SaveResult SaveAs(const std::string& path);

  const ImageHeld& image() const { return image_; }
  ops::ImageRecord ForRun() const;
  // The port, model and power-on choice a run sets up.
  ops::Target target() const;
  bool writeFuse() const { return fuse_; }
  // The multi-wire run's serial numbers: drawn for each attempt when generated, else the one
  // number held.
  ops::SerialPolicy serialPolicy() const;
  // The serial options a download stores in the box.
  bool programSerial() const { return programSerial_; }
  bool autoMakeId() const { return autoMakeId_; }

 private:
  void ShowMessage(std::string_view text) override;
  void AppendLine(std::string_view line) override;
  void FileFailed(const FileFailure& failure) override;
  // "pgm: PATH: REASON" for the file the last step could not read or write.
  void ShowFileFailure() const;

  [[nodiscard]] bool ApplyModel(int index);
  void BuildConfigWords();
  [[nodiscard]] LoadResult LoadProject(const std::string& path);
  void SetProgramSerial(bool on);

  EventOutput& output_;
  ops::SerialSource& serials_;
  ImageHeld image_;
  ProgrammingPort port_ = ProgrammingPort::MultiWire;
  bool power_ = false;
  bool fuse_ = false;
  bool programSerial_ = false;
  bool autoMakeId_ = false;
  std::uint32_t serialNumber_ = 0;
  // The configuration dialog's boxes and threshold selection, which the words are built from.
  ConfigChoices dialog_;
  std::uint8_t pvdSelected_ = kDefaultPvdCode;
  std::optional<FileFailure> lastFailure_;
};

}  // namespace pgm::cli
