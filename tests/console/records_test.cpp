// The console's production records: every attempt of its runs recorded, its serial numbers taken
// from the store, its counts in the status bar, and a run refused when the store cannot be used.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <vector>

#include "common/hex_format.h"
#include "station/record_store.h"
#include "station/serial_source.h"
#include "support/postgres_server.h"
#include "tests/console/linked_console.h"

namespace pgm::console::testing {
namespace {

// A console whose records are kept in `records` below its folder.
class ConsoleRecordsTest : public LinkedConsoleTest {
 protected:
  explicit ConsoleRecordsTest(std::string records = "records/station.db",
                              std::optional<station::SerialSourceSpec> serials = std::nullopt)
      : LinkedConsoleTest(DefaultLinkKeys(), std::move(records), std::move(serials)) {}

  void PrepareMultiWire(sim::BoxFirmware::Config config = {},
                        std::vector<sim::FaultRule> faults = {}) {
    PlugBox(std::move(config), std::move(faults));
    Connect();
    LoadImageWords(300);
    ChooseMultiWire();
    model.SetChecked(CheckBoxId::ChkBoxVadSeries, true);
    model.SetChecked(CheckBoxId::ChkBoxAutoMakeID, true);
  }

  // The store as another program reads it.
  std::vector<station::StoredAttempt> Records(std::string where = {}) {
    if (where.empty()) {
      where = File("records/station.db").string();
    }
    station::RecordStore::Opened opened =
        station::RecordStore::Open(where, station::ThisStation("reader"), clock);
    EXPECT_TRUE(opened.store) << opened.error;
    std::vector<station::StoredAttempt> rows;
    if (opened.store) {
      EXPECT_EQ(opened.store->Attempts({}, rows), station::StoreResult::Ok);
    }
    return rows;
  }
};

TEST_F(ConsoleRecordsTest, EveryAttemptIsRecordedWithANumberFromTheStoreAndCounted) {
  PrepareMultiWire();
  EXPECT_EQ(model.controls().statusBar1Counts, "Passed 0 · Failed 0");
  // The clock stands still: the generator alone would give both units the same second's number.
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
  const std::uint32_t first = firmware->Target().userInfoBlock[1];
  EXPECT_EQ(Text(EditId::EditRFID), Hex8(first));
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
  const std::uint32_t second = firmware->Target().userInfoBlock[1];
  EXPECT_NE(first, second);
  EXPECT_EQ(model.controls().statusBar1Counts, "Passed 2 · Failed 0");

  const auto rows = Records();
  ASSERT_EQ(rows.size(), 2U);
  const station::AttemptRecord& r = rows[1].record;
  EXPECT_TRUE(r.passed);
  EXPECT_EQ(r.serial, second);
  EXPECT_EQ(r.operation, "multi-wire run");
  EXPECT_EQ(r.model, "Q5F11");
  EXPECT_EQ(r.programmerId, 1);
  EXPECT_EQ(r.firmwareVersion, 0x00030016);
  EXPECT_EQ(r.fileName, File("image.bin").string());
  EXPECT_EQ(r.imageSha256.size(), 64U);
  EXPECT_NE(r.lines.find("All is OK!\r\n"), std::string::npos) << r.lines;
}

TEST_F(ConsoleRecordsTest, FailedAttemptsAreRecordedAndCountedToo) {
  PrepareMultiWire({.targetAttached = false});
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::TargetNotConnected);
  EXPECT_EQ(model.controls().statusBar1Counts, "Passed 0 · Failed 1") << "one unit";
  const auto rows = Records();
  ASSERT_EQ(rows.size(), 3U);
  for (const station::StoredAttempt& row : rows) {
    EXPECT_FALSE(row.record.passed);
    EXPECT_EQ(row.record.result, "TargetNotConnected");
    EXPECT_EQ(row.record.serial, std::nullopt) << "no attempt reached the serial number";
  }
}

// The status bar counts units: a unit that passes at its second attempt is one unit passed,
// while the records keep both attempts.
TEST_F(ConsoleRecordsTest, AUnitThatPassesAtItsSecondAttemptCountsOnce) {
  PrepareMultiWire({}, {*sim::ParseFaultRule("status@82#1=1")});
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
  const auto rows = Records();
  ASSERT_EQ(rows.size(), 2U) << "the failed attempt is kept";
  EXPECT_FALSE(rows[0].record.passed);
  EXPECT_TRUE(rows[1].record.passed);
  EXPECT_EQ(model.controls().statusBar1Counts, "Passed 1 · Failed 0");
}

// With the serial options off a run writes the current number again: the serial box shows it
// whatever the handshakes draw, and the records say the number was not handed out.
TEST_F(ConsoleRecordsTest, TheSerialBoxShowsWhatTheNextRunWritesAndRecordsSayWhereItCameFrom) {
  PlugBox();
  Connect();
  LoadImageWords(300);
  ChooseMultiWire();
  model.SetChecked(CheckBoxId::ChkBoxInputVezad, true);
  model.SetEditText(EditId::EditRFID, "CAFE0002");
  model.EditRFIDKeyUp();
  model.Timer2Timer();
  ASSERT_EQ(firmware->Target().userInfoBlock[1], 0xCAFE0002U);
  EXPECT_EQ(Text(EditId::EditRFID), "") << "the box waits for the next scan";

  model.SetChecked(CheckBoxId::ChkBoxInputVezad, false);
  EXPECT_EQ(Text(EditId::EditRFID), "CAFE0002");
  clock.now.second = 40;
  Connect();  // three handshakes, each drawing from the generator
  EXPECT_EQ(Text(EditId::EditRFID), "CAFE0002");
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
  EXPECT_EQ(firmware->Target().userInfoBlock[1], 0xCAFE0002U);
  EXPECT_EQ(Text(EditId::EditRFID), "CAFE0002");

  model.SetChecked(CheckBoxId::ChkBoxVadSeries, true);
  model.SetChecked(CheckBoxId::ChkBoxAutoMakeID, true);
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
  const std::uint32_t handedOut = firmware->Target().userInfoBlock[1];
  EXPECT_EQ(Text(EditId::EditRFID), Hex8(handedOut));

  const auto rows = Records();
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0].record.serialFrom, station::kSerialFromScan);
  EXPECT_EQ(rows[1].record.serialFrom, station::kSerialFromRepeated);
  EXPECT_EQ(rows[2].record.serial, handedOut);
  EXPECT_EQ(rows[2].record.serialFrom, station::kSerialFromStore);
}

