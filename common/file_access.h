#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace pgm {

constexpr int kFileOk = 0;
constexpr int kFileUnreadable = 1;  // missing, not a regular file, or a read failed
constexpr int kFileTooLarge = 2;    // longer than the caller can hold; nothing was read

// Reads a whole regular file of at most `maxBytes` bytes. `bytes` is written only on kFileOk.
int ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                  std::vector<std::uint8_t>& bytes);

// Replaces a file as one step: the new content goes into a temporary file beside the target,
// is flushed, and is renamed over the target, so a failure at any point leaves the old file as
// it was. The temporary file is removed unless the replacement completed. The target's folder
// is never created.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path target);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Each returns 0 or the system error number. Create first; a failed step ends the
  // replacement (a write is not repeated after it failed).
  int Create();
  int Write(std::span<const std::uint8_t> bytes);
  int Commit();

 private:
  void Discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
};

}  // namespace pgm
