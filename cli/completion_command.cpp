/*
 * Builds a bash completion script by walking the CLI11 command tree. AddLevel visits each shown
 * command and appends to two lists of case branches: the steps, which turn the words typed so far
 * into a path, and the levels, which give the commands and options to offer at that path.
 * BashCompletion wraps both in a shell function, and the command prints it to standard output.
 */
#include "cli/completion_command.h"

#include <iostream>
#include <vector>

#include "cli/exit_status.h"

namespace pgm::cli {
namespace {

// The options given at `app`'s level: its own and those of its option groups (which have no name).
void AddOptionWords(const CLI::App& app, std::string& words) {
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_snames()) {
      words += " -" + name;
    }
    for (const std::string& name : option->get_lnames()) {
      words += " --" + name;
    }
  }
  // The empty filter makes CLI11 return all subcommands, option groups included; the call without
  // an argument would return only those parsed.
  for (const CLI::App* group : app.get_subcommands({})) {
    if (group->get_name().empty()) {
      AddOptionWords(*group, words);
    }
  }
}

// Skips option groups, which have no name, and hidden commands, whose group is empty, as the
// completion command makes its own.
std::vector<const CLI::App*> ShownCommands(const CLI::App& app) {
  std::vector<const CLI::App*> shown;
  for (const CLI::App* command : app.get_subcommands({})) {
    if (!command->get_name().empty() && !command->get_group().empty()) {
      shown.push_back(command);
    }
  }
  return shown;
}

// For `app`, reached by the words of `path`: the step from it to each command, and the words
// that complete after it.
void AddLevel(const CLI::App& app, const std::string& path, std::string& steps,
              std::string& levels) {
  std::string commands;
  for (const CLI::App* command : ShownCommands(app)) {
    const std::string next = path + " " + command->get_name();
    // For path pgm and command show, this branch matches pgm:show and sets the path to "pgm show".
    steps += "      \"" + path + ":" + command->get_name() + "\") path=\"" + next + "\" ;;\n";
    commands += " " + command->get_name();
    // The children's levels are written before this one's; the order does not matter, since each
    // pattern is a full path.
    AddLevel(*command, next, steps, levels);
  }
  std::string options;
  AddOptionWords(app, options);
  // Both lists start with a space, which substr drops. An empty list has to start at 0, because
  // substr(1) on an empty string throws.
  levels += "      \"" + path + "\")\n        commands=\"" +
            commands.substr(commands.empty() ? 0 : 1) + "\"\n        options=\"" +
            options.substr(options.empty() ? 0 : 1) + "\" ;;\n";
}

}  // namespace

std::string BashCompletion(const CLI::App& app, const std::string& name) {
  std::string steps;
  std::string levels;
  AddLevel(app, name, steps, levels);
  const std::string function = "_" + name;
  // The script's loop starts at the program's name and looks at each word before the cursor. A
  // word without a branch, such as a file name, leaves the path alone: after "pgm show a.bin" it
  // is still "pgm show".
  return "# bash completion of " + name + ", made by `" + name +
         " completion bash` from its own command line.\n" + function +
         "() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} path=" +
         name +
         " commands=\"\" options=\"\" i\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case \"$path:${COMP_WORDS[i]}\" in\n" +
         steps +
         "    esac\n"
         "  done\n"
         "  case \"$path\" in\n" +
         levels +
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
         "  else\n"
         "    mapfile -t COMPREPLY < <(compgen -W \"$commands\" -- \"$cur\")\n"
         "  fi\n"
         "}\n"
         "complete -o default -o bashdefault -F " +
         function + " " + name + "\n";
}

CompletionCommand::CompletionCommand(CLI::App& app)
    : root_(app),
      command_(
          app.add_subcommand("completion", "print a shell's completion of pgm's command line")) {
  // For the package's build, not for users: no place in the help.
  command_->group("");
  command_->add_option("SHELL", shell_, "the shell")->required()->check(CLI::IsMember({"bash"}));
}

int CompletionCommand::Run(const CommandEnv&) const {
  std::cout << BashCompletion(root_, "pgm") << std::flush;
  // The flush above brings out a write error before the stream is tested, so a failed redirect is
  // not reported as success.
  return std::cout ? kExitSuccess : kExitFailure;
}

}  // namespace pgm::cli
