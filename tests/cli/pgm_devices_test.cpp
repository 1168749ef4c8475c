// pgm as a user runs it: the process, its output and its exit status.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "box_bench.h"
#include "link/hid_sim.h"
#include "sim/sim_box.h"
#include "support/pgm_process.h"
#include "support/temp_folder.h"

namespace pgm {
namespace {

// pgm with its arguments, run to its end in a folder of its own.
test::PgmOutcome RunPgm(const std::vector<std::string>& arguments) {
  // The folder object lives until the outcome is built, so pgm has its working folder for the
  // whole run. Callers get no path back: a test that needs files beside pgm calls test::RunPgm
  // with a folder it holds itself.
  test::TempFolder work;
  return test::RunPgm(arguments, work.path());
}

// The columns of a listing's lines (two blanks or more apart), heading first.
std::vector<std::vector<std::string>> Columns(const std::string& out) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream text(out);
  for (std::string line; std::getline(text, line);) {
    std::vector<std::string> columns;
    // Two blanks at least, so that values with single blanks such as "left front" or "in use (PID
    // 12)" stay whole. The -1 below takes the text between the matches: "a  left front  normal"
    // gives "a", "left front" and "normal". Leading blanks would give an empty first column.
    const std::regex apart(" {2,}");
    for (auto it = std::sregex_token_iterator(line.begin(), line.end(), apart, -1);
         it != std::sregex_token_iterator(); ++it) {
      columns.push_back(*it);
    }
    lines.push_back(columns);
  }
  return lines;
}

TEST(PgmDevices, ListsEachBoxBySlotWithItsLabelModeAccessAndIdentity) {
  test::BoxBench bench;
  ASSERT_TRUE(bench.StartBox("a", 0, {"--id", "7"}));
  ASSERT_TRUE(bench.StartBox("b", 0, {"--mode", "update"}));
  ASSERT_TRUE(bench.StartBox("c", 0));
  std::ofstream(bench.work() + "/slots.ini") << "a = left front\n";
  // The node's name carries the product ID, so the box in update mode has A318 in its path where a
  // box in normal mode has A319.
  const std::string update = bench.devices() + "/0416-A318-b.sock";
  // Another program holds box c.
  SimHidEnumerator other(bench.devices());
  // The box is opened in the test's own process, which is why the PID expected below is getpid().
  // The result must stay in scope over both runs of pgm, or box c would no longer be held.
  const OpenResult held = other.Open(bench.Socket("c"), HidAccess::Read);
  ASSERT_TRUE(held.opened());
  const std::string holder = "in use (PID " + std::to_string(::getpid()) + ")";

  const test::PgmOutcome listed = bench.Pgm({"devices"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // The vectors compare order as well as content: the box in update mode is expected first
  // although it was started second. Only slot a is in slots.ini, so the other two show "-" as
  // their label.
  EXPECT_EQ(Columns(listed.out),
            (std::vector<std::vector<std::string>>{
                {"SLOT", "LABEL", "VID:PID", "MODE", "STATE", "PATH"},
                {"b", "-", "0416:A318", "update", "ready", update},
                {"a", "left front", "0416:A319", "normal", "ready", bench.Socket("a")},
                {"c", "-", "0416:A319", "normal", holder, bench.Socket("c")}}));

  // Three columns come in before PATH. The box in update mode and the one held elsewhere keep "-"
  // in all three, and neither makes the command fail.
  const test::PgmOutcome identified = bench.Pgm({"devices", "--identify"});
  EXPECT_EQ(identified.status, 0) << identified.err;
  EXPECT_EQ(Columns(identified.out),
            (std::vector<std::vector<std::string>>{
                {"SLOT", "LABEL", "VID:PID", "MODE", "STATE", "ID", "FIRMWARE", "PORT", "PATH"},
                {"b", "-", "0416:A318", "update", "ready", "-", "-", "-", update},
                {"a", "left front", "0416:A319", "normal", "ready", "7", "0x00030016", "SWD+STB",
                 bench.Socket("a")},
                {"c", "-", "0416:A319", "normal", holder, "-", "-", "-", bench.Socket("c")}}));
}

// A box whose node this user may not open is listed as present but not accessible, and the fix
// is named; pgm runs as an unprivileged user, as an operator meets it.
TEST(PgmDevices, ABoxThisUserMayNotOpenIsListedAsNotAccessibleWithTheFix) {
  test::BoxBench bench;
  ASSERT_TRUE(bench.StartBox("locked", 0));
  bench.GiveAllToUnprivileged();
  // Mode 0 shuts out even the node's owner, but not root, so pgm has to run unprivileged below for
  // the refusal to show when the tests themselves run as root.
  ASSERT_EQ(::chmod(bench.Socket("locked").c_str(), 0), 0);
  // The callback hands back a single string, so status, output and errors are packed as status,
  // newline, output, form feed, errors.
  const std::optional<std::string> text = test::RunUnprivileged([&bench] {
    const test::PgmOutcome run = bench.Pgm({"devices"});
    return std::to_string(run.status) + "\n" + run.out + "\f" + run.err;
  });
  ASSERT_TRUE(text.has_value());
  const auto status = text->find('\n');
  const auto split = text->find('\f');
  EXPECT_EQ(text->substr(0, status), "0");
  // The first newline ends the status and the first form feed ends the output. For "0\nAB\fE" they
  // are at 1 and 4: the output is 4 - 1 - 1 = 2 characters from position 2, "AB", and the errors
  // start at 5.
  const auto lines = Columns(text->substr(status + 1, split - status - 1));
  ASSERT_EQ(lines.size(), 2U) << *text;
  EXPECT_EQ(lines[1], (std::vector<std::string>{"locked", "-", "0416:A319", "normal",
                                                "not accessible (Permission denied)",
                                                bench.Socket("locked")}));
  // The whole error text is compared, so any further line there fails the test. The status checked
  // above is still 0: a box that cannot be opened does not fail the listing.
  EXPECT_EQ(text->substr(split + 1),
            "pgm: Cannot open " + bench.Socket("locked") +
                ": Permission denied - this user may not use the box: install the udev rule "
                "/usr/lib/udev/rules.d/60-pgm-tools.rules (the pgm-tools package does) and "
                "replug the box\n");
}

// A --sim-dir relative to the working folder finds, identifies and selects the boxes as the
// absolute one does; only the paths listed stay as given.
TEST(PgmDevices, ARelativeSimFolderIdentifiesAndSelectsAsAnAbsoluteOne) {
  test::BoxBench bench;
  ASSERT_TRUE(bench.StartBox("a", 0, {"--id", "7"}));
  // The path is worked out from the bench's work folder, so it leads to the boxes only for a pgm
  // that runs in that folder.
  const std::string relative = std::filesystem::relative(bench.devices(), bench.work()).string();
  ASSERT_FALSE(relative.starts_with("/")) << relative;

  const test::PgmOutcome absolute = bench.Pgm({"devices", "--identify"});
  const test::PgmOutcome given =
      bench.PgmWithoutBoxes({"--sim-dir", relative, "devices", "--identify"});
  ASSERT_EQ(given.status, 0) << given.err;
  // The absolute run's own listing serves as the expectation, with just its last column, the path,
  // replaced. Column 5 is the ID in the --identify layout; checking it for "7" makes sure that two
  // listings without an ID cannot pass as equal.
  auto expected = Columns(absolute.out);
  ASSERT_EQ(expected.size(), 2U) << absolute.out;
  EXPECT_EQ(expected[1][5], "7") << absolute.out;
  expected[1].back() = relative + "/0416-A319-a.sock";
  EXPECT_EQ(Columns(given.out), expected);

  const test::PgmOutcome selected =
      bench.PgmWithoutBoxes({"--sim-dir", relative, "--device", "ID=7", "info"});
  EXPECT_EQ(selected.status, 0) << selected.out << selected.err;
}

TEST(PgmDevices, ASimFolderThatIsNotThereIsAUsageErrorNamingIt) {
  test::TempFolder work;
  // A plain file in place of a folder has a message of its own, apart from that for a path that
  // does not exist.
  std::ofstream(work.path() + "/plain") << "not a folder\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"--sim-dir", "sims", "devices"}, "pgm: --sim-dir sims: no such folder\n"},
      {{"--sim-dir", "sims", "program", PGM_EXAMPLES_DIR "/sample.bin"},
       "pgm: --sim-dir sims: no such folder\n"},
      {{"--sim-dir", work.path() + "/gone", "info"},
       "pgm: --sim-dir " + work.path() + "/gone: no such folder\n"},
      {{"--sim-dir", "plain", "devices"}, "pgm: --sim-dir plain: not a folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // These runs share the folder that holds "plain". The RunPgm helper above would start pgm in a
    // new folder, where the last case would find nothing by that name and meet the other message.
    const test::PgmOutcome run = test::RunPgm(c.arguments, work.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
}

TEST(PgmDevices, EmbeddedBoxIsListedAndRemovedAfterwards) {
  const test::PgmOutcome listed = RunPgm({"--simulate", "devices"});
  EXPECT_EQ(listed.status, 0);
  const auto lines = Columns(listed.out);
  ASSERT_EQ(lines.size(), 2U) << listed.out;
  // The sizes are asserted before lines[1][5] is read, as an index past the end would be undefined
  // behaviour rather than a failed check.
  ASSERT_EQ(lines[1].size(), 6U) << listed.out;
  EXPECT_EQ(lines[1][0], "simulated");
  const std::string path = lines[1][5];
  EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

// --device takes one box by its slot, its programmer ID or its path; the others stay untouched.
TEST(PgmDevices, DeviceSelectsOneBoxBySlotIdOrPath) {
  struct Case {
    // A box's path is known only once its bench exists, and each case makes a new bench, so the
    // table holds a marker that is replaced inside the loop.
    std::string device;  // "PATH:a" is box a's path
    std::string programmed;
  };
  const Case cases[] = {{"b", "b"}, {"ID=3", "c"}, {"PATH:a", "a"}, {"ID=1", "a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    // A new bench for each case keeps an image programmed in one case from being seen in the next;
    // "PATH:a" and "ID=1" both program box a.
    test::BoxBench bench;
    ASSERT_TRUE(bench.StartBox("a", 0, {"--id", "1"}));
    ASSERT_TRUE(bench.StartBox("b", 0, {"--id", "2"}));
    ASSERT_TRUE(bench.StartBox("c", 0, {"--id", "3"}));
    const std::string image = bench.WriteImage("fw.bin", 0x42, 256);
    // substr(5) drops the five characters of "PATH:" and leaves the slot name.
    const std::string device =
        c.device.starts_with("PATH:") ? bench.Socket(c.device.substr(5)) : c.device;
    const test::PgmOutcome run =
        bench.Pgm({"--device", device, "program", image, "--records", "none"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const std::string box : {"a", "b", "c"}) {
      if (box == c.programmed) {
        test::ExpectHolds(bench.Target(box), bench.Image("fw.bin"));
      } else {
        EXPECT_FALSE(bench.Target(box).has_value()) << box << " was programmed";
      }
    }
  }
  test::BoxBench bench;
  ASSERT_TRUE(bench.StartBox("a", 0));
  // A well-formed slot name that matches no box ends with 1, unlike a malformed --device, which
  // ends with 2 in UsageErrorsExitWithTwo.
  const test::PgmOutcome none = bench.Pgm({"--device", "nope", "info"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "pgm: no programmer box found (slot nope of simulated boxes in " +
                          bench.devices() + ")\n");
}

TEST(PgmDevices, NoBoxFoundNamesWhatWasLookedForAfterTheSystemsLine) {
  test::TempFolder empty;
  const std::string sample = PGM_EXAMPLES_DIR "/sample.bin";
  struct Case {
    std::vector<std::string> arguments;
    std::string systemLine;  // the last line on standard output
    std::string searched;
    // Cases that leave this out expect 1; the two "devices" cases set 0.
    int status = 1;  // a list without boxes is still a list
  };
  // With no rows, the last line of a listing is its heading, so those cases match the heading's
  // end. "PORT" before "PATH" shows that the --identify columns are there even when no box is.
  const Case cases[] = {
      {{"info"}, "Remove a programmer!\n", "pgm: no programmer box found (USB 0416:A319)\n"},
      {{"--sim-dir", empty.path(), "program", sample},
       "Remove a programmer!\n",
       "pgm: no programmer box found (simulated boxes in " + empty.path() + ")\n"},
      {{"update", sample},
       ".USB responsed 1 error!\n",
       "pgm: no programmer box in update mode found (USB 0416:A318)\n"},
      {{"--sim-dir", empty.path(), "update", sample},
       ".USB responsed 1 error!\n",
       "pgm: no programmer box in update mode found (simulated boxes in " + empty.path() + ")\n"},
      {{"devices"}, "  PATH\n", "pgm: no programmer box found (USB 0416:A319)\n", 0},
      {{"--sim-dir", empty.path(), "devices", "--identify"},
       "  PORT     PATH\n",
       "pgm: no programmer box found (simulated boxes in " + empty.path() + ")\n",
       0},
  };
  // A bench with a real box plugged in cannot show the USB cases.
  const bool usbBoxes = RunPgm({"devices"}).out.find("0416:A31") != std::string::npos;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.searched);
    // Cases that do not begin with --sim-dir search USB and are passed over one by one, so the
    // folder cases still run on such a bench. front() needs every case to have at least one
    // argument.
    if (usbBoxes && c.arguments.front() != "--sim-dir") {
      continue;
    }
    const test::PgmOutcome run = RunPgm(c.arguments);
    EXPECT_EQ(run.status, c.status);
    // Just the end of the output is compared, while the error text must match in full.
    EXPECT_TRUE(run.out.ends_with(c.systemLine)) << run.out;
    EXPECT_EQ(run.err, c.searched);
  }
}

TEST(PgmDevices, UsageErrorsExitWithTwo) {
  test::TempFolder folder;
  const std::string slots = folder.path() + "/slots.ini";
  // The same slot labelled twice makes the file invalid, which the --slots case below relies on.
  std::ofstream(slots) << "a = one\na = two\n";
  // /tmp is a folder that exists, so --sim-dir itself is not what these cases get wrong. They
  // cover a missing or unknown command, two sources of boxes at once, a malformed or empty
  // --device, and gang with no slots chosen, with them chosen twice, or together with --device.
  const std::vector<std::string> cases[] = {
      {},
      {"--sim-dir", "/tmp", "--simulate", "devices"},
      {"frobnicate"},
      {"--device", "ID=x", "devices"},
      {"--device", "", "devices"},
      {"--sim-dir", "/tmp", "--slots", slots, "devices"},
      {"--sim-dir", "/tmp", "gang", "program", PGM_EXAMPLES_DIR "/sample.bin"},
      {"--sim-dir", "/tmp", "gang", "program", PGM_EXAMPLES_DIR "/sample.bin", "--all", "--devices",
       "a"},
      {"--sim-dir", "/tmp", "--device", "a", "gang", "program", PGM_EXAMPLES_DIR "/sample.bin",
       "--all"}};
  for (const auto& arguments : cases) {
    const test::PgmOutcome run = RunPgm(arguments);
    // The error text is not compared but printed on failure after the number of arguments, to help
    // tell which case failed.
    EXPECT_EQ(run.status, 2) << arguments.size() << run.err;
  }
}

}  // namespace
}  // namespace pgm
