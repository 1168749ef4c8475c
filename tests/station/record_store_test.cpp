// The record store against both of its databases: a station's SQLite file and a line's
// PostgreSQL server (started by the test). The same cases run against each.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "common/clock.h"
#include "station/postgres_connection.h"
#include "station/record_store.h"
#include "station/sqlite_connection.h"
#include "support/postgres_server.h"
#include "support/temp_folder.h"

namespace pgm::station {
namespace {

enum class Backend { Sqlite, Postgres };

class FixedClock final : public Clock {
 public:
  LocalDateTime Now() const override { return {2026, 12, 17, 4, 33, 2}; }
};

AttemptRecord SampleRecord(const std::string& station, int n, bool passed = true) {
  AttemptRecord r;
  r.started = "2026-12-17T04:33:0" + std::to_string(n) + ".100Z";
  r.ended = "2026-12-17T04:33:0" + std::to_string(n) + ".900Z";
  r.station = station;
  r.boxPath = "/dev/hidraw3";
  r.programmerId = 7;
  r.operation = "multi-wire run";
  r.port = "multiwire";
  r.model = "Q5F11";
  r.attempt = 1;
  r.fileName = "fw.bin";
  r.imageSha256 = std::string(64, 'a');
  r.fileCrc = 0x1234;
  r.projectCrc = 0xBEEF;
  r.configWords = "FFFFFF9B FFD2B3A8";
  r.serial = 0x12AB34CD + n;
  r.passed = passed;
  r.result = passed ? "Programmed" : "PageFailed";
  r.systemCode = passed ? 0 : 75;
  r.durationMs = 800;
  r.lines = "Start to program.......\r\nAll is OK!\r\n";
  r.serialFrom = std::string(kSerialFromStore);
  return r;
}

class RecordStoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  // A new, empty store each time.
  void SetUp() override {
    static std::atomic<int> stores{0};
    const std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(stores++);
    if (GetParam() == Backend::Sqlite) {
      where_ = folder_.path() + "/records/" + name + ".db";
      return;
    }
    test::PostgresServer& server = test::SharedPostgresServer();
    ASSERT_TRUE(server.started()) << server.why();
    where_ = server.CreateDatabase(name);
  }

  std::unique_ptr<RecordStore> Open(const std::string& station) {
    RecordStore::Opened opened = RecordStore::Open(where_, ThisStation(station), clock_);
    EXPECT_EQ(opened.result, StoreResult::Ok) << opened.error;
    return std::move(opened.store);
  }

  // A connection of the test's own, to change the store behind the program's back.
  std::unique_ptr<SqlConnection> Raw() {
    std::string error;
    std::unique_ptr<SqlConnection> raw;
    if (GetParam() == Backend::Sqlite) {
      raw = SqliteConnection::Open(where_, error);
    } else {
      raw = PostgresConnection::Open(where_, error);
    }
    EXPECT_TRUE(raw) << error;
    return raw;
  }

  void RunRaw(const std::string& sql) {
    const SqlResult result = Raw()->Run(sql);
    ASSERT_TRUE(result.ok()) << sql << ": " << result.error;
  }

  // `number` reserved by a worker of station bench-1 on this host that is gone.
  void HoldForDeadWorker(int number) {
    const std::string host = ThisStation().holder.substr(0, ThisStation().holder.find(':'));
    RunRaw("INSERT INTO serials (number, state, source, station, holder, reserved_utc) VALUES (" +
           std::to_string(number) + ", 'reserved', 'counter:7', 'bench-1', '" + host +
           ":999999999:1', 'then')");
  }

  std::optional<ChainBreak> Verify(RecordStore& store) {
    std::optional<ChainBreak> broken;
    EXPECT_EQ(store.Verify(broken), StoreResult::Ok) << store.lastError();
    return broken;
  }

  test::TempFolder folder_;
  FixedClock clock_;
  std::string where_;
};

TEST_P(RecordStoreTest, RecordsComeBackAsWrittenInWholeChains) {
  auto store = Open("bench-1");
  auto other = Open("bench-2");
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(store->Record(SampleRecord("bench-1", n, n != 2)), StoreResult::Ok)
        << store->lastError();
  }
  ASSERT_EQ(other->Record(SampleRecord("bench-2", 4)), StoreResult::Ok);

  std::vector<StoredAttempt> rows;
  ASSERT_EQ(store->Attempts({}, rows), StoreResult::Ok);
  ASSERT_EQ(rows.size(), 4U);
  EXPECT_EQ(rows[1].record, SampleRecord("bench-1", 2, false));
  EXPECT_EQ(rows[1].seq, 2);
  EXPECT_EQ(rows[1].prevHash, rows[0].hash);
  EXPECT_EQ(rows[3].record.station, "bench-2");
  EXPECT_EQ(rows[3].seq, 1) << "each station has a chain of its own";

