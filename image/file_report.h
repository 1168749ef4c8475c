#pragma once

#include <string_view>

#include "common/file_reason.h"
#include "image/file_messages.h"

namespace pgm {

// Where the image's file steps tell what went wrong: a message box, a line of the information
// area, and the file that could not be read or written.
class FileReport {
 public:
  virtual void ShowMessage(std::string_view text) = 0;
  virtual void AppendLine(std::string_view line) = 0;
  // Told after the failure's message box and line.
  virtual void FileFailed(const FileFailure& failure) = 0;
  // A file that could not be read: its message box, its line, then FileFailed. A front end that
  // names the file in words of its own may leave the message box out.
  virtual void FileUnreadable(std::string_view message, const FileFailure& failure);

 protected:
  ~FileReport() = default;
};

// A file's message box, then the line that names the file and the system's reason.
inline void ReportFileFailure(FileReport& report, std::string_view message,
                              const FileFailure& failure) {
  report.ShowMessage(message);
  report.AppendLine(FileFailureLine(failure));
  report.FileFailed(failure);
}

inline void FileReport::FileUnreadable(std::string_view message, const FileFailure& failure) {
  ReportFileFailure(*this, message, failure);
}

}  // namespace pgm
