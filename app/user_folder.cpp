/*
 * Derives the tools' data folder from the two environment values passed in, without reading the
 * environment or creating anything.
 */
#include "app/user_folder.h"

namespace pgm::app {
namespace {

// An empty string fails too, as its first character is the terminating null.
bool IsAbsolute(const char* value) {
  return value != nullptr && value[0] == '/';
}

}  // namespace

std::filesystem::path UserFolder(const char* xdgDataHome, const char* home) {
  if (IsAbsolute(xdgDataHome)) {
    return std::filesystem::path(xdgDataHome) / "pgm-tools";
  }
  if (IsAbsolute(home)) {
    return std::filesystem::path(home) / ".local" / "share" / "pgm-tools";
  }
  return {};
}

}  // namespace pgm::app