  AttemptQuery bySerial;
  bySerial.serial = 0x12AB34CD + 3;
  ASSERT_EQ(store->Attempts(bySerial, rows), StoreResult::Ok);
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].record.attempt, 1);
  AttemptQuery lastTwo;
  lastTwo.last = 2;
  ASSERT_EQ(store->Attempts(lastTwo, rows), StoreResult::Ok);
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].record.started, SampleRecord("", 3).started) << "oldest of the last two first";
  AttemptQuery since;
  since.since = "2026-12-17T04:33:03.000Z";
  ASSERT_EQ(store->Attempts(since, rows), StoreResult::Ok);
  EXPECT_EQ(rows.size(), 2U);
  AttemptQuery failedOnes;
  failedOnes.passed = false;
  ASSERT_EQ(store->Attempts(failedOnes, rows), StoreResult::Ok);
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].record, SampleRecord("bench-1", 2, false));
  failedOnes.passed = true;
  failedOnes.last = 1;
  ASSERT_EQ(store->Attempts(failedOnes, rows), StoreResult::Ok);
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].record.station, "bench-2") << "the last that passed";

  std::int64_t passed = 0;
  std::int64_t failed = 0;
  ASSERT_EQ(store->Counts(passed, failed), StoreResult::Ok);
  EXPECT_EQ(passed, 2);
  EXPECT_EQ(failed, 1);
  EXPECT_FALSE(Verify(*store).has_value());
}

TEST_P(RecordStoreTest, AnEditedDeletedOrMovedRowIsNamed) {
  struct Case {
    std::string name;
    std::vector<std::string> sql;
    std::int64_t named;
  };
  const Case cases[] = {
      {"one byte of a line",
       {"UPDATE attempts SET lines = 'Start to program.......\r\nAll is OK?\r\n' WHERE seq = 2"},
       2},
      {"the result", {"UPDATE attempts SET passed = 1 WHERE seq = 3"}, 3},
      {"the serial number", {"UPDATE attempts SET serial = 1 WHERE seq = 1"}, 1},
      {"a row in the middle deleted", {"DELETE FROM attempts WHERE seq = 2"}, 3},
      {"the last row deleted", {"DELETE FROM attempts WHERE seq = 4"}, 4},
      {"two rows swapped",
       {"UPDATE attempts SET seq = 0 WHERE seq = 2", "UPDATE attempts SET seq = 2 WHERE seq = 3",
        "UPDATE attempts SET seq = 3 WHERE seq = 0"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();  // a store of its own
    auto store = Open("bench-1");
    for (int n = 1; n <= 4; ++n) {
      ASSERT_EQ(store->Record(SampleRecord("bench-1", n, n != 3)), StoreResult::Ok);
    }
    ASSERT_FALSE(Verify(*store).has_value());
    for (const std::string& statement : c.sql) {
      RunRaw(statement);
    }
    const std::optional<ChainBreak> broken = Verify(*store);
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(broken->station, "bench-1");
    EXPECT_EQ(broken->seq, c.named) << broken->why;
  }
}

TEST_P(RecordStoreTest, EveryNumberIsHandedOutOnceWhateverItsFate) {
  auto store = Open("bench-1");
  const SerialSourceSpec counter = *ParseSerialSource("counter:100:10").spec;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t third = 0;
  ASSERT_EQ(store->Reserve(counter, first), StoreResult::Ok) << store->lastError();
  ASSERT_EQ(store->Reserve(counter, second), StoreResult::Ok);
  EXPECT_EQ(first, 100U);
  EXPECT_EQ(second, 110U);

  AttemptRecord failed = SampleRecord("bench-1", 1, false);
  failed.serial = first;
  ASSERT_EQ(store->Record(failed, first), StoreResult::Ok);
  AttemptRecord passed = SampleRecord("bench-1", 2, true);
  passed.serial = second;
  ASSERT_EQ(store->Record(passed, second), StoreResult::Ok);

  // A second station on the same store, from a counter that starts over an used number.
  auto other = Open("bench-2");
  ASSERT_EQ(other->Reserve(*ParseSerialSource("counter:100").spec, third), StoreResult::Ok);
  EXPECT_EQ(third, 101U) << "100 was voided and is never handed out again";
  ASSERT_EQ(other->Void(third), StoreResult::Ok);

  SerialCounts counts;
  ASSERT_EQ(store->Serials(counts), StoreResult::Ok);
  EXPECT_EQ(counts.committed, 1);
  EXPECT_EQ(counts.voided, 2);
  EXPECT_EQ(counts.reserved, 0);

  // The time-stamp number, then the ones after it within the same second.
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  ASSERT_EQ(store->Reserve(*ParseSerialSource("clock").spec, a), StoreResult::Ok);
  ASSERT_EQ(other->Reserve(*ParseSerialSource("clock").spec, b), StoreResult::Ok);
  EXPECT_NE(a, b);
  EXPECT_EQ(b, a + 1);
}

TEST_P(RecordStoreTest, AListIsUsedUpAndSkipsNumbersAlreadyHandedOut) {
  const std::string list = folder_.path() + "/serials.txt";
  std::ofstream(list) << "# line 7\n0x00000065\n\n66\n67\n";
  auto store = Open("bench-1");
  std::uint32_t taken = 0;
  ASSERT_EQ(store->Reserve(*ParseSerialSource("counter:0x66").spec, taken), StoreResult::Ok);
  const SerialSourceSpec source = *ParseSerialSource("list:" + list).spec;
  std::vector<std::uint32_t> handed;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(store->Reserve(source, taken), StoreResult::Ok) << store->lastError();
    handed.push_back(taken);
  }
  EXPECT_EQ(handed, (std::vector<std::uint32_t>{0x65, 0x67}));
  EXPECT_EQ(store->Reserve(source, taken), StoreResult::Exhausted);
}

TEST_P(RecordStoreTest, AListKeepsItsPlaceWhenNumbersAreAppendedToIt) {
  const std::string list = folder_.path() + "/macs.txt";
  std::ofstream(list) << "A0\nA1\nA2\n";
  auto store = Open("bench-1");
  std::uint32_t taken = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(store->Reserve(*ParseSerialSource("list:" + list).spec, taken), StoreResult::Ok);
  }
  std::ofstream(list, std::ios::app) << "A3\nA4\n";
  // Another station's list: the same file, grown since.
  auto other = Open("bench-2");
  ASSERT_EQ(other->Reserve(*ParseSerialSource("list:" + list).spec, taken), StoreResult::Ok)
      << other->lastError();
  EXPECT_EQ(taken, 0xA3U);
  const SqlResult place =
      Raw()->Run("SELECT next FROM counters WHERE source = 'list:from:000000A0'");
  ASSERT_TRUE(place.ok() && place.rows.size() == 1) << place.error;
  EXPECT_EQ(place.rows[0][0], "4") << "the place moved on past the number taken";
}

