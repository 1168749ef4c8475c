#pragma once

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "cli/config_options.h"
#include "cli/event_output.h"
#include "image/file_report.h"
#include "image/image_results.h"
#include "ops/run_inputs.h"
#include "station/job.h"

namespace pgm::cli {

// Loads pgm's job (an image or a project and the options that go with it): every message box
// and every line of the information area through `output`; a file that could not be read or
// written is named on the errors' stream with the system's reason. Serial numbers are drawn
// from `serials`.
class JobLoader final : private FileReport {
 public:
  // Refusals and unreadable files are told on `errors`.
  JobLoader(EventOutput& output, ops::SerialSource& serials, std::ostream& errors = std::cerr)
      : output_(output), serials_(serials), errors_(errors) {}

  // Takes model `name`: refused, with its message, when the image held is longer than the
  // model's firmware area.
  [[nodiscard]] bool SelectModel(std::string_view name);
  // Loads an image (.bin, or a toolchain's file by its content, placed from `base` or the
  // model's flash base) or a project (.qxprj).
  [[nodiscard]] LoadResult Open(const std::string& path,
                                std::optional<std::uint32_t> base = std::nullopt);
  // Loads the file for a command that would use it as a whole (`use`: "programs it", ...): a
  // project whose stored checksum does not match is refused unless `acceptChecksumError`, with a
  // hint. A signed job (told by its content) is taken whole and signed by a trusted key, or
  // refused with the reason; under `requireSigned` nothing else is taken. True when the command
  // may go on.
  [[nodiscard]] bool OpenForUse(const std::string& path, std::optional<std::uint32_t> base,
                                bool acceptChecksumError, std::string_view use);
  // The options (and the port, when given) change the job. False, with nothing changed, when
  // the model cannot hold the image (its refusal was shown), or when they would change a signed
  // job.
  [[nodiscard]] bool ApplyOptions(const ConfigOptions& options,
                                  std::optional<ProgrammingPort> port = std::nullopt);

  // The keys a signed job must be signed by (none: a job is refused), and whether only signed
  // jobs are taken.
  void TrustKeys(std::optional<station::TrustedKeys> keys, std::string whyNone,
                 bool requireSigned) {
    trusted_ = std::move(keys);
    whyNoKeys_ = std::move(whyNone);
    requireSigned_ = requireSigned;
  }
  // The signed job loaded, if the file was one.
  const std::optional<station::ReleasedJob>& released() const { return released_; }
  // Saves the project file (".qxprj" appended when the name lacks it).
  [[nodiscard]] SaveResult SaveAs(const std::string& path);

  const station::Job& job() const { return job_; }

 private:
  void ShowMessage(std::string_view text) override;
  void AppendLine(std::string_view line) override;
  void FileFailed(const FileFailure& failure) override;
  // pgm names the file and the reason on its own line (ShowFileFailure), so the window's message
  // box is left out.
  void FileUnreadable(std::string_view message, const FileFailure& failure) override;
  // "pgm: PATH: REASON" for the file the last step could not read or write.
  void ShowFileFailure() const;

  EventOutput& output_;
  ops::SerialSource& serials_;
  std::ostream& errors_;
  station::Job job_ = station::EmptyJob();
  std::optional<FileFailure> lastFailure_;
  std::optional<station::TrustedKeys> trusted_;
  std::string whyNoKeys_;
  bool requireSigned_ = false;
  std::optional<station::ReleasedJob> released_;
  std::string path_;
};

}  // namespace pgm::cli
