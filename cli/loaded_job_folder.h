#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pgm::cli {

// Where a station keeps the job loaded through its API, with the options it came with, so that a
// restart takes it up again: a folder of its own below the station's folder (its working folder;
// the service's is /var/lib/pgm-station) that only the station's user may enter. A job being
// loaded waits beside the kept one until it is taken, so a refused job leaves the kept one as it
// was.
class LoadedJobFolder {
 public:
  static constexpr char kName[] = "loaded-job";

  // Makes the folder below `station` (or takes the one there) with owner-only access; nullopt,
  // with the reason, when it cannot.
  [[nodiscard]] static std::optional<LoadedJobFolder> Open(const std::filesystem::path& station,
                                                           std::string& error);

  // Writes a job's file under `name` to wait for its verdict; the path it was written to, or
  // nullopt with the system's reason.
  [[nodiscard]] std::optional<std::filesystem::path> Stage(const std::string& name,
                                                           const std::string& bytes,
                                                           std::string& error) const;
  // The staged file `name` becomes the kept job, loaded with `options`; the job kept before is
  // let go. False, with the reason, when it cannot be kept.
  [[nodiscard]] bool Keep(const std::string& name, const nlohmann::ordered_json& options,
                          std::string& error) const;
  // The job kept by an earlier run of the station, if any: its name, bytes and options.
  struct Kept {
    std::string name;
    std::string bytes;
    nlohmann::ordered_json options;
  };
  [[nodiscard]] std::optional<Kept> Previous(std::size_t maxBytes, std::string& error) const;

 private:
  explicit LoadedJobFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

}  // namespace pgm::cli