// A store whose first 1,000,000 numbers are used (handed out before the runs of used numbers were
// kept: the schema's update makes them): the next free number of a counter that starts among
// them is found at once, and none is said to be left when numbers are free.
TEST_P(RecordStoreTest, TheNextFreeNumberIsFoundAtOncePastAMillionUsedOnes) {
  Open("bench-1");
  RunRaw(GetParam() == Backend::Sqlite
             ? "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 999999)"
               " INSERT INTO serials (number, state, source, station, holder, reserved_utc)"
               " SELECT x, 'committed', 'counter:0', 'bench-0', 'h', 'then' FROM n"
             : "INSERT INTO serials (number, state, source, station, holder, reserved_utc)"
               " SELECT x, 'committed', 'counter:0', 'bench-0', 'h', 'then'"
               " FROM generate_series(0, 999999) AS x");
  RunRaw("DROP TABLE serial_runs");
  for (const char* column : {"serial_from", "job_id", "job_name", "job_signer", "patches"}) {
    RunRaw(std::string("ALTER TABLE attempts DROP COLUMN ") + column);
  }
  RunRaw("UPDATE schema_version SET version = 2");
  auto store = Open("bench-1");

  struct Case {
    std::string source;
    std::uint32_t first;
  };
  const Case cases[] = {
      {"counter:0", 1000000},
      {"counter:0:3", 1000002},
      {"counter:500000:7", 1000003},  // 500000 + 7 * 71429
      {"counter:999999", 1000001},    // between those taken above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::uint32_t taken = 0;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(store->Reserve(*ParseSerialSource(c.source).spec, taken), StoreResult::Ok)
        << store->lastError();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(taken, c.first);
    // A statement or two and a commit, a few milliseconds even beside other tests on two cores;
    // stepping over the million used numbers would take seconds.
    EXPECT_LT(took, std::chrono::milliseconds(50));
  }
}

