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

// A word of the command line that pgm does not know, and the line that tells so.
struct UnknownWord {
  enum class Kind {
    Command,  // no command (of pgm, or of the command before it: records, gang, ...)
    Option,   // no option of the command, or one of pgm itself given after the command
  };
  Kind kind = Kind::Command;
  std::string line;
};

// For arguments that `app` refused, or asked help for: the first word that is no command, or
// the first option that the command (or pgm itself, before the command) does not have, with the
// nearest one; nothing when every word is known.
std::optional<UnknownWord> UnknownWordHint(const CLI::App& app,
                                           std::span<const char* const> arguments);

}  // namespace pgm::cli
