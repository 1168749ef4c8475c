#include "cli/job_loader.h"

#include <iostream>

namespace pgm::cli {

bool JobLoader::SelectModel(std::string_view name) {
  return station::SelectModel(job_, name, *this);
}

LoadResult JobLoader::Open(const std::string& path, std::optional<std::uint32_t> base) {
  lastFailure_.reset();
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
  return station::ApplyChoices(job_, choices, serials_, *this);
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
  output_.Appended(ops::Area::Info, std::string(line) + "\r\n");
}

void JobLoader::FileFailed(const FileFailure& failure) {
  lastFailure_ = failure;
}

void JobLoader::ShowFileFailure() const {
  if (lastFailure_) {
    errors_ << "pgm: " << lastFailure_->path.string() << ": "
            << FileReasonText(lastFailure_->reason) << "\n";
  }
}

}  // namespace pgm::cli