TEST_P(RecordStoreTest, TwoStationsAtOnceNeverShareANumber) {
  const SerialSourceSpec counter = *ParseSerialSource("counter:1").spec;
  const SerialSourceSpec clock = *ParseSerialSource("clock").spec;
  std::vector<std::uint32_t> numbers[2];
  std::thread workers[2];
  for (int w = 0; w < 2; ++w) {
    workers[w] = std::thread([&, w] {
      auto store = Open("bench-" + std::to_string(w));
      for (int i = 0; i < 60; ++i) {
        std::uint32_t number = 0;
        if (store->Reserve(i % 2 == 0 ? counter : clock, number) == StoreResult::Ok) {
          numbers[w].push_back(number);
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  std::set<std::uint32_t> all(numbers[0].begin(), numbers[0].end());
  all.insert(numbers[1].begin(), numbers[1].end());
  EXPECT_EQ(numbers[0].size() + numbers[1].size(), 120U);
  EXPECT_EQ(all.size(), 120U) << "a number was handed out twice";
}

// A gang: a store per slot of one station, their writes queued through one gate.
TEST_P(RecordStoreTest, AGangsStoresThroughOneWriteGateNeverShareANumber) {
  const SerialSourceSpec counter = *ParseSerialSource("counter:1").spec;
  const auto gate = std::make_shared<std::mutex>();
  constexpr int kSlots = 8;
  std::vector<std::uint32_t> numbers[kSlots];
  std::vector<std::thread> slots;
  for (int w = 0; w < kSlots; ++w) {
    slots.emplace_back([&, w] {
      RecordStore::Opened opened = RecordStore::Open(where_, ThisStation("bench-1"), clock_,
                                                     StoreAccess::ReadWrite, "records", gate);
      ASSERT_TRUE(opened.store) << opened.error;
      for (int i = 0; i < 20; ++i) {
        std::uint32_t number = 0;
        ASSERT_EQ(opened.store->Reserve(counter, number), StoreResult::Ok)
            << opened.store->lastError();
        numbers[w].push_back(number);
      }
    });
  }
  for (std::thread& slot : slots) {
    slot.join();
  }
  std::set<std::uint32_t> all;
  for (const auto& slot : numbers) {
    all.insert(slot.begin(), slot.end());
  }
  EXPECT_EQ(all.size(), kSlots * 20U) << "a number was handed out twice, or a slot got none";
  EXPECT_EQ(*all.rbegin(), kSlots * 20U);
}

TEST_P(RecordStoreTest, AReservationLeftByAProcessThatIsGoneIsVoidedAtTheNextOpen) {
  auto store = Open("bench-1");
  std::uint32_t held = 0;
  ASSERT_EQ(store->Reserve(*ParseSerialSource("counter:500").spec, held), StoreResult::Ok);
  // Another worker of the station, killed while it held number 7.
  HoldForDeadWorker(7);
  // And one of another host, which this host cannot judge.
  RunRaw(
      "INSERT INTO serials (number, state, source, station, holder, reserved_utc) VALUES"
      " (8, 'reserved', 'counter:7', 'bench-1', 'elsewhere:1:1', 'then')");

  auto again = Open("bench-1");
  const SqlResult states = Raw()->Run("SELECT number, state FROM serials ORDER BY number");
  ASSERT_TRUE(states.ok()) << states.error;
  std::vector<std::string> seen;
  for (const SqlRow& row : states.rows) {
    seen.push_back(*row[0] + " " + *row[1]);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"7 voided", "8 reserved", "500 reserved"}))
      << "only the dead worker's number is voided; a live one's stays reserved";
}

TEST_P(RecordStoreTest, AStoreOfANewerProgramIsLeftAlone) {
  Open("bench-1");
  RunRaw("UPDATE schema_version SET version = 99");
  RecordStore::Opened opened = RecordStore::Open(where_, ThisStation("bench-1"), clock_);
  EXPECT_EQ(opened.result, StoreResult::NewerSchema);
  EXPECT_FALSE(opened.store);
  EXPECT_NE(opened.error.find("newer program"), std::string::npos) << opened.error;
}

// A store of the first schema, with rows, is brought up to date at open: its rows keep their
// hashes, and new rows carry their slot and label in the same chain.
TEST_P(RecordStoreTest, AStoreOfTheFirstSchemaIsMigratedAndItsChainStaysWhole) {
  AttemptRecord old = SampleRecord("bench-1", 1);
  old.serialFrom.clear();  // not kept then
  {
    auto store = Open("bench-1");
    ASSERT_EQ(store->Record(old), StoreResult::Ok) << store->lastError();
  }
  for (const char* column :
       {"slot", "slot_label", "serial_from", "job_id", "job_name", "job_signer", "patches"}) {
    RunRaw(std::string("ALTER TABLE attempts DROP COLUMN ") + column);
  }
  RunRaw("UPDATE schema_version SET version = 1");

  auto store = Open("bench-1");
  AttemptRecord slotted = SampleRecord("bench-1", 2);
  slotted.slot = "usb-1.4.2";
  slotted.slotLabel = "left front";
  slotted.serialFrom = std::string(kSerialFromRepeated);
  slotted.jobId = std::string(64, 'a');
  slotted.jobName = "sensor v2.1";
  slotted.jobSigner = "SHA256:0123456789abcdef0123456789abcdef";
  slotted.patches = "0x0000FFF0=0011223344aa 0x00001000=sha256:" + std::string(64, 'b');
  ASSERT_EQ(store->Record(slotted), StoreResult::Ok) << store->lastError();
  std::vector<StoredAttempt> rows;
  ASSERT_EQ(store->Attempts({}, rows), StoreResult::Ok);
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].record, old);
  EXPECT_EQ(rows[1].record, slotted);
  EXPECT_FALSE(Verify(*store).has_value());
  const SqlResult version = Raw()->Run("SELECT version FROM schema_version");
  ASSERT_TRUE(version.ok() && !version.rows.empty());
  EXPECT_EQ(version.rows.front().front(), "6");

  // The label, the job and the patches' values are part of the row's hash.
  for (const char* edit :
       {"UPDATE attempts SET slot_label = 'right front' WHERE seq = 2",
        "UPDATE attempts SET job_name = 'sensor v2.2' WHERE seq = 2",
        "UPDATE attempts SET patches = replace(patches, '44aa', '44ab') WHERE seq = 2"}) {
    SCOPED_TRACE(edit);
    RunRaw(
        "UPDATE attempts SET slot_label = 'left front', job_name = 'sensor v2.1',"
        " patches = replace(patches, '44ab', '44aa') WHERE seq = 2");
    ASSERT_FALSE(Verify(*store).has_value());
    RunRaw(edit);
    const std::optional<ChainBreak> broken = Verify(*store);
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(broken->seq, 2);
  }
}

TEST_P(RecordStoreTest, AWriterKilledInsideItsTransactionLosesAtMostThatRow) {
  Open("bench-1");          // the schema, made before the writer starts
  std::int64_t before = 0;  // rows before the round
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      // The child writes until it is killed, telling the parent of every record written.
      ::close(told[0]);
      RecordStore::Opened opened = RecordStore::Open(where_, ThisStation("bench-1"), clock_);
      for (int n = 0; opened.store; ++n) {
        if (opened.store->Record(SampleRecord("bench-1", n % 10)) != StoreResult::Ok ||
            ::write(told[1], "+", 1) != 1) {
          break;
        }
      }
      ::_exit(1);
    }
    ::close(told[1]);
    // Killed at a moment of its own: most of a writer's time is spent inside a transaction.
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + 37 * round));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    std::int64_t written = 0;
    char byte = 0;
    while (::read(told[0], &byte, 1) == 1) {
      ++written;
    }
    ::close(told[0]);

    auto store = Open("bench-1");
    ASSERT_TRUE(store);
    EXPECT_FALSE(Verify(*store).has_value());
    std::vector<StoredAttempt> rows;
    ASSERT_EQ(store->Attempts({}, rows), StoreResult::Ok);
    const auto added = static_cast<std::int64_t>(rows.size()) - before;
    EXPECT_GE(added, written);
    EXPECT_LE(added, written + 1) << "more than the one row under way";
    before = static_cast<std::int64_t>(rows.size());
    if (GetParam() == Backend::Sqlite) {
      const SqlResult integrity = Raw()->Run("PRAGMA integrity_check");
      ASSERT_TRUE(integrity.ok()) << integrity.error;
      EXPECT_EQ(integrity.rows.at(0).at(0), "ok");
    }
  }
}

