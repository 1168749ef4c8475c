#include "common/file_reason.h"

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

}  // namespace pgm
