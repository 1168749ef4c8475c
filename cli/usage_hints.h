#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pgm::cli {

// Of `candidates`, the one closest to `word` by edit distance (a swap of two neighbouring
// characters counting as one edit), when it is close enough to be what was meant.
std::optional<std::string> NearestName(std::string_view word,
                                       std::span<const std::string> candidates);

// For arguments that `app` refused: the line that names the first word that is no command, or
// the first option that the command (or pgm itself, before the command) does not have, with the
// nearest one; nothing when the fault is of another kind.
std::optional<std::string> UnknownWordHint(const CLI::App& app,
                                           std::span<const char* const> arguments);

}  // namespace pgm::cli
