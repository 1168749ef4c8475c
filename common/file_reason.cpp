/*
 * Words a FileReason for messages, either as a fixed phrase for its kind or as the system's text
 * for its error number.
 */
#include "common/file_reason.h"

#include <cctype>
#include <system_error>

namespace pgm {

std::string FileReasonText(const FileReason& reason) {
  switch (reason.kind) {
    case FileReason::Kind::NotRegularFile:
      return "is not a regular file";
    case FileReason::Kind::Folder:
      return "is a folder";
    case FileReason::Kind::Changed:
      return "changed while it was read";
    case FileReason::Kind::SystemError:
      break;
  }
  return std::generic_category().message(reason.systemError);
}

std::string FileReasonClause(const FileReason& reason) {
  std::string text = FileReasonText(reason);
  if (!text.empty()) {
    // tolower needs a non-negative value, hence the unsigned char cast; the rest keeps its case.
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

}  // namespace pgm
