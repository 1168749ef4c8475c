// pgm's bash completion against pgm's own help: every command and option that the help of each
// level shows completes there, in bash itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/pgm_process.h"
#include "support/temp_folder.h"

namespace pgm {
namespace {

// Walks pgm's command tree and checks at each level that bash completion offers just what the help
// text lists. LevelOfHelp turns a level's help into two sets of names, and Completed sources the
// generated script in bash and collects what it offers. The test compares them as sets, so order
// and repeats do not count, and pushes the commands it finds as further levels to visit.
struct Level {
  std::set<std::string> commands;
  std::set<std::string> options;
};

// The commands and options that `pgm WORDS --help` lists.
Level LevelOfHelp(const std::vector<std::string>& words, const std::string& folder) {
  std::vector<std::string> arguments = words;
  arguments.push_back("--help");
  const test::PgmOutcome help = test::RunPgm(arguments, folder);
  EXPECT_EQ(help.status, 0) << help.err;
  Level level;
  std::istringstream lines(help.out);
  bool inCommands = false;
  for (std::string line; std::getline(lines, line);) {
    // A line without a leading blank is a heading or an empty line. Either one ends the list of
    // commands, and only the exact heading "Subcommands:" opens it.
    if (!line.starts_with(" ")) {
      inCommands = line == "Subcommands:";
      continue;
    }
    std::istringstream fields(line);
    std::string names;
    fields >> names;
    // The first field of an option's line may hold several spellings: "-h,--help" gives the two
    // names "-h" and "--help".
    if (names.starts_with("-")) {
      std::istringstream each(names);
      for (std::string name; std::getline(each, name, ',');) {
        level.options.insert(name);
      }
    } else if (inCommands && !names.empty()) {
      level.commands.insert(names);
    }
  }
  return level;
}

// What bash's completion offers after `pgm WORDS` for a word that starts with `start`.
std::set<std::string> Completed(const std::string& script, const std::vector<std::string>& words,
                                const std::string& start) {
  std::string line = "pgm";
  for (const std::string& word : words) {
    line += " " + word;
  }
  // The single quotes keep popen's shell from expanding the text, so bash gets the script as $0
  // and the started word as $1. For words {"records"}, COMP_WORDS is (pgm records "$1") and
  // COMP_CWORD is 2, the index of the word being completed. A path holding a single quote would
  // break the command.
  const std::string command = "bash -c 'source \"$0\"; COMP_WORDS=(" + line +
                              " \"$1\"); COMP_CWORD=" + std::to_string(words.size() + 1) +
                              "; _pgm; printf \"%s\\n\" \"${COMPREPLY[@]}\"' '" + script + "' '" +
                              start + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  if (pipe) {
    std::array<char, 4096> buffer{};
    for (std::size_t read = 0;
         (read = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;) {
      out.append(buffer.data(), read);
    }
  }
  std::set<std::string> offered;
  std::istringstream lines(out);
  for (std::string word; std::getline(lines, word);) {
    // With an empty COMPREPLY, printf still writes one empty line. Skipping it gives the empty set
    // that a command without subcommands needs.
    if (!word.empty()) {
      offered.insert(word);
    }
  }
  return offered;
}

TEST(PgmCompletion, OffersEveryCommandAndOptionOfEachLevel) {
  test::TempFolder work;
  const test::PgmOutcome made = test::RunPgm({"completion", "bash"}, work.path());
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string script = work.path() + "/pgm";
  std::ofstream(script) << made.out;

  // The single empty word list stands for pgm itself.
  std::vector<std::vector<std::string>> pending = {{}};
  int levels = 0;
  while (!pending.empty()) {
    const std::vector<std::string> words = pending.back();
    pending.pop_back();
    std::string where = "pgm";
    for (const std::string& word : words) {
      where += " " + word;
    }
    SCOPED_TRACE(where);
    const Level level = LevelOfHelp(words, work.path());
    ++levels;
    EXPECT_FALSE(level.options.empty());
    EXPECT_EQ(Completed(script, words, "-"), level.options);
    EXPECT_EQ(Completed(script, words, ""), level.commands);
    for (const std::string& command : level.commands) {
      std::vector<std::string> deeper = words;
      deeper.push_back(command);
      pending.push_back(deeper);
    }
  }
  // pgm, its commands, and the commands of records, serials, gang and job at least.
  EXPECT_GT(levels, 20);
}

}  // namespace
}  // namespace pgm