// Whatever a hand (or a fault) leaves in a column, verify names the row it is in; reading the
// records refuses with the row named and never takes the value for another.
TEST_P(RecordStoreTest, EveryColumnEditedNamesItsRow) {
  struct Case {
    std::string column;
    std::string sql;  // of row 2, the last of two
    std::int64_t named = 2;
  };
  const Case cases[] = {
      {"station", "UPDATE attempts SET station = 'bench-1x' WHERE seq = 2"},
      {"seq", "UPDATE attempts SET seq = 4294967298 WHERE seq = 2", 4294967298},
      {"started_utc", "UPDATE attempts SET started_utc = 'x' WHERE seq = 2"},
      {"ended_utc", "UPDATE attempts SET ended_utc = 'x' WHERE seq = 2"},
      {"box_path", "UPDATE attempts SET box_path = 'x' WHERE seq = 2"},
      {"programmer_id", "UPDATE attempts SET programmer_id = 4294967303 WHERE seq = 2"},
      {"firmware_version", "UPDATE attempts SET firmware_version = 1 WHERE seq = 2"},
      {"operation", "UPDATE attempts SET operation = 'SWD run' WHERE seq = 2"},
      {"port", "UPDATE attempts SET port = 'swd' WHERE seq = 2"},
      {"model", "UPDATE attempts SET model = 'x' WHERE seq = 2"},
      {"attempt", "UPDATE attempts SET attempt = 4294967297 WHERE seq = 2"},
      {"file_name", "UPDATE attempts SET file_name = 'x' WHERE seq = 2"},
      {"image_sha256", "UPDATE attempts SET image_sha256 = 'x' WHERE seq = 2"},
      {"file_crc", "UPDATE attempts SET file_crc = file_crc + 4294967296 WHERE seq = 2"},
      {"project_crc", "UPDATE attempts SET project_crc = project_crc + 4294967296 WHERE seq = 2"},
      {"config_words", "UPDATE attempts SET config_words = 'x' WHERE seq = 2"},
      {"serial", "UPDATE attempts SET serial = NULL WHERE seq = 2"},
      {"passed", "UPDATE attempts SET passed = 'yes' WHERE seq = 2"},
      {"passed", "UPDATE attempts SET passed = 2 WHERE seq = 2"},
      {"result", "UPDATE attempts SET result = 'x' WHERE seq = 2"},
      {"system_code", "UPDATE attempts SET system_code = 4294967296 WHERE seq = 2"},
      {"duration_ms", "UPDATE attempts SET duration_ms = 1.5 WHERE seq = 2"},
      {"lines", "UPDATE attempts SET lines = 'x' WHERE seq = 2"},
      {"prev_hash", "UPDATE attempts SET prev_hash = 'x' WHERE seq = 2"},
      {"hash", "UPDATE attempts SET hash = 'x' WHERE seq = 2"},
      {"slot", "UPDATE attempts SET slot = 'x' WHERE seq = 2"},
      {"slot_label", "UPDATE attempts SET slot_label = 'x' WHERE seq = 2"},
      {"serial_from", "UPDATE attempts SET serial_from = 'scanned' WHERE seq = 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    SetUp();  // a store of its own
    auto store = Open("bench-1");
    for (int n = 1; n <= 2; ++n) {
      ASSERT_EQ(store->Record(SampleRecord("bench-1", n)), StoreResult::Ok);
    }
    const SqlResult edited = Raw()->Run(c.sql);
    if (!edited.ok()) {
      // A typed column of the server refuses the value: nothing to find.
      ASSERT_EQ(GetParam(), Backend::Postgres) << edited.error;
      continue;
    }
    const std::optional<ChainBreak> broken = Verify(*store);
    ASSERT_TRUE(broken.has_value()) << c.column << " edited and not found";
    EXPECT_EQ(broken->seq, c.named) << broken->why;
    std::vector<StoredAttempt> rows;
    const StoreResult read = store->Attempts({}, rows);
    if (read != StoreResult::Ok) {
      EXPECT_EQ(read, StoreResult::Damaged);
      EXPECT_NE(store->lastError().find(c.column), std::string::npos) << store->lastError();
    }
  }
}

// A damaged chain head is named, and the store refuses a run before it starts rather than
// aborting once the unit is programmed.
TEST_P(RecordStoreTest, ADamagedChainHeadRefusesTheRunBeforeItStarts) {
  if (GetParam() == Backend::Postgres) {
    GTEST_SKIP() << "the server's typed column takes no text";
  }
  auto store = Open("bench-1");
  ASSERT_EQ(store->Record(SampleRecord("bench-1", 1)), StoreResult::Ok);
  RunRaw("UPDATE chain_heads SET seq = 'x'");
  EXPECT_EQ(store->Check(), StoreResult::Damaged);
  EXPECT_NE(store->lastError().find("chain head of station bench-1 holds 'x'"), std::string::npos)
      << store->lastError();
  const std::optional<ChainBreak> broken = Verify(*store);
  ASSERT_TRUE(broken.has_value());
  EXPECT_NE(broken->why.find("'x'"), std::string::npos) << broken->why;
}

// Bytes no database text takes (not UTF-8, NUL) are kept as \xHH: the record is written, reads
// back as written and its chain is whole.
TEST_P(RecordStoreTest, AnyByteSequenceIsKept) {
  auto store = Open("bench-1");
  AttemptRecord odd = SampleRecord("bench-1", 1);
  odd.fileName = "x\xff.bin";
  odd.lines = std::string("Load x\xff.bin\r\n\0end\r\n", 19) + "\xe4\xb8\xad";
  odd.slotLabel = "\xc3\x28";
  ASSERT_EQ(store->Record(odd), StoreResult::Ok) << store->lastError();
  std::vector<StoredAttempt> rows;
  ASSERT_EQ(store->Attempts({}, rows), StoreResult::Ok) << store->lastError();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].record.fileName, "x\\xFF.bin");
  EXPECT_EQ(rows[0].record.lines, "Load x\\xFF.bin\r\n\\x00end\r\n\xe4\xb8\xad")
      << "valid UTF-8 stays as it is";
  EXPECT_EQ(rows[0].record.slotLabel, "\\xC3(");
  EXPECT_FALSE(Verify(*store).has_value());
}

