// pgm's production records as a user meets them: every attempt recorded, serial numbers that
// never repeat, the chain that shows an edit, and runs refused when they could not be recorded.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "sim/box_dump.h"
#include "sim/target_mcu.h"
#include "station/pending_journal.h"
#include "station/record_store.h"
#include "station/sqlite_connection.h"
#include "support/box_host.h"
#include "support/pgm_process.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"
#include "tests/support/files.h"

namespace pgm {
namespace {

using test::PgmOutcome;

// A station: pgm's working folder (its records/station.db), boxes in folders of their own, and
// an image.
class PgmRecords : public ::testing::Test {
 protected:
  // Writes a 4096-byte image whose byte i is i * 7 + 1 cut to eight bits: 1, 8, 15 and so on, and
  // 4 at i = 37, where the sum is 260. As 7 is odd, 256 different values pass before the pattern
  // repeats.
  void SetUp() override {
    std::string bytes;
    for (int i = 0; i < 4096; ++i) {
      bytes.push_back(static_cast<char>(i * 7 + 1));
    }
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test hands it to pgm.
    std::ofstream(File("fw.bin"), std::ios::binary) << bytes;
  }

  std::string File(const std::string& name) const { return files_.path() + "/" + name; }
  // The same file that pgm, run in work_ without --records, calls records/station.db in its
  // messages.
  std::string Store() const { return work_.path() + "/records/station.db"; }

  // pgm in the station's folder, against the boxes of `devices` (none: a command without a box).
  PgmOutcome Pgm(std::vector<std::string> arguments, const std::string& devices = {}) const {
    if (!devices.empty()) {
      // The option goes ahead of the command word, where pgm takes its general options. The vector
      // was passed by value, so the caller's copy stays as it was.
      arguments.insert(arguments.begin(), {"--sim-dir", devices});
    }
    return test::RunPgm(arguments, work_.path());
  }

