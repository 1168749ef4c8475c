/*
 * Loads the link keys from the named file, or from the default path when the name is empty, and
 * prints a load error to standard error.
 */
#include "cli/console_keys.h"

#include <iostream>

namespace pgm::cli {

bool LoadConsoleKeys(const std::string& keysFile, LinkKeys& keys) {
  std::string error;
  const int result = keysFile.empty() ? LoadLinkKeys(kDefaultLinkKeysPath, false, keys, error)
                                      : LoadLinkKeys(keysFile, true, keys, error);
  if (result != kLinkKeysOk) {
    std::cerr << "pgm: " << error << "\n";
    return false;
  }
  return true;
}

}  // namespace pgm::cli