// Reading needs read access only: nothing is created, changed or voided.
TEST_P(RecordStoreTest, AStoreOpenedToReadChangesNothing) {
  {
    auto store = Open("bench-1");
    ASSERT_EQ(store->Record(SampleRecord("bench-1", 1)), StoreResult::Ok);
    std::uint32_t held = 0;
    ASSERT_EQ(store->Reserve(*ParseSerialSource("counter:9").spec, held), StoreResult::Ok);
  }
  HoldForDeadWorker(7);
  RecordStore::Opened opened =
      RecordStore::Open(where_, ThisStation("bench-1"), clock_, StoreAccess::ReadOnly);
  ASSERT_TRUE(opened.store) << opened.error;
  std::vector<StoredAttempt> rows;
  EXPECT_EQ(opened.store->Attempts({}, rows), StoreResult::Ok);
  EXPECT_EQ(rows.size(), 1U);
  SerialCounts counts;
  ASSERT_EQ(opened.store->Serials(counts), StoreResult::Ok);
  EXPECT_EQ(counts.reserved, 2) << "a dead holder's number is voided by a writer, not a reader";
  EXPECT_NE(opened.store->Record(SampleRecord("bench-1", 2)), StoreResult::Ok);
  EXPECT_NE(opened.store->Check(), StoreResult::Ok);

  if (GetParam() == Backend::Sqlite) {
    RecordStore::Opened missing = RecordStore::Open(
        folder_.path() + "/none.db", ThisStation("bench-1"), clock_, StoreAccess::ReadOnly);
    EXPECT_FALSE(missing.store);
    EXPECT_FALSE(std::filesystem::exists(folder_.path() + "/none.db")) << "a reader made a store";
  }
}

