#pragma once

#include <filesystem>
#include <string>

namespace pgm {

// Why a file could not be read or written: the system's error number, a kind of file that is
// never read, or a file that changed under the read.
struct FileReason {
  enum class Kind { SystemError, NotRegularFile, Folder, Changed };

  Kind kind = Kind::SystemError;
  int systemError = 0;  // the error number, for Kind::SystemError

  static FileReason System(int error) { return {Kind::SystemError, error}; }
  friend bool operator==(const FileReason&, const FileReason&) = default;
};

// The reason as a message line shows it: the system's text for an error number ("No such file
// or directory", "File too large", ...), "is a folder", "is not a regular file" or "changed while
// it was read".
[[nodiscard]] std::string FileReasonText(const FileReason& reason);
// The same as a clause after what it concerns ("records/station.db: permission denied"): its
// first letter in lower case.
[[nodiscard]] std::string FileReasonClause(const FileReason& reason);

// A file that could not be used, and why.
struct FileFailure {
  std::filesystem::path path;
  FileReason reason;
};

}  // namespace pgm
