#pragma once

#include <string>

#include "common/link_keys.h"

namespace pgm::app {

// The keys of the handshake and the ID write: those of `keysFile` when one is named, else those
// of user/link.ini below the current folder when it exists, else the built-in values. False,
// with `error` naming the file, the key and the fault, when the file cannot be used.
bool LookUpLinkKeys(const std::string& keysFile, LinkKeys& keys, std::string& error);

}  // namespace pgm::app
