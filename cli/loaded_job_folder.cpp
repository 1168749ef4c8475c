/*
 * Keeps one job on disk as two files: the job's own bytes, and a JSON record of its name and
 * options. Open prepares the folder and its waiting subfolder. Stage writes a job into the
 * subfolder, and Keep, given the same name, moves it up, writes the record and clears out the
 * rest. Previous goes the other way: it reads the record first and follows the name in it to the
 * bytes.
 */
#include "cli/loaded_job_folder.h"

#include <cstring>
#include <system_error>
#include <vector>

#include "common/atomic_file_writer.h"
#include "common/file_access.h"

namespace pgm::cli {
namespace {

namespace fs = std::filesystem;

// A job's file is never named so (JobFileName gives no name a leading dot).
constexpr char kOptions[] = ".options.json";
constexpr char kIncoming[] = "incoming";
// Bounds the record alone, at 65536 bytes; the job's own limit is the maxBytes given to Previous.
constexpr std::size_t kOptionsBytes = 64 * 1024;

// `folder` made if it is not there, a folder and no link, and entered by its owner alone.
bool OwnFolder(const fs::path& folder, std::string& error) {
  std::error_code ec;
  fs::create_directory(folder, ec);
  // symlink_status does not follow a link, so a link that leads to a folder is refused too.
  const fs::file_status status = fs::symlink_status(folder, ec);
  if (ec || !fs::is_directory(status)) {
    error = folder.filename().string() + ": " + (ec ? ec.message() : "not a folder");
    return false;
  }
  // Replacing the mode, not adding to it, also narrows a folder that was already there with wider
  // access.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) {
    error = folder.filename().string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool Write(const fs::path& path, std::string_view bytes, std::string& error) {
  const FileWriteResult written = ReplaceFile(path, bytes);
  if (!written.ok()) {
    error = std::strerror(written.systemError);
  }
  return written.ok();
}

bool Read(const fs::path& path, std::size_t maxBytes, std::string& text, std::string& error) {
  std::vector<std::uint8_t> bytes;
  const FileReadResult read = ReadWholeFile(path, maxBytes, bytes);
  if (read.status != FileReadStatus::Ok) {
    error = path.filename().string() + ": " + FileReasonText(read.reason);
    return false;
  }
  text.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

std::optional<LoadedJobFolder> LoadedJobFolder::Open(const fs::path& station, std::string& error) {
  const fs::path folder = station / kName;
  if (!OwnFolder(folder, error) || !OwnFolder(folder / kIncoming, error)) {
    return std::nullopt;
  }
  return LoadedJobFolder(folder);
}

std::optional<fs::path> LoadedJobFolder::Stage(const std::string& name, const std::string& bytes,
                                               std::string& error) const {
  const fs::path path = folder_ / kIncoming / name;
  if (!Write(path, bytes, error)) {
    return std::nullopt;
  }
  return path;
}

bool LoadedJobFolder::Keep(const std::string& name, const nlohmann::ordered_json& options,
                           std::string& error) const {
  std::error_code ec;
  // The bytes move into place before the record that names them is written, and older jobs are
  // removed only after that, so a new record does not name a file still waiting.
  fs::rename(folder_ / kIncoming / name, folder_ / name, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  const nlohmann::ordered_json kept = {{"name", name}, {"options", options}};
  if (!Write(folder_ / kOptions, kept.dump(), error)) {
    return false;
  }
  // The jobs kept before, and any left waiting, go.
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    const std::string file = entry.path().filename().string();
    if (file != name && file != kOptions && file != kIncoming) {
      fs::remove(entry.path(), ec);
    }
  }
  for (const auto& entry : fs::directory_iterator(folder_ / kIncoming, ec)) {
    fs::remove(entry.path(), ec);
  }
  return true;
}

std::optional<LoadedJobFolder::Kept> LoadedJobFolder::Previous(std::size_t maxBytes,
                                                               std::string& error) const {
  std::error_code ec;
  // No record means no job was kept: nullopt with `error` left untouched, unlike the failures
  // below.
  if (!fs::exists(folder_ / kOptions, ec)) {
    return std::nullopt;
  }
  std::string text;
  if (!Read(folder_ / kOptions, kOptionsBytes, text, error)) {
    return std::nullopt;
  }
  // With exceptions turned off, malformed text gives a discarded value, which fails the is_object
  // test.
  const nlohmann::ordered_json kept = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!kept.is_object() || !kept.contains("name") || !kept["name"].is_string() ||
      !kept.contains("options") || !kept["options"].is_object()) {
    error = std::string(kOptions) + ": not the station's record of its job";
    return std::nullopt;
  }
  Kept job{kept["name"], {}, kept["options"]};
  // The name is joined to the folder's path, so it must be a plain file name: "../x" fails on its
  // leading dot, "a/b" on its slash.
  if (job.name.empty() || job.name.front() == '.' || job.name.find('/') != std::string::npos) {
    error = std::string(kOptions) + ": not the station's record of its job";
    return std::nullopt;
  }
  if (!Read(folder_ / job.name, maxBytes, job.bytes, error)) {
    return std::nullopt;
  }
  return job;
}

}  // namespace pgm::cli
