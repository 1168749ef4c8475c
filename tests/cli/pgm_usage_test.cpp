// pgm as a command line meets a new user: its version, its help, and what it says to a word it
// does not know.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pgm_process.h"
#include "support/temp_folder.h"

namespace pgm {
namespace {

// Each call gives pgm its own temporary working folder, so no run can meet files left by another.
// The folder outlives the run, because the outcome is built before `work` is destroyed.
test::PgmOutcome RunPgm(const std::vector<std::string>& arguments) {
  test::TempFolder work;
  return test::RunPgm(arguments, work.path());
}

TEST(PgmUsage, VersionIsTheProjectsVersion) {
  for (const char* flag : {"--version", "-V"}) {
    SCOPED_TRACE(flag);
    const test::PgmOutcome run = RunPgm({flag});
    EXPECT_EQ(run.status, 0) << run.err;
    // PGM_VERSION has to be a string literal: the three adjacent literals join at compile time.
    // The comparison is exact, so any extra line on standard output fails.
    EXPECT_EQ(run.out, "pgm " PGM_VERSION "\n");
  }
}

// None of the files named in the arguments, such as fw.bin or k.ini, is created here. The whole of
// standard error is compared, so the complaint about the word must be the only one, with none
// about a file that is not there.
TEST(PgmUsage, AWordThatIsNoCommandOrOptionNamesTheNearestOne) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // A near miss gets a suggestion: 'programm' is 'program' with one letter too many, 'ifno' is
  // 'info' with two letters swapped. 'frobnicate' is close to no command, so its message points to
  // the help of the level where it was typed, pgm or records.
  const Case cases[] = {
      {{"programm", "fw.bin"}, "pgm: 'programm' is not a command; did you mean 'program'?\n"},
      {{"--simulate", "ifno"}, "pgm: 'ifno' is not a command; did you mean 'info'?\n"},
      {{"--keys", "k.ini", "setid", "5"},
       "pgm: 'setid' is not a command; did you mean 'set-id'?\n"},
      {{"frobnicate"}, "pgm: 'frobnicate' is not a command; see 'pgm --help'\n"},
      {{"program", "fw.bin", "--modle", "Q5F12"},
       "pgm: '--modle' is not an option; did you mean '--model'?\n"},
      {{"project", "fw.bin", "-o", "x", "--pvd=3", "--opt"},
       "pgm: '--opt' is not an option; did you mean '--otp'?\n"},
      {{"--reply-timout", "3", "info"},
       "pgm: '--reply-timout' is not an option; did you mean '--reply-timeout'?\n"},
      {{"show", "fw.bin", "--verbose"},
       "pgm: '--verbose' is not an option of show; see 'pgm show --help'\n"},
      {{"info", "--sim-dir", "boxes"},
       "pgm: '--sim-dir' is an option of pgm itself; give it before the command\n"},
      // A letter in the wrong case is that option, nearer than any other.
      {{"-v"}, "pgm: '-v' is not an option; did you mean '-V'?\n"},
      // The commands and options of a command's own commands.
      {{"records", "shwo"}, "pgm: 'shwo' is not a command; did you mean 'show'?\n"},
      {{"serials", "stauts"}, "pgm: 'stauts' is not a command; did you mean 'status'?\n"},
      {{"gang", "prgram", "fw.bin", "--all"},
       "pgm: 'prgram' is not a command; did you mean 'program'?\n"},
      {{"records", "frobnicate"},
       "pgm: 'frobnicate' is not a command of records; see 'pgm records --help'\n"},
      {{"records", "show", "--lst", "3"},
       "pgm: '--lst' is not an option; did you mean '--last'?\n"},
      {{"records", "export", "--cvs"}, "pgm: '--cvs' is not an option; did you mean '--csv'?\n"},
      {{"records", "show", "--verbose"},
       "pgm: '--verbose' is not an option of records show; see 'pgm records show --help'\n"},
      // Help asked for after a word that is no command is not the help of another command.
      {{"frobnicate", "--help"}, "pgm: 'frobnicate' is not a command; see 'pgm --help'\n"},
      {{"records", "shwo", "--help"}, "pgm: 'shwo' is not a command; did you mean 'show'?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const test::PgmOutcome run = RunPgm(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.message);
    // Standard output stays empty even in the cases that end in --help, so no help text is printed
    // along with the refusal.
    EXPECT_EQ(run.out, "");
  }
}

TEST(PgmUsage, HelpOfACommandsOwnCommandShowsItsOptions) {
  struct Case {
    std::vector<std::string> arguments;
    // Looked for anywhere in the help, so the wording around it can change without touching this
    // test.
    std::string option;
  };
  const Case cases[] = {
      {{"records", "show", "--help"}, "--since"},
      {{"records", "export", "--help"}, "--csv"},
      {{"gang", "program", "--help"}, "--devices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const test::PgmOutcome run = RunPgm(c.arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.option), std::string::npos) << run.out;
  }
}

TEST(PgmUsage, HelpShowsTheDefaultModelAndEveryThresholdOfEachModel) {
  // Whole lines, from the leading space to the newline: a changed voltage, order or spacing fails.
  // Q5F12 and Q5G12 share their figures, so only the model name tells their lines apart.
  const std::string thresholds[] = {
      " Q5F11: 0=1.89V 1=1.99V 2=2.09V 3=2.19V 4=2.29V 5=2.39V 6=2.49V 7=2.59V\n",
      " Q5F12: 0=2.16V 1=2.32V 2=2.48V 3=2.64V 4=3.92V 5=4.08V 6=4.24V 7=4.40V\n",
      " Q5G12: 0=2.16V 1=2.32V 2=2.48V 3=2.64V 4=3.92V 5=4.08V 6=4.24V 7=4.40V\n",
  };
  for (const char* command : {"program", "download", "project", "show"}) {
    SCOPED_TRACE(command);
    const test::PgmOutcome run = RunPgm({command, "--help"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("(default Q5F11)\n"), std::string::npos) << run.out;
    // The std::string makes this compare text; two plain char pointers would compare addresses.
    const bool configures = std::string(command) != "show";
    for (const std::string& model : thresholds) {
      // Checks both directions: program, download and project must list each line, while for show
      // the search must fail, so that false equals false.
      EXPECT_EQ(run.out.find(model) != std::string::npos, configures) << model << run.out;
    }
  }
}

}  // namespace
}  // namespace pgm
