#pragma once

#include <string>

#include "common/link_keys.h"

namespace pgm::cli {

// The keys of the handshake and the ID write: those of `keysFile` when one is named, else those
// of user/link.ini below the current folder when it exists, else the built-in values. False,
// after the file's fault went to standard error, when the file cannot be used.
bool LoadConsoleKeys(const std::string& keysFile, LinkKeys& keys);

}  // namespace pgm::cli