// An auditor reads a store that no program of this version has written yet.
TEST_P(RecordStoreTest, AStoreOfTheSchemaBeforeIsReadAsItIs) {
  AttemptRecord old = SampleRecord("bench-1", 1);
  old.serialFrom.clear();
  {
    auto store = Open("bench-1");
    ASSERT_EQ(store->Record(old), StoreResult::Ok) << store->lastError();
  }
  RunRaw("ALTER TABLE attempts DROP COLUMN serial_from");
  RunRaw("UPDATE schema_version SET version = 3");
  RecordStore::Opened opened =
      RecordStore::Open(where_, ThisStation("bench-1"), clock_, StoreAccess::ReadOnly);
  ASSERT_TRUE(opened.store) << opened.error;
  std::vector<StoredAttempt> rows;
  ASSERT_EQ(opened.store->Attempts({}, rows), StoreResult::Ok) << opened.store->lastError();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].record, old);
  EXPECT_FALSE(Verify(*opened.store).has_value());
}

// The server goes away between a run's reservation and its end: the record and the fate of its
// number wait in the local journal, and are forwarded when the server is back: by the next
// check of the same process, or by the next open, before left reservations are voided.
TEST_P(RecordStoreTest, WhatTheServerCouldNotTakeWaitsLocallyAndIsForwarded) {
  if (GetParam() == Backend::Sqlite) {
    GTEST_SKIP() << "a server that stops and starts";
  }
  test::PostgresServer& server = test::SharedPostgresServer();
  const std::string local = folder_.path() + "/local";
  RecordStore::Opened opened =
      RecordStore::Open(where_, ThisStation("bench-1"), clock_, StoreAccess::ReadWrite, local);
  ASSERT_TRUE(opened.store) << opened.error;
  RecordStore& store = *opened.store;
  const SerialSourceSpec counter = *ParseSerialSource("counter:300").spec;
  std::uint32_t written = 0;
  std::uint32_t unused = 0;
  ASSERT_EQ(store.Reserve(counter, written), StoreResult::Ok);
  ASSERT_EQ(store.Reserve(counter, unused), StoreResult::Ok);
  ASSERT_EQ(store.Check(), StoreResult::Ok);

  ASSERT_TRUE(server.Stop());
  AttemptRecord passed = SampleRecord("bench-1", 1);
  passed.serial = written;
  EXPECT_EQ(store.Record(passed, written), StoreResult::KeptLocally) << store.lastError();
  EXPECT_EQ(store.Void(unused), StoreResult::KeptLocally);
  std::int64_t waiting = 0;
  ASSERT_EQ(store.Pending(waiting), StoreResult::Ok);
  EXPECT_EQ(waiting, 2);
  EXPECT_NE(store.Prepare(), StoreResult::Ok) << "no run while the server is away";

  ASSERT_TRUE(server.Start()) << server.why();
  // Meanwhile another process of the station voided the number as left behind.
  RunRaw("UPDATE serials SET state = 'voided' WHERE number = " + std::to_string(written));
  ASSERT_EQ(store.Prepare(), StoreResult::Ok) << store.lastError();
  ASSERT_EQ(store.Pending(waiting), StoreResult::Ok);
  EXPECT_EQ(waiting, 0);
  std::vector<StoredAttempt> rows;
  ASSERT_EQ(store.Attempts({}, rows), StoreResult::Ok);
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].record, passed);
  const SqlResult states = Raw()->Run("SELECT number, state FROM serials ORDER BY number");
  ASSERT_TRUE(states.ok()) << states.error;
  ASSERT_EQ(states.rows.size(), 2U);
  EXPECT_EQ(states.rows[0][1], "committed") << "the number is in a unit that passed";
  EXPECT_EQ(states.rows[1][1], "voided");

  // Away again, and this time the process ends: the next one forwards at its open.
  ASSERT_TRUE(server.Stop());
  EXPECT_EQ(store.Record(SampleRecord("bench-1", 2, false)), StoreResult::KeptLocally);
  opened.store.reset();
  ASSERT_TRUE(server.Start()) << server.why();
  RecordStore::Opened next =
      RecordStore::Open(where_, ThisStation("bench-1"), clock_, StoreAccess::ReadWrite, local);
  ASSERT_TRUE(next.store) << next.error;
  ASSERT_EQ(next.store->Attempts({}, rows), StoreResult::Ok);
  EXPECT_EQ(rows.size(), 2U);
  EXPECT_FALSE(Verify(*next.store).has_value());
  ASSERT_EQ(next.store->Pending(waiting), StoreResult::Ok);
  EXPECT_EQ(waiting, 0);
}

