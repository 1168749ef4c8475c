/*
 * Loads, changes and saves the one job held in job_. The station functions do the work and report
 * back through this object, which passes messages to output_ and keeps the latest file failure to
 * be named on errors_. OpenForUse looks for a signed job first and records one in released_, which
 * ApplyOptions consults to decide whether options may change anything. TrustKeys therefore has to
 * come before OpenForUse, and OpenForUse before ApplyOptions.
 */
#include "cli/job_loader.h"

#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

#include "station/job_file.h"

namespace pgm::cli {
bool JobLoader::SelectModel(std::string_view name) {
  return station::SelectModel(job_, name, *this);
}

LoadResult JobLoader::Open(const std::string& path, std::optional<std::uint32_t> base) {
  // An earlier failure is forgotten first, or a refusal without a file error would name the wrong
  // file.
  lastFailure_.reset();
  if (std::error_code ignored; std::filesystem::is_directory(path, ignored)) {
    errors_ << "pgm: " << path << ": is a folder\n";
    return LoadResult::Unreadable;
  }
  if (path.find('.') == std::string::npos) {
    errors_ << "pgm: " << path << ": the name has no extension\n";
    return LoadResult::NoFileName;
  }
  const LoadResult result = station::LoadJobFile(job_, path, base, serials_, *this);
  if (!IsLoaded(result)) {
    ShowFileFailure();
  }
  return result;
}

bool JobLoader::OpenForUse(const std::string& path, std::optional<std::uint32_t> base,
                           bool acceptChecksumError, std::string_view use) {
  // The path is kept for the message in ApplyOptions. Clearing released_ stops an ordinary file
  // opened after a signed job from being treated as signed.
  path_ = path;
  released_.reset();
  // Signed jobs are told by content before Open is reached, so its checks on the name do not apply
  // to them.
  if (std::vector<std::uint8_t> bytes; station::ReadIfJobFile(path, bytes)) {
    if (!trusted_) {
      errors_ << "pgm: " << path << ": a signed job, and " << whyNoKeys_ << "\n";
      return false;
    }
    // The result is built in a local and moved over only on success, so a refused job leaves
    // released_ empty.
    station::ReleasedJob released;
    std::string why;
    if (station::LoadReleasedJob(job_, bytes, *trusted_, released, serials_, *this, why) !=
        station::JobReadResult::Ok) {
      errors_ << "pgm: " << path << ": " << why << "\n";
      return false;
    }
    released_ = std::move(released);
    return true;
  }
  if (requireSigned_) {
    errors_ << "pgm: " << path << ": not a signed job (--require-signed takes nothing else)\n";
    return false;
  }
  const LoadResult loaded = Open(path, base);
  if (!IsLoaded(loaded)) {
    return false;
  }
  // A damaged project must not reach a target, nor come back with a valid checksum, unattended.
  if (loaded == LoadResult::ChecksumMismatch && !acceptChecksumError) {
    errors_ << "pgm: " << path << ": the stored checksum does not match; --accept-checksum-error "
            << use << " all the same\n";
    return false;
  }
  return true;
}

bool JobLoader::ApplyOptions(const ConfigOptions& options, std::optional<ProgrammingPort> port) {
  station::JobChoices choices = ChoicesOf(options);
  choices.port = port;
  if (!released_) {
    return station::ApplyChoices(job_, choices, serials_, *this);
  }
  // A signed job takes an option only where it says the same.
  station::Job changed = job_;
  // The options are tried on a copy and the two jobs compared, so job_ stays as released whether
  // or not they agree.
  if (!station::ApplyChoices(changed, choices, serials_, *this)) {
    return false;
  }
  const std::vector<std::string> changes = station::ChangesOf(changed, job_);
  if (!changes.empty()) {
    std::string list;
    for (const std::string& change : changes) {
      if (!list.empty()) {
        list += ", ";
      }
      list += change;
    }
    errors_ << "pgm: " << path_ << ": the options would change the signed job (" << list
            << "); it runs as it was released\n";
    return false;
  }
  return true;
}

SaveResult JobLoader::SaveAs(const std::string& path) {
  lastFailure_.reset();
  const SaveResult result = station::SaveProject(job_, path, *this);
  if (result != SaveResult::Saved) {
    ShowFileFailure();
  }
  return result;
}

void JobLoader::ShowMessage(std::string_view text) {
  output_.Message(text);
}

void JobLoader::AppendLine(std::string_view line) {
  // The line end is added here, so callers pass the text without one.
  output_.Appended(ops::Area::Info, std::string(line) + "\r\n");
}

void JobLoader::FileFailed(const FileFailure& failure) {
  lastFailure_ = failure;
}

void JobLoader::FileUnreadable(std::string_view /*message*/, const FileFailure& failure) {
  // The failure is shown as a line at once and also stored, for Open to name on errors_ after the
  // load returns.
  AppendLine(FileFailureLine(failure));
  FileFailed(failure);
}

void JobLoader::ShowFileFailure() const {
  if (lastFailure_) {
    errors_ << "pgm: " << lastFailure_->path.string() << ": "
            << FileReasonText(lastFailure_->reason) << "\n";
  }
}

}  // namespace pgm::cli
