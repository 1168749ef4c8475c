#pragma once

#include <filesystem>

namespace pgm::app {

// The user's folder of the tools' own files, as the XDG base directories place it:
// $XDG_DATA_HOME/pgm-tools, or $HOME/.local/share/pgm-tools when XDG_DATA_HOME is unset, empty or
// not absolute (such a value is ignored). Empty when neither gives an absolute folder. The
// arguments are the variables' values, null when unset.
std::filesystem::path UserFolder(const char* xdgDataHome, const char* home);

}  // namespace pgm::app