// A job's units over a line: four stations at once never pass its limit, a unit that fails gives
// its place back but never its list value, a passed unit is committed by its record, and a place
// left by a dead process is given back at the next open.
TEST_P(RecordStoreTest, AJobsLimitHoldsAcrossStationsAndItsListValuesAreHandedOutOnce) {
  JobPatch macs;
  macs.address = 0x1000;
  macs.length = 6;
  macs.source = JobPatch::Source::List;
  macs.values = {"0011223344AA", "11223344ab", "0011223344AC", "0011223344AD", "0011223344AE"};
  JobPatch counter;
  counter.address = 0x1010;
  counter.length = 2;
  counter.source = JobPatch::Source::Counter;
  counter.start = 0xFFF8;
  counter.step = 2;
  const UnitTerms terms{"job-a", "sensor", 3, {macs, counter}};
  Open("bench-0");  // the schema, made before the stations start

  std::mutex mutex;
  std::vector<UnitReservation> taken;
  int refused = 0;
  std::vector<std::thread> stations;
  for (int w = 0; w < 4; ++w) {
    stations.emplace_back([&, w] {
      auto store = Open("bench-" + std::to_string(w));
      for (int i = 0; i < 3; ++i) {
        UnitReservation unit;
        const StoreResult result = store->ReserveUnit(terms, unit);
        const std::lock_guard lock(mutex);
        if (result == StoreResult::Ok) {
          taken.push_back(unit);
        } else {
          EXPECT_EQ(result, StoreResult::LimitReached) << store->lastError();
          ++refused;
        }
      }
    });
  }
  for (std::thread& station : stations) {
    station.join();
  }
  ASSERT_EQ(taken.size(), 3U) << "the limit was passed, or a place was lost";
  EXPECT_EQ(refused, 9);
  std::set<std::string> values;
  for (const UnitReservation& unit : taken) {
    ASSERT_EQ(unit.values.size(), 2U);
    values.insert(unit.values[0].recorded);
  }
  EXPECT_EQ(values, (std::set<std::string>{"0011223344aa", "0011223344ab", "0011223344ac"}));

  auto store = Open("bench-0");
  JobUnitCounts counts;
  ASSERT_EQ(store->JobUnits("job-a", counts), StoreResult::Ok);
  EXPECT_EQ(counts.limit, 3);
  EXPECT_EQ(counts.reserved, 3);
  // One unit fails: its place comes back, its list value does not.
  ASSERT_EQ(store->ReleaseUnit(taken[0].unit), StoreResult::Ok);
  UnitReservation next;
  ASSERT_EQ(store->ReserveUnit(terms, next), StoreResult::Ok) << store->lastError();
  EXPECT_EQ(next.values[0].recorded, "0011223344ad");
  // Two pass, committed by their records.
  for (const UnitReservation* unit : {&taken[1], &next}) {
    ASSERT_EQ(store->Record(SampleRecord("bench-0", 1), std::nullopt, unit->unit), StoreResult::Ok);
  }
  ASSERT_EQ(store->JobUnits("job-a", counts), StoreResult::Ok);
  EXPECT_EQ(counts.passed, 2);
  EXPECT_EQ(counts.reserved, 1);
  UnitReservation past;
  EXPECT_EQ(store->ReserveUnit(terms, past), StoreResult::LimitReached);

  // The unit still reserved was a worker's of bench-0 that is gone: its place comes back at the
  // station's next open,
  // and the counter, whose next value would not fit its two bytes, has no value left.
  const std::string host = ThisStation().holder.substr(0, ThisStation().holder.find(':'));
  RunRaw("UPDATE job_units SET station = 'bench-0', holder = '" + host +
         ":999999999:1' WHERE state = 'reserved'");
  auto again = Open("bench-0");
  ASSERT_EQ(again->JobUnits("job-a", counts), StoreResult::Ok);
  EXPECT_EQ(counts.reserved, 0);
  EXPECT_EQ(again->ReserveUnit(terms, past), StoreResult::Exhausted) << again->lastError();
  ASSERT_EQ(again->JobUnits("job-a", counts), StoreResult::Ok);
  EXPECT_EQ(counts.reserved, 0) << "a unit refused its values keeps no place";
  EXPECT_FALSE(Verify(*again));
}

INSTANTIATE_TEST_SUITE_P(Stores, RecordStoreTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace pgm::station
