#pragma once

#include <CLI/CLI.hpp>
#include <optional>

namespace pgm::app {

// A window's --help and --version, answered before its QApplication is made: that needs a
// display, and neither answer does. Words that `cli` does not know (Qt's own options, which the
// QApplication takes out of argv later) pass here; the full parse after it judges them. The exit
// status when the help or the version was printed, else nothing.
[[nodiscard]] std::optional<int> AnswerHelpOrVersion(CLI::App& cli, int argc,
                                                     const char* const* argv);

}  // namespace pgm::app
