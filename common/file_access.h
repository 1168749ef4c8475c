#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/file_reason.h"

namespace pgm {

enum class FileReadStatus {
  Ok,
  Unreadable,  // missing, not a regular file, or a read failed
  TooLarge,    // longer than the caller can hold; nothing was read
};

struct [[nodiscard]] FileReadResult {
  FileReadStatus status = FileReadStatus::Ok;
  FileReason reason;  // why, unless Ok ("File too large" when TooLarge)
  // The file's length in bytes, when it was learnt (on Ok and TooLarge); a refusal names it.
  std::uintmax_t fileBytes = 0;
};

// Reads a whole regular file of at most `maxBytes` bytes. A FIFO, a device or a folder is
// refused without being opened for reading, so the call never waits for a writer. `bytes` is
// written only on Ok.
[[nodiscard]] FileReadResult ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           std::vector<std::uint8_t>& bytes);
// Reads the first `count` bytes of a regular file (all of a shorter one), as ReadWholeFile reads.
[[nodiscard]] FileReadResult ReadFileStart(const std::filesystem::path& path, std::size_t count,
                                           std::vector<std::uint8_t>& bytes);

}  // namespace pgm
