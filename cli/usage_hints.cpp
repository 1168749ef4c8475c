#include "cli/usage_hints.h"

#include <algorithm>
#include <cctype>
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

// The commands that `command` takes after it (an option group has no name).
std::vector<const CLI::App*> Subcommands(const CLI::App& command) {
  return command.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); });
}

// The options of `command`, with those of its option groups.
std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      names.push_back("--" + name);
    }
    for (const std::string& name : option->get_snames()) {
      names.push_back("-" + name);
    }
  }
  for (const CLI::App* group :
       command.get_subcommands([](const CLI::App* sub) { return sub->get_name().empty(); })) {
    const std::vector<std::string> grouped = OptionNames(*group);
    names.insert(names.end(), grouped.begin(), grouped.end());
  }
  return names;
}

// The command as it is typed after "pgm" ("records show"); empty for pgm itself.
std::string CommandPath(const CLI::App& command) {
  if (command.get_parent() == nullptr) {
    return {};
  }
  const std::string parent = CommandPath(*command.get_parent());
  return parent.empty() ? command.get_name() : parent + " " + command.get_name();
}

std::string Quoted(std::string_view word) {
  return "'" + std::string(word) + "'";
}

// "...; did you mean 'NEAREST'?" when a name is near enough, else where the names are listed.
std::string Suggestion(std::string_view word, std::span<const std::string> names,
                       const CLI::App& command) {
  if (const auto nearest = NearestName(word, names)) {
    return "; did you mean " + Quoted(*nearest) + "?";
  }
  const std::string path = CommandPath(command);
  const std::string of = path.empty() ? std::string() : " of " + path;
  return of + "; see 'pgm " + (path.empty() ? std::string() : path + " ") + "--help'";
}

UnknownWord UnknownOption(std::string_view option, const CLI::App& command) {
  return {UnknownWord::Kind::Option, "pgm: " + Quoted(option) + " is not an option" +
                                         Suggestion(option, OptionNames(command), command)};
}

UnknownWord UnknownCommand(std::string_view word, const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::App* sub : Subcommands(command)) {
    names.push_back(sub->get_name());
  }
  return {UnknownWord::Kind::Command,
          "pgm: " + Quoted(word) + " is not a command" + Suggestion(word, names, command)};
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::optional<std::string> NearestName(std::string_view word,
                                       std::span<const std::string> candidates) {
  // A word in the wrong case is that name (-v for -V), however near another one is.
  for (const std::string& candidate : candidates) {
    if (SameIgnoringCase(word, candidate)) {
      return candidate;
    }
  }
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

std::optional<UnknownWord> UnknownWordHint(const CLI::App& app,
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
        return UnknownWord{
            UnknownWord::Kind::Option,
            "pgm: " + Quoted(name) + " is an option of pgm itself; give it before the command"};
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
    const std::vector<const CLI::App*> subcommands = Subcommands(*command);
    if (subcommands.empty()) {
      continue;  // a positional argument of the command
    }
    const auto named =
        std::find_if(subcommands.begin(), subcommands.end(),
                     [&word](const CLI::App* sub) { return sub->check_name(std::string(word)); });
    if (named == subcommands.end()) {
      return UnknownCommand(word, *command);
    }
    command = *named;
  }
  return std::nullopt;
}

}  // namespace pgm::cli