  // The serial numbers of the records, oldest first, as the JSON export gives them.
  std::vector<std::string> RecordedSerials() const {
    // EXPECT and not ASSERT: a fatal assertion needs a function that returns void. After a failed
    // export the function still returns whatever numbers were printed.
    const PgmOutcome exported = Pgm({"records", "export", "--jsonl"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    std::vector<std::string> serials;
    // Matching null as well keeps a place in the list for an attempt that has no serial number.
    // The iterators refer to both this expression and exported.out, so both must outlive the loop.
    const std::regex field("\"serial\":([0-9]+|null)");
    for (auto it = std::sregex_iterator(exported.out.begin(), exported.out.end(), field);
         it != std::sregex_iterator(); ++it) {
      serials.push_back((*it)[1]);
    }
    return serials;
  }

  // Reads back what a box dumped about its target. A dump that is missing or does not parse gives
  // nullopt, which the callers assert on before they look inside.
  std::optional<sim::TargetMcu> Target(const std::string& dump) const {
    sim::TargetMcu target;
    if (!std::filesystem::exists(dump) || !sim::ParseTargetDump(test::ReadText(dump), target)) {
      return std::nullopt;
    }
    return target;
  }

  // pgm runs in work_, while images, dumps and serial lists go to files_, so a test's own inputs
  // do not mix with what pgm creates.
  test::TempFolder work_;
  test::TempFolder files_;
};

// Ten runs against one box must give ten different numbers, both in the units and in the records.
// The test then compares a handed-out number with a fixed one, and ends by changing one row behind
// pgm's back to see that verify names it.
TEST_F(PgmRecords, TenRunsInARowGiveTenUnitsTenNumbersAndAnEditIsNamed) {
  test::TempFolder devices;
  test::BoxsimProcess box(devices.path(), {"--dump", File("target.dump")});
  ASSERT_TRUE(box.up());
  std::set<std::uint32_t> programmed;
  std::uint32_t last = 0;
  for (int unit = 0; unit < 10; ++unit) {
    const PgmOutcome run = Pgm({"program", File("fw.bin"), "--serial", "auto"}, devices.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Each run dumps to the same path, so the unit's number has to be read here, before the next
    // run replaces it.
    const auto target = Target(File("target.dump"));
    ASSERT_TRUE(target);
    // Word 1 of the user information block holds the serial number that was programmed; the
    // records are compared with it below.
    last = target->userInfoBlock[1];
    programmed.insert(last);
  }
  EXPECT_EQ(programmed.size(), 10U) << "two units got the same serial number";
  const std::vector<std::string> recorded = RecordedSerials();
  ASSERT_EQ(recorded.size(), 10U);
  EXPECT_EQ(std::set<std::string>(recorded.begin(), recorded.end()).size(), 10U);
  // The export is oldest first, so its last number belongs to the tenth run. JSON gives it in
  // decimal, as std::to_string does.
  EXPECT_EQ(recorded.back(), std::to_string(last)) << "the record names the unit's number";

  const PgmOutcome status = Pgm({"serials", "status"});
  EXPECT_EQ(status.status, 0) << status.err;
  // The newline is part of the search, so that a count such as 100 would not pass for 10.
  EXPECT_NE(status.out.find("committed: 10\n"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("reserved: 0\n"), std::string::npos) << status.out;

  const PgmOutcome shown = Pgm({"records", "show", "--last", "3"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  // Four line ends: the header and the three rows asked for.
  EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 4) << shown.out;
  EXPECT_NE(shown.out.find("multi-wire run"), std::string::npos) << shown.out;
  // Numbers handed out by auto must not carry the mark that the fixed number gets below.
  EXPECT_EQ(shown.out.find("repeated"), std::string::npos) << shown.out;

  // A number given on the command line is written again into every unit: not handed out.
  ASSERT_EQ(Pgm({"program", File("fw.bin"), "--serial", "CAFE0002"}, devices.path()).status, 0);
  // The run just made is the newest attempt, so --last 1 shows it alone.
  const PgmOutcome fixed = Pgm({"records", "show", "--last", "1"});
  EXPECT_NE(fixed.out.find(" CAFE0002 repeated "), std::string::npos) << fixed.out;

  // The chain must be whole at this point, or the failure below could not be put down to the edit.
  const PgmOutcome whole = Pgm({"records", "verify"});
  EXPECT_EQ(whole.status, 0) << whole.out << whole.err;
  std::string error;
  // A plain connection goes around the record store, so the row can change without its hash being
  // computed anew.
  auto raw = station::SqliteConnection::Open(Store(), error);
  ASSERT_TRUE(raw) << error;
  ASSERT_TRUE(raw->Run("UPDATE attempts SET duration_ms = duration_ms + 1 WHERE seq = 4").ok());
  // Closes the connection before pgm opens the same database.
  raw.reset();
  const PgmOutcome broken = Pgm({"records", "verify"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.out.find("row 4: its content does not match its hash"), std::string::npos)
      << broken.out;
}

// Three runs under two station names share one store. The filter must pick out the right rows in
// both the JSON events and the text table, and a station without attempts must give an empty
// result with status 0, not an error.
TEST_F(PgmRecords, ShowWithAStationShowsThatStationsAttemptsAlone) {
  test::TempFolder devices;
  test::BoxsimProcess box(devices.path(), {});
  ASSERT_TRUE(box.up());
  for (const char* station : {"line-a", "line-b", "line-a"}) {
    const PgmOutcome run =
        Pgm({"program", File("fw.bin"), "--serial", "auto", "--station", station}, devices.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }
  struct Case {
    std::vector<std::string> options;
    // A multiset, because line-a has two attempts and a set would count them once; the order of
    // the rows is not judged here.
    std::multiset<std::string> stations;
  };
  const Case cases[] = {
      {{}, {"line-a", "line-a", "line-b"}},
      {{"--station", "line-a"}, {"line-a", "line-a"}},
      {{"--station", "line-b"}, {"line-b"}},
      {{"--station", "line-c"}, {}},
  };
  for (const Case& c : cases) {
    // When there are options, the second one is the station's name, which labels the case in a
    // failure message.
    SCOPED_TRACE(c.options.empty() ? "every station" : c.options[1]);
    std::vector<std::string> arguments = {"--json", "records", "show"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const PgmOutcome shown = Pgm(arguments);
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::multiset<std::string> stations;
    const std::regex field("\"station\":\"([a-z-]+)\"");
    for (auto it = std::sregex_iterator(shown.out.begin(), shown.out.end(), field);
         it != std::sregex_iterator(); ++it) {
      stations.insert((*it)[1]);
    }
    EXPECT_EQ(stations, c.stations) << shown.out;
    // The text table too: its header and a row per attempt.
    std::vector<std::string> text(arguments.begin() + 1, arguments.end());
    // The same command without its leading --json, so the table is checked with the same filter as
    // the events.
    const PgmOutcome table = Pgm(text);
    // For line-a that is 2 + 1 = 3 lines; for line-c it is 1, as the header is printed even with
    // no rows. The cast matches the signed type std::count returns.
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'),
              static_cast<std::ptrdiff_t>(c.stations.size()) + 1)
        << table.out;
  }
}

// A run that fails takes a number from the source and voids it. With the counter starting at 100,
// the failed run uses up 100 and the next run, given the same source, must program 101.
TEST_F(PgmRecords, FailedAttemptsAreRecordedAndTheirNumberIsNeverHandedOutAgain) {
  test::TempFolder devices;
  {
    // The box lives only in this block, so it is gone before another one is started on the same
    // device folder.
    test::BoxsimProcess box(devices.path(), {"--no-target"});
    ASSERT_TRUE(box.up());
    const PgmOutcome run =
        Pgm({"program", File("fw.bin"), "--serial-source", "counter:100"}, devices.path());
    EXPECT_EQ(run.status, 1) << run.out << run.err;
  }
  std::vector<std::string> recorded = RecordedSerials();
  // One failed run leaves three records, one for each attempt. Their serials are null although the
  // run had reserved a number.
  EXPECT_EQ(recorded, (std::vector<std::string>{"null", "null", "null"}))
      << "three attempts, none of which reached the serial number";
  const PgmOutcome status = Pgm({"serials", "status"});
  // One number is voided, not three: the attempts of a run share the number it reserved.
  EXPECT_NE(status.out.find("voided: 1\n"), std::string::npos) << status.out;

  test::BoxsimProcess box(devices.path(), {"--dump", File("target.dump")});
  ASSERT_TRUE(box.up());
  const PgmOutcome run =
      Pgm({"program", File("fw.bin"), "--serial-source", "counter:100"}, devices.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const auto target = Target(File("target.dump"));
  ASSERT_TRUE(target);
  EXPECT_EQ(target->userInfoBlock[1], 101U) << "100 was voided";
  recorded = RecordedSerials();
  EXPECT_EQ(recorded.back(), "101");
}

// Two ways a run can be refused before the box hears of it: a store that cannot be created, and a
// serial list with no number left. The target's dump serves as the witness that nothing was sent.
TEST_F(PgmRecords, ARunThatCouldNotBeRecordedSendsNothing) {
  test::TempFolder devices;
  test::BoxsimProcess box(devices.path(), {"--dump", File("target.dump")});
  ASSERT_TRUE(box.up());
  std::ofstream(File("one.txt")) << "0x00C0FFEE\n";
  // An ordinary file where the store's path needs a folder, so station.db cannot be created below
  // it, whatever rights the user has.
  std::ofstream(File("not-a-folder")) << "";

  const PgmOutcome unwritable =
      Pgm({"program", File("fw.bin"), "--records", File("not-a-folder") + "/station.db"},
          devices.path());
  EXPECT_EQ(unwritable.status, 3);
  EXPECT_NE(unwritable.err.find("pgm: records " + File("not-a-folder") + "/station.db: "),
            std::string::npos)
      << unwritable.err;
  // No run came before this one, so a dump could only be there if the box had been given work.
  EXPECT_FALSE(std::filesystem::exists(File("target.dump"))) << "the box was sent a run";

  // Uses up the only number in the list, which sets up the refusal of the second run.
  const PgmOutcome first = Pgm(
      {"program", File("fw.bin"), "--serial-source", "list:" + File("one.txt")}, devices.path());
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  // The dump now exists, so from here on its content, not its absence, tells whether the box was
  // used again.
  const std::string dumped = test::ReadText(File("target.dump"));
  const PgmOutcome second = Pgm(
      {"program", File("fw.bin"), "--serial-source", "list:" + File("one.txt")}, devices.path());
  EXPECT_EQ(second.status, 3);
  // This refusal is reported on standard output as part of the run, while the store that could not
  // be opened was named on standard error.
  EXPECT_NE(second.out.find("Records: no serial number for this unit: the serial source list:"),
            std::string::npos)
      << second.out;
  EXPECT_EQ(second.out.find("Start to program"), std::string::npos) << second.out;
  EXPECT_EQ(test::ReadText(File("target.dump")), dumped) << "the box was sent a run";
}

// A store edited by hand: every command names what it found, none aborts, and a run is refused
// before the box is sent anything.
TEST_F(PgmRecords, ADamagedStoreIsNamedAndRefusesARunBeforeItStarts) {
  test::TempFolder devices;
  test::BoxsimProcess box(devices.path(), {"--dump", File("target.dump")});
  ASSERT_TRUE(box.up());
  ASSERT_EQ(Pgm({"program", File("fw.bin"), "--serial", "auto"}, devices.path()).status, 0);
  const std::string dumped = test::ReadText(File("target.dump"));
  // Changes the store directly and closes the connection on return, so pgm finds it free. The
  // assertions work here because the lambda returns nothing; a failed one leaves the lambda, not
  // the test.
  const auto edit = [this](const std::string& sql) {
    std::string error;
    auto raw = station::SqliteConnection::Open(Store(), error);
    ASSERT_TRUE(raw) << error;
    ASSERT_TRUE(raw->Run(sql).ok()) << sql;
  };

  // SQLite can hold text in a column meant for numbers, so the bad value is stored and only shows
  // when pgm reads the row.
  edit("UPDATE attempts SET passed = 'yes' WHERE seq = 1");
  const PgmOutcome verify = Pgm({"records", "verify"});
  // Damage is a finding for verify: status 1, named on standard output. For the export below it is
  // an error that stops the work: status 3, named on standard error.
  EXPECT_EQ(verify.status, 1) << verify.err;
  EXPECT_NE(verify.out.find("row 1: its passed holds 'yes'"), std::string::npos) << verify.out;
  const PgmOutcome exported = Pgm({"records", "export", "--csv"});
  EXPECT_EQ(exported.status, 3);
  EXPECT_NE(exported.err.find("row 1: its passed holds 'yes'"), std::string::npos) << exported.err;

  // Puts back the value a passed run has, so that the chain head broken next is what stops the
  // run.
  edit("UPDATE attempts SET passed = 1 WHERE seq = 1");
  edit("UPDATE chain_heads SET seq = 'x'");
  const PgmOutcome run = Pgm({"program", File("fw.bin"), "--serial", "auto"}, devices.path());
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_NE(run.out.find("Records: nothing was sent"), std::string::npos) << run.out;
  EXPECT_EQ(test::ReadText(File("target.dump")), dumped) << "the box was sent a run";
  const PgmOutcome status = Pgm({"serials", "status"});
  // The refused run must not leave a number reserved behind it.
  EXPECT_NE(status.out.find("reserved: 0\n"), std::string::npos) << status.out;
}

// A record that waits in the local journal is named even while its store cannot be read.
TEST_F(PgmRecords, WhatWaitsLocallyIsNamedWhenTheStoreCannotBeRead) {
  // No pgm run has come before this, so the records folder does not exist yet.
  std::filesystem::create_directories(work_.path() + "/records");
  std::ofstream(Store()) << "not a database";
  std::string error;
  // The journal has to sit at the store's path plus .pending, which is where the status command
  // looks for it.
  auto journal = station::PendingJournal::Open(Store() + ".pending", error);
  ASSERT_TRUE(journal) << error;
  station::AttemptRecord record;
  record.station = "bench-1";
  ASSERT_TRUE(journal->Keep({0, record, 0x1234, {}}, error)) << error;
  // Closes the journal before pgm opens it.
  journal.reset();

  const PgmOutcome status = Pgm({"serials", "status"});
  EXPECT_EQ(status.status, 3);
  // Status 3 reports the unreadable store, yet the waiting record is still counted. The space
  // after the 1 keeps a count such as 12 from matching.
  EXPECT_NE(status.out.find("waiting in the local journal records/station.db.pending: 1 "),
            std::string::npos)
      << status.out << status.err;
}

// An auditor who may read the store but not write its folder (nor make anything beside it)
// reads it whole, with a writer at work or not; a folder that may not be read is named with the
// system's reason, and no command aborts. pgm runs as an unprivileged user: nobody, when the test
// runs as root, else the test's own user on folders it took its rights from.
TEST_F(PgmRecords, AReaderWhoMayNotWriteTheFolderReadsTheStoreOrIsToldWhyNot) {
  test::TempFolder devices;
  test::BoxsimProcess box(devices.path());
  ASSERT_TRUE(box.up());
  // Two numbered runs make the two rows and the two committed numbers that the cases below count
  // on.
  for (int unit = 0; unit < 2; ++unit) {
    ASSERT_EQ(Pgm({"program", File("fw.bin"), "--serial", "auto"}, devices.path()).status, 0);
  }
  // The packaged service's folder as another user meets it; to its owner, a mode that refuses
  // the owner alike.
  const std::filesystem::perms unreadable =
      ::geteuid() == 0 ? std::filesystem::perms(0750) : std::filesystem::perms(0070);
  struct Case {
    const char* name;
    bool writerAtWork;  // a writer holds the store open: its last record is in the log alone
    std::filesystem::perms folder;
    int rows;  // the records shown; 0: refused
  };
  const Case cases[] = {
      {"a read-only folder", false, std::filesystem::perms(0555), 2},
      {"a read-only folder while a writer is at work", true, std::filesystem::perms(0555), 3},
      {"a folder this user may not read", false, unreadable, 0},
  };
  const std::string records = work_.path() + "/records";
  // Lets another user pass through the working folder, so that the mode of the records folder
  // alone decides what can be read.
  std::filesystem::permissions(work_.path(), std::filesystem::perms(0755));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the writer, so it outlives the store that was opened with it.
    const SystemClock clock;
    // Stays open until the end of the loop's turn, so the commands and both folder listings happen
    // while the writer holds the store.
    std::unique_ptr<station::RecordStore> writer;
    if (c.writerAtWork) {
      station::RecordStore::Opened opened =
          station::RecordStore::Open(Store(), station::ThisStation("bench-2"), clock);
      ASSERT_TRUE(opened.store) << opened.error;
      writer = std::move(opened.store);
      // This record has no serial number: it adds a third row but leaves the count of committed
      // numbers at 2.
      station::AttemptRecord record;
      record.station = "bench-2";
      record.started = station::UtcNow();
      record.ended = record.started;
      record.operation = "multi-wire run";
      record.passed = true;
      ASSERT_EQ(writer->Record(record), station::StoreResult::Ok) << writer->lastError();
      // SQLite keeps new commits in the -wal file until a checkpoint, so a reader has to take the
      // log into account to see this row.
      ASSERT_TRUE(std::filesystem::exists(Store() + "-wal"));
    }
    // Listed before the mode changes, since the last case may shut out the test's own user too.
    // With a writer at work the list includes the log.
    std::set<std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(records)) {
      before.insert(entry.path().filename().string());
    }
    std::filesystem::permissions(records, c.folder);
    for (const std::vector<std::string>& command : {std::vector<std::string>{"records", "show"},
                                                    {"records", "verify"},
                                                    {"serials", "status"}}) {
      SCOPED_TRACE(command[0] + " " + command[1]);
      // The result comes back as a single string, so the three parts are packed into it: the
      // status, a line end, standard output, a form feed, standard error.
      const std::optional<std::string> text = test::RunUnprivileged([this, &command] {
        const PgmOutcome run = Pgm(command);
        return std::to_string(run.status) + "\n" + run.out + "\f" + run.err;
      });
      ASSERT_TRUE(text.has_value());
      const int status = std::stoi(text->substr(0, text->find('\n')));
      // Only the first line end divides, as the output has its own. In "3\n\fpgm: ..." the line
      // end is at 1 and the form feed at 2, so the length is 2 - 1 - 1 = 0 and the output is
      // empty.
      const std::string out =
          text->substr(text->find('\n') + 1, text->find('\f') - text->find('\n') - 1);
      const std::string err = text->substr(text->find('\f') + 1);
      if (c.rows == 0) {
        EXPECT_EQ(status, 3) << out << err;
        EXPECT_EQ(err, "pgm: records records/station.db: permission denied\n");
        continue;
      }
      EXPECT_EQ(status, 0) << out << err;
      EXPECT_EQ(err, "");
      if (command[1] == "show") {
        // The header adds one line: three rows while the writer is at work make four.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.rows + 1) << out;
      } else if (command[1] == "verify") {
        EXPECT_EQ(out, "records: every chain is whole\n");
      } else {
        EXPECT_NE(out.find("committed: 2\n"), std::string::npos) << out;
      }
    }
    // Gives the rights back before the folder is listed again and before the next case writes to
    // it.
    std::filesystem::permissions(records, std::filesystem::perms(0755));
    std::set<std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(records)) {
      after.insert(entry.path().filename().string());
    }
    EXPECT_EQ(after, before) << "a reader made or removed a file beside the store";
  }
}

// Two pgm processes share one store, each with its own box. Both are started before either is
// waited for, so their reservations and records may interleave; the numbers must still differ and
// the chain must stay whole.
TEST_F(PgmRecords, TwoBoxesAtOnceGetTwoNumbers) {
  test::TempFolder devicesA;
  test::TempFolder devicesB;
  test::BoxsimProcess boxA(devicesA.path(), {"--dump", File("a.dump"), "--latency-ms", "1"});
  test::BoxsimProcess boxB(devicesB.path(), {"--dump", File("b.dump"), "--latency-ms", "1"});
  ASSERT_TRUE(boxA.up());
  ASSERT_TRUE(boxB.up());
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    test::PgmProcess a(
        {"--sim-dir", devicesA.path(), "program", File("fw.bin"), "--serial", "auto"},
        work_.path());
    test::PgmProcess b(
        {"--sim-dir", devicesB.path(), "program", File("fw.bin"), "--serial", "auto"},
        work_.path());
    // Finish waits for the process to end; only after that are its outcome and the box's dump
    // read.
    ASSERT_EQ(a.Finish().status, 0) << a.outcome().out << a.outcome().err;
    ASSERT_EQ(b.Finish().status, 0) << b.outcome().out << b.outcome().err;
    const auto targetA = Target(File("a.dump"));
    const auto targetB = Target(File("b.dump"));
    ASSERT_TRUE(targetA && targetB);
    EXPECT_NE(targetA->userInfoBlock[1], targetB->userInfoBlock[1]);
  }
  // Checked once after ten runs, as two writers adding to the same chain could otherwise break a
  // link without either run failing.
  const PgmOutcome whole = Pgm({"records", "verify"});
  EXPECT_EQ(whole.status, 0) << whole.out << whole.err;
}

// Under --json every line on standard output is an event (the event log's check holds each to
// the schema), whatever the command found, and the last is its outcome.
TEST_F(PgmRecords, JsonCommandsOfTheStorePrintEventsOnly) {
  test::TempFolder devices;
  test::BoxsimProcess box(devices.path(), {});
  ASSERT_TRUE(box.up());
  ASSERT_EQ(Pgm({"program", File("fw.bin"), "--serial", "auto"}, devices.path()).status, 0);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    // Some of these texts are cut short after the fields that matter, since they are searched for
    // and not compared whole.
    std::string event;  // one of the events printed
  };
  const Case cases[] = {
      {{"records", "show"}, 0, R"("type":"record","station":)"},
      {{"records", "export", "--jsonl"}, 0, R"("type":"record","station":)"},
      {{"records", "export", "--csv"}, 0, R"("type":"record","station":)"},
      {{"records", "verify"}, 0, R"("type":"chain","whole":true})"},
      {{"serials", "status"}, 0, R"("type":"serials","reserved":0,"committed":1,"voided":0})"},
      {{"records", "shwo"}, 2, R"("type":"outcome","command":"records","passed":false,)"},
      {{"records", "show", "--last", "x"}, 2, R"("type":"outcome","command":"records",)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "--json");
    // With --json put in front, index 2 is the subcommand, such as show.
    SCOPED_TRACE(arguments[2]);
    const PgmOutcome run = Pgm(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::string last;
    while (std::getline(lines, line)) {
      EXPECT_TRUE(line.starts_with(R"({"schema":1,"type":")")) << line;
      last = line;
    }
    EXPECT_NE(run.out.find(c.event), std::string::npos) << run.out;
    // Holds for the mistyped commands too: a usage error ends with an outcome event and status 2.
    EXPECT_TRUE(last.starts_with(R"({"schema":1,"type":"outcome",)")) << last;
    // The closing brace makes exit_status the last field and keeps a 2 from matching the start of
    // a longer number.
    EXPECT_NE(last.find(R"("exit_status":)" + std::to_string(c.status) + "}"), std::string::npos)
        << last;
  }
}

// Follows one passing and one failing run through the event stream. Passing takes one attempt and
// reports the serial; failing ends with the third attempt and a null serial. In both, the final
// line must equal the outcome event exactly.
TEST_F(PgmRecords, JsonGivesOneEventALineEndingWithTheOutcome) {
  test::TempFolder devices;
  struct Case {
    std::string name;
    std::vector<std::string> boxOptions;
    int status;
    std::string attemptEnd;
  };
  const Case cases[] = {
      {"passed",
       {},
       0,
       R"("type":"attempt_ended","attempt":1,"passed":true,)"
       R"("result":"Programmed","system_code":0,"serial":5,)"},
      {"failed",
       {"--no-target"},
       1,
       R"("type":"attempt_ended","attempt":3,"passed":false,)"
       R"("result":"TargetNotConnected","system_code":5,)"
       R"("serial":null,)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew in each turn and gone at its end, so the next case can start a box with other
    // options on the same folder.
    test::BoxsimProcess box(devices.path(), c.boxOptions);
    ASSERT_TRUE(box.up());
    // Each case has a store of its own, so counter:5 starts afresh and does not depend on the
    // numbers the other case used.
    const PgmOutcome run = Pgm({"--json", "program", File("fw.bin"), "--serial-source", "counter:5",
                                "--records", File(c.name + ".db")},
                               devices.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::string last;
    while (std::getline(lines, line)) {
      EXPECT_TRUE(line.starts_with(R"({"schema":1,"type":")")) << line;
      last = line;
    }
    EXPECT_NE(run.out.find(c.attemptEnd), std::string::npos) << run.out;
    // For the failed case this is
    // {"schema":1,"type":"outcome","command":"program","passed":false,"exit_status":1}, with
    // nothing before or after it on the line.
    EXPECT_EQ(last, R"({"schema":1,"type":"outcome","command":"program","passed":)" +
                        std::string(c.status == 0 ? "true" : "false") + R"(,"exit_status":)" +
                        std::to_string(c.status) + "}");
  }
}

}  // namespace
}  // namespace pgm