// A console numbering from a counter shares it with every station that names it, pgm's included.
class CounterRecordsTest : public ConsoleRecordsTest {
 protected:
  CounterRecordsTest() : ConsoleRecordsTest("records/station.db", Counter()) {}
  static station::SerialSourceSpec Counter() {
    return *station::ParseSerialSource("counter:0x1000:3").spec;
  }
};

TEST_F(CounterRecordsTest, NumbersComeFromTheCounterAfterThoseAnotherStationTook) {
  PrepareMultiWire();
  EXPECT_EQ(Text(EditId::EditRFID), "00001000") << "the counter's next, not the clock's";
  {
    station::RecordStore::Opened other = station::RecordStore::Open(
        File("records/station.db").string(), station::ThisStation("pgm-bench"), clock);
    ASSERT_TRUE(other.store) << other.error;
    std::uint32_t taken = 0;
    ASSERT_EQ(other.store->Reserve(Counter(), taken), station::StoreResult::Ok);
    EXPECT_EQ(taken, 0x1000U);
  }
  std::vector<std::uint32_t> programmed;
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
    programmed.push_back(firmware->Target().userInfoBlock[1]);
  }
  EXPECT_EQ(programmed, (std::vector<std::uint32_t>{0x1003, 0x1006}));
  EXPECT_EQ(Text(EditId::EditRFID), "00001009");
  const auto rows = Records();
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].record.serial, 0x1003U);
  EXPECT_EQ(rows[1].record.serial, 0x1006U);
}

// A store inside a file, which cannot be a folder.
class UnusableRecordsTest : public ConsoleRecordsTest {
 protected:
  UnusableRecordsTest() : ConsoleRecordsTest(BlockedStore()) {}
  static std::string BlockedStore() {
    static test::TempFolder blocker;
    std::ofstream(blocker.path() + "/file") << "";
    return blocker.path() + "/file/station.db";
  }
};

TEST_F(UnusableRecordsTest, ARunIsRefusedBeforeAnythingIsSent) {
  PrepareMultiWire();
  EXPECT_EQ(model.controls().statusBar1Counts, "Records unavailable");
  const int sentBefore = static_cast<int>(Commands().size());
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::NotRecorded);
  EXPECT_EQ(static_cast<int>(Commands().size()), sentBefore) << "the box was sent a request";
  const std::vector<std::string> lines = Memo2Lines();
  ASSERT_GE(lines.size(), 2U);
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("Records: " + BlockedStore() + ": "))
      << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(),
            "Nothing was sent: every attempt is recorded (PgmConsole --records none keeps no "
            "records).");
  ASSERT_FALSE(operations.outcomes.empty());
  EXPECT_FALSE(operations.outcomes.back().passed);
  EXPECT_EQ(operations.outcomes.back().code, SystemCode(MultiWireResult::NotRecorded));
}

// A console on a line's server, which an operator restarts while the console runs.
class ServerRecordsTest : public ConsoleRecordsTest {
 protected:
  ServerRecordsTest() : ConsoleRecordsTest(ServerStore()) {}
  static std::string ServerStore() {
    test::PostgresServer& server = test::SharedPostgresServer();
    static const std::string uri = server.started() ? server.CreateDatabase("console") : "";
    return uri;
  }
};

TEST_F(ServerRecordsTest, TheStoreIsCheckedAtEveryPressAndFoundAgainAfterARestart) {
  test::PostgresServer& server = test::SharedPostgresServer();
  ASSERT_FALSE(ServerStore().empty()) << server.why();
  PrepareMultiWire();
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
  ASSERT_TRUE(server.Stop());
  ASSERT_TRUE(server.Start()) << server.why();
  for (int press = 0; press < 2; ++press) {
    EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed) << Memo2Lines().back();
  }
  EXPECT_EQ(Records(ServerStore()).size(), 3U) << "a unit programmed without its record";

  // Away at the press: nothing is sent, and the closing line is no pass.
  ASSERT_TRUE(server.Stop());
  const auto sentBefore = Commands().size();
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::NotRecorded);
  EXPECT_EQ(Commands().size(), sentBefore) << "the box was sent a request";
  ASSERT_TRUE(model.controls().memo2Verdict.has_value());
  EXPECT_FALSE(model.controls().memo2Verdict->passed);
  EXPECT_NE(Memo2Lines().back().find("Records: nothing was sent"), std::string::npos)
      << Memo2Lines().back();

  ASSERT_TRUE(server.Start()) << server.why();
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
  EXPECT_EQ(Records(ServerStore()).size(), 4U);
}

}  // namespace
}  // namespace pgm::console::testing
