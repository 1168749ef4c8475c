#include "cli/usage_hints.h"

#include <algorithm>
#include <vector>

namespace pgm::cli {
namespace {

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbouring characters, the usual slips of typing.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) {
    d[i][0] = i;
  }
  for (std::size_t j = 0; j <= b.size(); ++j) {
    d[0][j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + substitution});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(command->get_name());
  }
  return names;
}

std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      names.push_back("--" + name);
    }
    for (const std::string& name : option->get_snames()) {
      names.push_back("-" + name);
    }
  }
  return names;
}

std::string Quoted(std::string_view word) {
  return "'" + std::string(word) + "'";
}

std::string UnknownOption(std::string_view option, const CLI::App& command) {
  const std::vector<std::string> names = OptionNames(command);
  std::string line = "pgm: " + Quoted(option) + " is not an option";
  if (const auto nearest = NearestName(option, names)) {
    return line + "; did you mean " + Quoted(*nearest) + "?";
  }
  if (command.get_parent() == nullptr) {
    return line + "; see 'pgm --help'";
  }
  return line + " of " + command.get_name() + "; see 'pgm " + command.get_name() + " --help'";
}

}  // namespace

std::optional<std::string> NearestName(std::string_view word,
                                       std::span<const std::string> candidates) {
  std::optional<std::string> nearest;
  std::size_t best = 0;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = EditDistance(word, candidate);
    if (!nearest || distance < best) {
      nearest = candidate;
      best = distance;
    }
  }
  // Beyond a third of the word (two edits for short words) a guess would mislead more than help.
  if (!nearest || best > std::max<std::size_t>(2, word.size() / 3)) {
    return std::nullopt;
  }
  return nearest;
}

std::optional<std::string> UnknownWordHint(const CLI::App& app,
                                           std::span<const char* const> arguments) {
  const CLI::App* command = &app;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view word = arguments[at];
    if (word == "--") {
      return std::nullopt;
    }
    if (word.size() > 1 && word.front() == '-') {
      const std::string name(word.substr(0, word.find('=')));
      const CLI::Option* option = command->get_option_no_throw(name);
      if (option == nullptr && command != &app && app.get_option_no_throw(name) != nullptr) {
        return "pgm: " + Quoted(name) + " is an option of pgm itself; give it before the command";
      }
      if (option == nullptr) {
        return UnknownOption(name, *command);
      }
      // An option's value is the next word unless it came with the option.
      if (option->get_items_expected_max() > 0 && name.size() == word.size()) {
        ++at;
      }
      continue;
    }
    if (command != &app) {
      continue;  // a positional argument of the command
    }
    const CLI::App* named = nullptr;
    for (const CLI::App* candidate : app.get_subcommands([](const CLI::App*) { return true; })) {
      if (candidate->check_name(std::string(word))) {
        named = candidate;
      }
    }
    if (named == nullptr) {
      const std::vector<std::string> names = CommandNames(app);
      std::string line = "pgm: " + Quoted(word) + " is not a command";
      if (const auto nearest = NearestName(word, names)) {
        return line + "; did you mean " + Quoted(*nearest) + "?";
      }
      return line + "; see 'pgm --help'";
    }
    command = named;
  }
  return std::nullopt;
}

}  // namespace pgm::cli
