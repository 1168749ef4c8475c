#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "common/file_reason.h"

namespace pgm {

// One step of a replacement: done, or the system error number that ended it.
struct [[nodiscard]] FileWriteResult {
  int systemError = 0;

  bool ok() const { return systemError == 0; }
  FileReason reason() const { return FileReason::System(systemError); }
};

// The permission bits a replacement gets.
enum class NewFileMode {
  KeepOld,    // a replaced file's own; a new file 0666 less the umask
  OwnerOnly,  // 0600 whatever the replaced file had: a file that only its owner may read
};

// Replaces a file as one step: the new content goes into a temporary file beside it, is flushed,
// takes the old file's permission bits (or those `mode` sets) and is renamed over it, and the
// folder is synced, so a failure (or a power cut) at any point leaves the old file as it was. A
// name that is a symbolic link replaces the file the link leads to and keeps the link. The
// temporary file is removed unless the replacement completed. The target's folder is never created.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path target, NewFileMode mode = NewFileMode::KeepOld);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Create first; a failed step ends the replacement (a write is not repeated after it failed).
  // A file that the process may not write is refused here, with the system's EACCES or EROFS.
  [[nodiscard]] FileWriteResult Create();
  [[nodiscard]] FileWriteResult Write(std::span<const std::uint8_t> bytes);
  [[nodiscard]] FileWriteResult Commit();

  // Whether a file stood at the target when Create ran; a failed replacement keeps it.
  bool replacesFile() const { return oldMode_.has_value(); }

 private:
  void Discard();

  std::filesystem::path target_;
  std::filesystem::path replaced_;  // the target with its symbolic links followed
  std::filesystem::path temporary_;
  NewFileMode mode_;
  std::optional<mode_t> oldMode_;
  int fd_ = -1;
};

// The whole replacement of `target` by `bytes`: create, write, commit, ended at the first step
// that fails.
[[nodiscard]] FileWriteResult ReplaceFile(const std::filesystem::path& target,
                                          std::string_view bytes,
                                          NewFileMode mode = NewFileMode::KeepOld);

}  // namespace pgm
