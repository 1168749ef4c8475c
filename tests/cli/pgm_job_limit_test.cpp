// A job's unit limit over a line: four stations of two boxes each share one PostgreSQL store,
// their boxes fail at random and two stations are killed mid-run; exactly the limit's units
// pass, and no serial number or list value reaches two units.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "box_bench.h"
#include "support/pgm_process.h"
#include "support/postgres_server.h"

namespace pgm {
namespace {

using nlohmann::json;
using test::PgmOutcome;

constexpr int kStations = 4;
constexpr int kRounds = 5;  // 4 stations x 2 boxes x 5 rounds: 40 units tried at least
// A line goes on until the job is done: a unit refused while others were under way that then
// failed leaves places; a few more rounds at most fill them.
constexpr int kMostRounds = 9;
constexpr int kLimit = 25;

std::string Station(int station) {
  return "line-" + std::to_string(station);
}
std::string Box(int station, int box) {
  return "s" + std::to_string(station) + "b" + std::to_string(box);
}

TEST(PgmJobLimit, FourStationsWithFaultsAndKillsPassExactlyTheLimitAndNoValueTwice) {
  test::PostgresServer& server = test::SharedPostgresServer();
  ASSERT_TRUE(server.started()) << server.why();
  const std::string store = server.CreateDatabase("job_limit_soak");

  test::BoxBench bench;
  for (int s = 0; s < kStations; ++s) {
    for (int b = 0; b < 2; ++b) {
      // Each box meets a fault on about one request in 300: an attempt in three is cut short.
      ASSERT_TRUE(bench.StartBox(
          Box(s, b), 1, {"--fault-chance", "0.003", "--seed", std::to_string(7 + 2 * s + b)}));
    }
  }
  const std::string image = bench.WriteImage("fw.bin", 0x44, 2048);
  {
    std::ofstream macs(bench.work() + "/macs.txt");
    for (int i = 0; i < 80; ++i) {
      macs << "02005E00" << std::hex << (0x1000 + i) << "\n";
    }
  }
  ASSERT_EQ(bench.PgmWithoutBoxes({"key", "generate", "release"}).status, 0);
  const PgmOutcome made =
      bench.PgmWithoutBoxes({"job", "create", image, "--model", "Q5F12", "--name", "soak",
                             "--count-limit", std::to_string(kLimit), "--serial-source",
                             "counter:0x9000", "--patch", "0x1F00:6:list:macs.txt", "--patch",
                             "0x1F08:4:serial", "--out", "job.pgmjob", "--sign", "release.key"});
  ASSERT_EQ(made.status, 0) << made.err;

  const auto jobStatus = [&] {
    const PgmOutcome status =
        bench.PgmWithoutBoxes({"--json", "job", "status", "job.pgmjob", "--records", store});
    EXPECT_EQ(status.status, 0) << status.err;
    return status.status == 0 ? json::parse(status.out.substr(0, status.out.find('\n')))
                              : json::object();
  };
  int killed = 0;
  int rounds = 0;
  for (; rounds < kRounds || (rounds < kMostRounds && jobStatus()["left"] != 0); ++rounds) {
    const int round = rounds;
    std::vector<std::unique_ptr<test::PgmProcess>> stations;
    for (int s = 0; s < kStations; ++s) {
      stations.push_back(std::make_unique<test::PgmProcess>(
          std::vector<std::string>{"--sim-dir", bench.devices(), "gang", "program", "job.pgmjob",
                                   "--trust", "release.pub", "--devices",
                                   Box(s, 0) + "," + Box(s, 1), "--records", store, "--station",
                                   Station(s)},
          bench.work()));
    }
    // In rounds 1 and 2 a station is killed mid-run (stations 1 and 2; both run again after).
    if (round == 1 || round == 2) {
      test::PgmProcess& victim = *stations[static_cast<std::size_t>(round)];
      if (victim.WaitForOutput("multi-wire run: 50%", 20000)) {
        victim.Signal(SIGKILL);
        ++killed;
      }
    }
    for (auto& station : stations) {
      const PgmOutcome end = station->Finish(60000);
      EXPECT_NE(end.status, 2) << end.out << end.err;
    }
  }
  EXPECT_GE(killed, 1) << "no station was killed mid-run";

  const json counts = jobStatus();
  EXPECT_EQ(counts["passed"], kLimit);
  EXPECT_EQ(counts["reserved"], 0) << "a killed station's unit was not given back";
  EXPECT_EQ(counts["left"], 0);

  const PgmOutcome verified = bench.PgmWithoutBoxes({"records", "verify", "--records", store});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;

  const PgmOutcome shown = bench.PgmWithoutBoxes({"--json", "records", "show", "--records", store});
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::vector<json> records;
  std::istringstream lines(shown.out);
  for (std::string line; std::getline(lines, line);) {
    json row = json::parse(line);
    if (row["type"] == "record") {
      records.push_back(std::move(row));
    }
  }
  // A unit's value is its own: the MAC and serial of a unit that passed appear in no record of
  // another box, nor in any later run.
  std::map<std::string, std::string> passedBy;  // value -> the box and time it passed at
  std::set<std::int64_t> serials;
  int passed = 0;
  int refused = 0;
  int failed = 0;
  for (const json& r : records) {
    if (r["result"] == "LimitReached") {
      ++refused;
      continue;
    }
    if (!r["passed"]) {
      ++failed;
      continue;
    }
    ++passed;
    EXPECT_TRUE(serials.insert(r["serial"].get<std::int64_t>()).second)
        << "serial " << r["serial"] << " passed twice";
    const std::string patches = r["patches"];
    const std::string mac = patches.substr(0, patches.find(' '));
    EXPECT_TRUE(
        passedBy
            .emplace(mac, r["slot"].get<std::string>() + " " + r["ended_utc"].get<std::string>())
            .second)
        << mac << " passed twice";
  }
  for (const json& r : records) {
    const std::string patches = r["patches"];
    const auto owner = passedBy.find(patches.substr(0, patches.find(' ')));
    if (r["passed"] || owner == passedBy.end()) {
      continue;
    }
    // A failed attempt with a passed unit's value is an earlier attempt at that same unit.
    EXPECT_TRUE(owner->second.starts_with(r["slot"].get<std::string>() + " ") &&
                r["ended_utc"].get<std::string>() <
                    owner->second.substr(owner->second.find(' ') + 1))
        << "a value reached " << owner->second << " and another unit";
  }
  EXPECT_EQ(passed, kLimit);
  EXPECT_GT(refused, 0) << "no run met the limit";
  std::cout << "soak: " << rounds * kStations * 2 << " units tried in " << rounds
            << " rounds: " << passed << " passed, " << failed << " failed attempts, " << refused
            << " refused at the limit, " << killed << " stations killed mid-run\n";
}

}  // namespace
}  // namespace pgm
