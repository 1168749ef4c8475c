// pgm gang as a bench runs it: real pgm processes against boxsim processes, one per slot. Every
// slot is programmed at once with its own serial number into one record store; a slot whose box
// fails, is missing or is pulled mid-run ends alone, recorded and named; --watch programs a box
// plugged into a free slot.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "box_bench.h"

namespace pgm {
namespace {

using test::BoxBench;
using test::PgmOutcome;

constexpr std::size_t kWords = 2048;

// The summary's rows: slot -> {label, serial, result}.
std::map<std::string, std::vector<std::string>> SummaryRows(const std::string& out) {
  std::map<std::string, std::vector<std::string>> rows;
  const auto table = out.rfind("SLOT  ");
  if (table == std::string::npos) {
    return rows;
  }
  std::istringstream lines(out.substr(table));
  std::string line;
  std::getline(lines, line);  // the heading
  const std::regex apart(" {2,}");
  while (std::getline(lines, line)) {
    std::vector<std::string> columns;
    for (auto it = std::sregex_token_iterator(line.begin(), line.end(), apart, -1);
         it != std::sregex_token_iterator(); ++it) {
      columns.push_back(*it);
    }
    if (columns.size() == 5) {
      rows[columns[0]] = {columns[1], columns[2], columns[3]};
    }
  }
  return rows;
}

// What the store recorded, one JSON line a record.
std::vector<std::string> Records(const BoxBench& bench) {
  const PgmOutcome exported = bench.PgmWithoutBoxes({"records", "export", "--jsonl"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  std::vector<std::string> records;
  std::istringstream lines(exported.out);
  for (std::string line; std::getline(lines, line);) {
    records.push_back(line);
  }
  return records;
}

std::string Field(const std::string& record, const std::string& name) {
  std::smatch match;
  const std::regex field("\"" + name + "\":(\"[^\"]*\"|[^,}]+)");
  return std::regex_search(record, match, field) ? std::string(match[1]) : std::string();
}

TEST(PgmGang, ProgramsEverySlotAtOnceIntoOneStoreWithANumberEach) {
  BoxBench bench;
  const std::vector<std::string> slots = {"s1", "s2", "s3", "s4"};
  for (const std::string& slot : slots) {
    ASSERT_TRUE(bench.StartBox(slot, 2));
  }
  std::ofstream(bench.work() + "/slots.ini") << "# the fixture\ns1 = front left\ns3 = back\n";
  const std::string image = bench.WriteImage("fw.bin", 0xC3, kWords);

  const PgmOutcome run =
      bench.Pgm({"gang", "program", image, "--all", "--serial-source", "counter:1000"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const std::string& slot : slots) {
    SCOPED_TRACE(slot);
    test::ExpectHolds(bench.Target(slot), bench.Image("fw.bin"));
  }
  // Each slot's lines carry its slot and label.
  EXPECT_NE(run.out.find("[s1 front left] All is OK!\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[s2] All is OK!\n"), std::string::npos) << run.out;

  const auto rows = SummaryRows(run.out);
  ASSERT_EQ(rows.size(), 4U) << run.out;
  EXPECT_EQ(rows.at("s1")[0], "front left");
  EXPECT_EQ(rows.at("s2")[0], "-");
  std::set<std::string> serials;
  for (const auto& [slot, row] : rows) {
    EXPECT_EQ(row[2], "Programmed") << slot;
    serials.insert(row[1]);
  }
  EXPECT_EQ(serials, (std::set<std::string>{"000003E8", "000003E9", "000003EA", "000003EB"}));

  const std::vector<std::string> records = Records(bench);
  ASSERT_EQ(records.size(), 4U);
  std::set<std::string> recordedSlots;
  for (const std::string& record : records) {
    EXPECT_EQ(Field(record, "passed"), "true") << record;
    recordedSlots.insert(Field(record, "slot"));
    if (Field(record, "slot") == "\"s3\"") {
      EXPECT_EQ(Field(record, "slot_label"), "\"back\"");
    }
  }
  EXPECT_EQ(recordedSlots, (std::set<std::string>{"\"s1\"", "\"s2\"", "\"s3\"", "\"s4\""}));
}

TEST(PgmGang, ASlotThatFailsIsMissingOrIsPulledEndsAloneRecordedAndNamed) {
  BoxBench bench;
  ASSERT_TRUE(bench.StartBox("ok1", 3));
  ASSERT_TRUE(bench.StartBox("ok2", 3));
  ASSERT_TRUE(bench.StartBox("bad", 0, {"--no-target"}));
  ASSERT_TRUE(bench.StartBox("pulled", 3));
  const std::string image = bench.WriteImage("fw.bin", 0x5A, kWords);

  test::PgmProcess gang =
      bench.Start({"gang", "program", image, "--devices", "ok1,ok2,bad,pulled,absent",
                   "--serial-source", "counter:500"});
  ASSERT_TRUE(gang.WaitForOutput("[pulled] multi-wire run: 25%", 20000)) << gang.outcome().out;
  bench.PullBox("pulled");
  EXPECT_TRUE(gang.WaitForOutput("[pulled] The box is gone (unplugged or switched off).\n", 1000))
      << "the pulled slot did not end within a second";
  const PgmOutcome end = gang.Finish();
  EXPECT_EQ(end.status, 1) << end.out << end.err;
  EXPECT_NE(end.err.find("pgm: failed slots: absent, bad, pulled\n"), std::string::npos) << end.err;
  test::ExpectHolds(bench.Target("ok1"), bench.Image("fw.bin"));
  test::ExpectHolds(bench.Target("ok2"), bench.Image("fw.bin"));
  EXPECT_NE(end.out.find("[absent] No programmer box in this slot\n"), std::string::npos);

  // Every attempt is recorded: two passes, three failed attempts of the box without target, and
  // the pulled one; the numbers of the failed ones are voided, and none is used twice.
  std::map<std::string, std::vector<std::string>> bySlot;
  std::set<std::string> passedSerials;
  for (const std::string& record : Records(bench)) {
    bySlot[Field(record, "slot")].push_back(Field(record, "passed"));
    if (Field(record, "passed") == "true") {
      EXPECT_TRUE(passedSerials.insert(Field(record, "serial")).second) << record;
    }
  }
  EXPECT_EQ(bySlot["\"ok1\""], (std::vector<std::string>{"true"}));
  EXPECT_EQ(bySlot["\"ok2\""], (std::vector<std::string>{"true"}));
  EXPECT_EQ(bySlot["\"bad\""], (std::vector<std::string>{"false", "false", "false"}));
  EXPECT_EQ(bySlot["\"pulled\""], (std::vector<std::string>{"false"}));
  const PgmOutcome status = bench.PgmWithoutBoxes({"serials", "status"});
  EXPECT_NE(status.out.find("committed: 2\n"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("voided: 2\n"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("reserved: 0\n"), std::string::npos) << status.out;
}

// The number of lines `text` holds in `out`.
std::size_t Occurrences(const std::string& out, std::string_view text) {
  std::size_t count = 0;
  for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) {
    ++count;
  }
  return count;
}

TEST(PgmGang, WatchProgramsEachBoxPluggedIntoAFreeSlotUntilStopped) {
  BoxBench bench;
  ASSERT_TRUE(bench.StartBox("w1", 0));
  const std::string image = bench.WriteImage("fw.bin", 0x77, 256);

  test::PgmProcess gang =
      bench.Start({"gang", "program", image, "--all", "--watch", "--records", "none"});
  ASSERT_TRUE(gang.WaitForOutput("[w1] All is OK!", 10000)) << gang.outcome().out;
  ASSERT_TRUE(bench.StartBox("w2", 0));
  ASSERT_TRUE(gang.WaitForOutput("[w2] All is OK!", 10000)) << gang.outcome().out;
  // Replugged into its slot, the first box is programmed again under the same slot name.
  bench.PullBox("w1");
  ASSERT_TRUE(bench.StartBox("w1", 0));
  ASSERT_TRUE(test::WaitFor(
      [&] {
        static_cast<void>(gang.WaitForOutput("not printed", 50));  // reads for 50 ms
        return Occurrences(gang.outcome().out, "[w1] All is OK!") == 2;
      },
      10000))
      << gang.outcome().out;
  gang.Signal(SIGINT);
  const PgmOutcome end = gang.Finish();
  EXPECT_EQ(end.status, 0) << end.out << end.err;
  const std::regex row(R"(\n(w[12]) +- +\S+ +Programmed +[0-9.]+)");
  std::multiset<std::string> ended;
  for (auto it = std::sregex_iterator(end.out.begin(), end.out.end(), row);
       it != std::sregex_iterator(); ++it) {
    ended.insert((*it)[1]);
  }
  EXPECT_EQ(ended, (std::multiset<std::string>{"w1", "w1", "w2"})) << end.out;
}

// A box unplugged and plugged again so fast that the watch sees its node, name and inode
// unchanged (here: its socket moved out of the folder and back) is a new plugging all the same,
// told by the removal the system reported.
TEST(PgmGang, AReplugOntoTheSameNodeIsProgrammedAgain) {
  BoxBench bench;
  ASSERT_TRUE(bench.StartBox("w1", 0));
  const std::string image = bench.WriteImage("fw.bin", 0x77, 256);
  test::PgmProcess gang =
      bench.Start({"gang", "program", image, "--all", "--watch", "--records", "none"});
  ASSERT_TRUE(gang.WaitForOutput("[w1] All is OK!", 10000)) << gang.outcome().out;
  const std::filesystem::path socket = bench.Socket("w1");
  const std::filesystem::path away = socket.string() + ".away";
  std::filesystem::rename(socket, away);
  std::filesystem::rename(away, socket);
  EXPECT_TRUE(test::WaitFor(
      [&] {
        static_cast<void>(gang.WaitForOutput("not printed", 50));  // reads for 50 ms
        return Occurrences(gang.outcome().out, "[w1] All is OK!") == 2;
      },
      10000))
      << gang.outcome().out;
  gang.Signal(SIGINT);
  EXPECT_EQ(gang.Finish().status, 0);
}

// A figure of a process's status as the system counts it: "VmSize:" (its address space, in kB),
// "Threads:".
long StatusFigure(pid_t pid, std::string_view key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) {
      return std::stol(line.substr(key.size()));
    }
  }
  return -1;
}

// A watch that goes on for a shift holds the threads of the runs under way only: each box
// replugged into the same slot (its socket's file made anew, perhaps on the old one's inode) is
// programmed, and the thread of a run that ended is joined, its stack given back (one stays
// cached for the next run), rather than kept until the watch ends.
TEST(PgmGang, AWatchKeepsNoThreadOfARunThatEnded) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime keeps memory of its own for every thread";
#endif
  BoxBench bench;
  const std::string image = bench.WriteImage("fw.bin", 0x77, 256);
  test::PgmProcess gang =
      bench.Start({"gang", "program", image, "--all", "--watch", "--records", "none"});
  // The address space once it no longer changes: after the first run, whose thread brought the
  // stack and the allocator's arena that the later ones reuse.
  const auto steadyAddressSpace = [&] {
    long last = -1;
    int steady = 0;
    EXPECT_TRUE(test::WaitFor(
        [&] {
          static_cast<void>(gang.WaitForOutput("not printed", 50));  // reads for 50 ms
          const long now = StatusFigure(gang.pid(), "VmSize:");
          steady = now == last ? steady + 1 : 0;
          last = now;
          return steady >= 10;
        },
        10000));
    return last;
  };
  long afterFirst = -1;
  long threadsAfterFirst = -1;
  constexpr std::size_t kUnits = 20;
  for (std::size_t unit = 1; unit <= kUnits; ++unit) {
    SCOPED_TRACE(unit);
    ASSERT_TRUE(bench.StartBox("w1", 0));
    ASSERT_TRUE(test::WaitFor(
        [&] {
          static_cast<void>(gang.WaitForOutput("not printed", 50));
          return Occurrences(gang.outcome().out, "[w1] All is OK!") == unit;
        },
        10000))
        << gang.outcome().out;
    bench.PullBox("w1");
    if (unit == 1) {
      afterFirst = steadyAddressSpace();
      threadsAfterFirst = StatusFigure(gang.pid(), "Threads:");
    }
  }
  const long afterLast = steadyAddressSpace();
  EXPECT_EQ(StatusFigure(gang.pid(), "Threads:"), threadsAfterFirst);
  // A thread kept would keep its 8 MB stack: nineteen of them would show. The allocator may
  // reserve one more arena (64 MB) for a thread that meets another in it, once.
  constexpr long kOneStackKb = 8 * 1024 + 64;
  constexpr long kOneArenaKb = 64 * 1024;
  EXPECT_LE(afterLast, afterFirst + kOneStackKb + kOneArenaKb)
      << afterLast << " kB after " << kUnits << " units, " << afterFirst << " kB after the first";
  gang.Signal(SIGINT);
  EXPECT_EQ(gang.Finish().status, 0);
}

TEST(PgmGang, JsonEventsCarryTheirSlot) {
  BoxBench bench;
  ASSERT_TRUE(bench.StartBox("j1", 0));
  ASSERT_TRUE(bench.StartBox("j2", 0));
  const std::string image = bench.WriteImage("fw.bin", 0x11, 256);
  const PgmOutcome run =
      bench.Pgm({"--json", "gang", "program", image, "--devices", "j1,j2", "--records", "none"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::istringstream lines(run.out);
  std::map<std::string, int> perSlot;
  for (std::string line; std::getline(lines, line);) {
    if (Field(line, "type") == "\"outcome\"") {
      continue;
    }
    const std::string slot = Field(line, "slot");
    EXPECT_TRUE(slot == "\"j1\"" || slot == "\"j2\"") << line;
    ++perSlot[slot];
  }
  EXPECT_GT(perSlot["\"j1\""], 5);
  EXPECT_GT(perSlot["\"j2\""], 5);
  EXPECT_NE(run.out.find(R"("type":"slot_result","slot":"j2","label":"","passed":true)"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace pgm
