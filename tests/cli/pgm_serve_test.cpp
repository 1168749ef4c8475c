// pgm serve as a line drives it: its API over HTTP, a pgm serve process and boxsim processes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "serve_station.h"

namespace pgm {
namespace {

using test::EventReader;
using test::Json;
using test::kEngineer;
using test::kOperator;
using test::LineClient;
using test::ServeTest;

TEST_F(ServeTest, AnOperatorStartsEverySlotAndTheRecordsStatsAndEventsAgreeWithTheBoxes) {
  ASSERT_TRUE(Serve()) << server_->outcome().out << server_->outcome().err;
  ASSERT_TRUE(AllIn("ready", 10000));

  // Tokens: none, a wrong one, an operator's where an engineer's is needed.
  const auto none = Client(nullptr).Get("/api/v1/slots");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
  EXPECT_EQ(Json::parse(none->body)["error"], "a token is needed");
  EXPECT_EQ(Client("op4c1d7e90a2Qm8sZkX3vT7nLw5yHb2jRfE6uPqA9dM").Get("/api/v1/station")->status,
            401);
  const auto load = Client().Put("/api/v1/job", "\x01\x02", "application/octet-stream");
  ASSERT_TRUE(load);
  EXPECT_EQ(load->status, 403);
  EXPECT_EQ(Client().Post("/api/v1/slots/s9/start")->status, 404);

  const auto station = Client().Get("/api/v1/station");
  ASSERT_TRUE(station);
  ASSERT_EQ(station->status, 200);
  const Json job = Json::parse(station->body)["job"];
  EXPECT_EQ(job["image_bytes"], 2048 * 4);
  EXPECT_EQ(job["model"], "Q5F11");
  EXPECT_EQ(job["sha256"].get<std::string>().size(), 64U);

  EventReader reader(port_, kOperator);
  const auto started = Client().Post("/api/v1/start");
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 202) << started->body;
  EXPECT_EQ(Json::parse(started->body)["started"].size(), 4U) << started->body;
  ASSERT_TRUE(AllIn("passed", 30000));

  std::set<std::int64_t> serials;
  for (const std::string& slot : slots_) {
    SCOPED_TRACE(slot);
    test::ExpectHolds(bench_.Target(slot), bench_.Image("fw.bin"));
  }
  const auto records = Client().Get("/api/v1/records?result=passed&limit=10");
  ASSERT_TRUE(records);
  ASSERT_EQ(records->status, 200);
  const Json rows = Json::parse(records->body)["records"];
  ASSERT_EQ(rows.size(), 4U) << records->body;
  std::set<std::string> recordedSlots;
  for (const Json& row : rows) {
    EXPECT_TRUE(row["passed"].get<bool>());
    recordedSlots.insert(row["slot"]);
    serials.insert(row["serial"].get<std::int64_t>());
  }
  EXPECT_EQ(recordedSlots, std::set<std::string>(slots_.begin(), slots_.end()));
  EXPECT_EQ(serials, (std::set<std::int64_t>{500, 501, 502, 503}));
  EXPECT_EQ(Client().Get("/api/v1/records?result=failed")->body, R"({"records":[]})");
  EXPECT_EQ(Client().Get("/api/v1/records?limit=0")->status, 400);
  const Json stats = Json::parse(Client().Get("/api/v1/stats")->body);
  EXPECT_EQ(stats["station"]["job"]["passed"], 4);
  EXPECT_EQ(stats["station"]["job"]["failed"], 0);
  EXPECT_EQ(stats["slots"]["s2"]["job"]["passed"], 1);

  // The stream carried every slot's end: its attempt and its state.
  std::set<std::string> ended;
  std::set<std::string> passedTiles;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        for (const Json& event : reader.events()) {
          if (event["type"] == "attempt_ended" && event["passed"] == true) {
            ended.insert(event["slot"]);
          } else if (event["type"] == "slot_state" && event["state"] == "passed") {
            passedTiles.insert(event["slot"]);
          }
        }
        return ended.size() == 4 && passedTiles.size() == 4;
      },
      5000));

  server_->Signal(SIGINT);
  EXPECT_EQ(server_->Finish(10000).status, 0);
}

TEST_F(ServeTest, ASlotUnderWayIsBusyUntilAStopEndsItFailedWithItsReason) {
  // The box of s1 never answers its first page: only a stop ends the run.
  ASSERT_TRUE(bench_.StartBox("s1", 1, {"--fault", "no-reply@82"}));
  ASSERT_TRUE(Serve({"--reply-timeout", "0"}));
  ASSERT_TRUE(AllIn("ready", 10000));
  const auto first = Client().Post("/api/v1/slots/s1/start");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 202);
  ASSERT_TRUE(test::WaitFor([&] { return States()["s1"] == "busy"; }, 5000));
  const auto again = Client().Post("/api/v1/slots/s1/start");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 409);
  EXPECT_EQ(Json::parse(again->body)["error"], "slot s1 is busy");
  // No job is loaded under a run.
  const auto job = Client(kEngineer).Put("/api/v1/job?name=fw.bin", test::ReadText(image_),
                                         "application/octet-stream");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->status, 409);
  EXPECT_EQ(Json::parse(job->body)["error"], "a run is under way in slot s1");
  // The other slots start meanwhile.
  EXPECT_EQ(Client().Post("/api/v1/slots/s2/start")->status, 202);
  ASSERT_TRUE(test::WaitFor([&] { return States()["s2"] == "passed"; }, 10000));

  EXPECT_EQ(Client().Post("/api/v1/stop")->status, 202);
  ASSERT_TRUE(test::WaitFor([&] { return States()["s1"] == "failed"; }, 5000));
  const auto slots = Client().Get("/api/v1/slots");
  const Json s1 = Json::parse(slots->body)["slots"][0];
  EXPECT_EQ(s1["name"], "s1");
  EXPECT_FALSE(s1["reason"].get<std::string>().empty()) << s1;
  // A stop ends the runs, not the station: the slot starts again.
  EXPECT_EQ(Client().Post("/api/v1/slots/s3/start")->status, 202);
  ASSERT_TRUE(test::WaitFor([&] { return States()["s3"] == "passed"; }, 10000));
  const Json failed = Json::parse(Client().Get("/api/v1/records?result=failed")->body);
  ASSERT_EQ(failed["records"].size(), 1U) << failed;
  EXPECT_EQ(failed["records"][0]["slot"], "s1");

  // SIGTERM ends the station the same way: the run under way ends at its step and is recorded.
  // (A box that has swallowed a request answers nothing more: s1 gets a fresh one.)
  const std::string faults = bench_.work() + "/s1.faults";
  ASSERT_TRUE(bench_.StartBox("s1", 1, {"--fault", "no-reply@82", "--fault-log", faults}));
  ASSERT_TRUE(
      test::WaitFor([&] { return Client().Post("/api/v1/slots/s1/start")->status == 202; }, 5000));
  // The box has swallowed the request: the run waits for its answer.
  ASSERT_TRUE(test::WaitFor([&] { return !test::ReadText(faults).empty(); }, 10000));
  server_->Signal(SIGTERM);
  EXPECT_EQ(server_->Finish(10000).status, 0);
  const test::PgmOutcome shown = bench_.PgmWithoutBoxes({"--json", "records", "show"});
  std::vector<std::string> slotsFailed;
  std::istringstream lines(shown.out);
  for (std::string line; std::getline(lines, line);) {
    const Json event = Json::parse(line);
    if (event.value("type", "") == "record" && event["passed"] == false) {
      slotsFailed.push_back(event["slot"]);
    }
  }
  EXPECT_EQ(slotsFailed, (std::vector<std::string>{"s1", "s1"})) << shown.out;
}

TEST_F(ServeTest, AnEngineerLoadsAJobThatEveryStartThenProgramsAndABadOneChangesNothing) {
  ASSERT_TRUE(Serve({}, {"--max-job-bytes", "65536"}));
  ASSERT_TRUE(AllIn("ready", 10000));
  const std::string second = bench_.WriteImage("second.bin", 0x3C, 1024);
  const std::string bytes = test::ReadText(second);
  const char* kBinary = "application/octet-stream";
  struct Case {
    const char* name;
    std::string target;
    std::string body;
    const char* token;
    int status;
    std::string error;
  };
  const Case refused[] = {
      {"an operator's token", "/api/v1/job?name=second.bin", bytes, kOperator, 403,
       "loading a job needs an engineer's token"},
      {"an option no job has", "/api/v1/job?name=second.bin&records=none", bytes, kEngineer, 400,
       "records: no option of a job"},
      {"a model that is none", "/api/v1/job?name=second.bin&model=Q9", bytes, kEngineer, 400,
       "--model: Q9 not in {Q5F11,Q5F12,Q5G12}"},
      {"an option SWD does not use", "/api/v1/job?name=second.bin&port=swd&fuse=true", bytes,
       kEngineer, 400, "pgm: --fuse: programming through SWD does not use it"},
      {"a project too short", "/api/v1/job?name=x.qxprj", "short", kEngineer, 400,
       "Project file is too short for its header!"},
      {"a file beyond the limit", "/api/v1/job?name=big.bin", std::string(70000, 'x'), kEngineer,
       413, "the request is too large"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const auto answer = Client(c.token).Put(c.target, c.body, kBinary);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    EXPECT_EQ(Json::parse(answer->body)["error"], c.error);
  }
  EXPECT_EQ(Json::parse(Client().Get("/api/v1/station")->body)["job"]["image_bytes"], 2048 * 4);

  // Its name's path is no path: the file stays in the station's own folder.
  const auto loaded =
      Client(kEngineer).Put("/api/v1/job?name=../../second.bin&model=Q5F12", bytes, kBinary);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->status, 200) << loaded->body;
  const Json job = Json::parse(loaded->body);
  EXPECT_EQ(job["file"], "second.bin");
  EXPECT_EQ(job["model"], "Q5F12");
  EXPECT_EQ(job["image_bytes"], 1024 * 4);
  // Taken as a path from the station's folder in the temporary one, it would have been /second.bin.
  EXPECT_FALSE(std::filesystem::exists("/second.bin"));

  ASSERT_EQ(Client().Post("/api/v1/start")->status, 202);
  ASSERT_TRUE(AllIn("passed", 30000));
  for (const std::string& slot : slots_) {
    SCOPED_TRACE(slot);
    test::ExpectHolds(bench_.Target(slot), bench_.Image("second.bin"));
  }
  const Json rows = Json::parse(Client().Get("/api/v1/records")->body)["records"];
  ASSERT_EQ(rows.size(), 4U);
  EXPECT_EQ(rows[0]["file_name"], "second.bin");
  EXPECT_EQ(rows[0]["model"], "Q5F12");
  server_->Signal(SIGINT);
  EXPECT_EQ(server_->Finish(10000).status, 0);
}

TEST_F(ServeTest, AStationStartedWithoutAJobStartsNothingUntilAnEngineerLoadsOne) {
  const test::PgmOutcome dropped = bench_.Pgm({"serve", "--all", "--port", "swd"});
  EXPECT_EQ(dropped.status, 2);
  EXPECT_NE(dropped.err.find("--port: an option of the job, and serve is given no FILE"),
            std::string::npos)
      << dropped.err;

  ASSERT_TRUE(Serve({}, {"--control", "127.0.0.1:0"}, false));
  ASSERT_TRUE(AllIn("ready", 10000));
  {
    LineClient plc(ControlPort());
    ASSERT_TRUE(plc.connected());
    EXPECT_EQ(plc.Ask(std::string("AUTH ") + kOperator + "\n"), "#OK");
    EXPECT_EQ(plc.Ask("JOB\n"), "#ERR no job is loaded");
    EXPECT_EQ(plc.Ask("START s1\n"), "#ERR no job is loaded");
    EXPECT_EQ(plc.Ask("START\n"), "#ERR no job is loaded");
  }
  EXPECT_TRUE(Json::parse(Client().Get("/api/v1/station")->body)["job"].is_null());
  for (const std::string target : {"/api/v1/slots/s1/start", "/api/v1/start"}) {
    SCOPED_TRACE(target);
    const auto refused = Client().Post(target, "", "text/plain");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409);
    EXPECT_EQ(Json::parse(refused->body)["error"], "no job is loaded");
    if (target == "/api/v1/start") {
      EXPECT_EQ(Json::parse(refused->body)["not_started"]["s2"], "no job");
    }
  }
  EXPECT_EQ(Client().Post("/api/v1/slots/s9/start", "", "text/plain")->status, 404);

  const auto loaded = Client(kEngineer).Put("/api/v1/job?name=fw.bin", test::ReadText(image_),
                                            "application/octet-stream");
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->status, 200) << loaded->body;
  ASSERT_EQ(Client().Post("/api/v1/start", "", "text/plain")->status, 202);
  ASSERT_TRUE(AllIn("passed", 30000));
  for (const std::string& slot : slots_) {
    SCOPED_TRACE(slot);
    test::ExpectHolds(bench_.Target(slot), bench_.Image("fw.bin"));
  }
  server_->Signal(SIGINT);
  EXPECT_EQ(server_->Finish(10000).status, 0);
}

TEST_F(ServeTest, AJobLoadedThroughTheApiIsKeptInTheStationsFolderAndTakenUpAgainAfterAKill) {
  ASSERT_TRUE(Serve({}, {}, false));
  ASSERT_TRUE(AllIn("ready", 10000));
  const auto loaded = Client(kEngineer).Put("/api/v1/job?name=fw.bin&power=true",
                                            test::ReadText(image_), "application/octet-stream");
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->status, 200) << loaded->body;
  // Kept where only the station's user may look.
  const std::filesystem::path kept = std::filesystem::path(bench_.work()) / "loaded-job";
  struct stat folder {};
  ASSERT_EQ(::stat(kept.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::is_regular_file(kept / "fw.bin"));

  // A job refused names its file, never the station's folders, and leaves the kept one.
  const auto refused = Client(kEngineer).Put("/api/v1/job?name=fw.bin&model=Q9",
                                             test::ReadText(image_), "application/octet-stream");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  for (const std::string& folderName :
       {bench_.work(), std::string("loaded-job"), std::string("/tmp")}) {
    EXPECT_EQ(refused->body.find(folderName), std::string::npos) << refused->body;
  }

  server_->Signal(SIGKILL);
  static_cast<void>(server_->Finish(10000));
  ASSERT_TRUE(Serve({}, {}, false));
  const Json job = Json::parse(Client().Get("/api/v1/station")->body)["job"];
  ASSERT_TRUE(job.is_object()) << job;
  EXPECT_EQ(job["file"], "fw.bin");
  ASSERT_TRUE(AllIn("ready", 10000));
  ASSERT_EQ(Client().Post("/api/v1/slots/s1/start", "", "text/plain")->status, 202);
  ASSERT_TRUE(test::WaitFor([&] { return States()["s1"] == "passed"; }, 30000));
  test::ExpectHolds(bench_.Target("s1"), bench_.Image("fw.bin"));
  server_->Signal(SIGINT);
  EXPECT_EQ(server_->Finish(10000).status, 0);
}

TEST_F(ServeTest, TheLineControlPortRunsEachSlotAndShrugsOffWhatIsNoCommand) {
  // The box of s4 never answers its first page: it stays busy until a stop.
  ASSERT_TRUE(bench_.StartBox("s4", 1, {"--fault", "no-reply@82"}));
  ASSERT_TRUE(Serve({"--reply-timeout", "0"}, {"--control", "127.0.0.1:0"}));
  const int port = ControlPort();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(AllIn("ready", 10000));

  LineClient plc(port);
  ASSERT_TRUE(plc.connected());
  struct Exchange {
    std::string sent;
    std::string reply;
  };
  const Exchange before[] = {
      {"START s1\n", "#ERR AUTH first"},
      {"AUTH op-wrong\n", "#ERR the token is not the station's"},
      {std::string("AUTH ") + kOperator + "\r\n", "#OK"},
      {"FROB\n", "#ERR unknown command"},
      {"\n", "#ERR an empty line"},
      {std::string("ST\x01\xff\n", 5), "#ERR the line is not text"},
      {std::string(300, 'A') + "\n", "#ERR the line is too long"},
      {"STATUS s1\n", "#STATE s1 ready"},
      {"STATUS s9\n", "#ERR no slot s9"},
      {"RESULT s1\n", "#STATE s1 ready"},
      {"JOB\n", ""},
      {"START s4\n", "#OK"},
  };
  for (const Exchange& e : before) {
    SCOPED_TRACE(e.sent);
    const std::string reply = plc.Ask(e.sent);
    if (e.sent == "JOB\n") {
      EXPECT_TRUE(std::regex_match(reply, std::regex("#OK fw\\.bin [0-9a-f]{64} Q5F11 multiwire")))
          << reply;
    } else {
      EXPECT_EQ(reply, e.reply);
    }
  }
  ASSERT_TRUE(test::WaitFor([&] { return plc.Ask("STATUS s4\n") == "#STATE s4 busy"; }, 5000));
  EXPECT_EQ(plc.Ask("START s4\n"), "#BUSY");
  EXPECT_EQ(plc.Ask("RESULT s4\n"), "#BUSY");
  // A whole cycle on each other slot: start, wait for the end, read the result.
  std::set<std::string> serials;
  for (const std::string slot : {"s1", "s2", "s3"}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(plc.Ask("START " + slot + "\n"), "#OK");
    std::string result;
    ASSERT_TRUE(test::WaitFor(
        [&] {
          result = plc.Ask("RESULT " + slot + "\n");
          return result.starts_with("#PASS") || result.starts_with("#FAIL");
        },
        10000));
    std::smatch passed;
    ASSERT_TRUE(std::regex_match(result, passed, std::regex("#PASS " + slot + " ([0-9A-F]{8})")))
        << result;
    serials.insert(passed[1]);
  }
  // Numbers of the counter from 500 (s4's run under way holds one too), each handed out once.
  EXPECT_EQ(serials.size(), 3U);
  for (const std::string& serial : serials) {
    EXPECT_GE(serial, "000001F4");
    EXPECT_LE(serial, "000001F7");
  }
  // A second client meanwhile, and one that leaves in the middle of a line.
  {
    LineClient other(port);
    EXPECT_EQ(other.Ask(std::string("AUTH ") + kOperator + "\n"), "#OK");
    LineClient leaving(port);
    leaving.Send("STAT");
  }
  EXPECT_EQ(plc.Ask("STOP\n"), "#OK");
  std::string failed;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        failed = plc.Ask("RESULT s4\n");
        return failed.starts_with("#FAIL");
      },
      5000));
  EXPECT_TRUE(std::regex_match(failed, std::regex("#FAIL s4 [0-9]+ .+"))) << failed;
  EXPECT_EQ(plc.Ask("STATUS\n"), "#STATE s1 passed s2 passed s3 passed s4 failed");
  server_->Signal(SIGINT);
  EXPECT_EQ(server_->Finish(10000).status, 0);
}

TEST_F(ServeTest, ABrowsersPostToTheLineControlPortIsLetGoAndStartsNothing) {
  ASSERT_TRUE(Serve({}, {"--control", "127.0.0.1:0"}));
  const int port = ControlPort();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(AllIn("ready", 10000));
  // What a page's fetch("http://127.0.0.1:PORT/", {method: "POST", mode: "no-cors", body}) sends:
  // not a line of it runs, not even with a token in the body.
  const std::string body = std::string("\nAUTH ") + kOperator + "\nSTART\nSTART s1\n";
  LineClient browser(port);
  ASSERT_TRUE(browser.connected());
  browser.Send("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
               std::to_string(body.size()) +
               "\r\nOrigin: http://attacker.example\r\nSec-Fetch-Mode: no-cors\r\n\r\n" + body);
  EXPECT_TRUE(browser.Closed());
  EXPECT_EQ(browser.ReadLine(), "#ERR an HTTP request: this is the line-control port");
  EXPECT_EQ(browser.ReadLine(), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(AllIn("ready", 0));
  const auto none = Client().Get("/api/v1/records");
  ASSERT_TRUE(none);
  EXPECT_EQ(Json::parse(none->body)["records"].size(), 0U) << none->body;

  // The same lines from a client of the port run: the slot starts and is recorded.
  LineClient plc(port);
  EXPECT_EQ(plc.Ask(std::string("AUTH ") + kOperator + "\n"), "#OK");
  EXPECT_EQ(plc.Ask("START s1\n"), "#OK");
  ASSERT_TRUE(test::WaitFor([&] { return plc.Ask("RESULT s1\n").starts_with("#PASS s1"); }, 10000));
  const auto one = Client().Get("/api/v1/records");
  ASSERT_TRUE(one);
  EXPECT_EQ(Json::parse(one->body)["records"].size(), 1U) << one->body;
  server_->Signal(SIGINT);
  EXPECT_EQ(server_->Finish(10000).status, 0);
}

TEST_F(ServeTest, PgmTokenMakesANewTokenEachTimeThatTheStationTakesAndAShortOneIsRefused) {
  std::vector<std::string> made;
  for (int n = 0; n < 2; ++n) {
    const test::PgmOutcome token = bench_.PgmWithoutBoxes({"token"});
    ASSERT_EQ(token.status, 0) << token.err;
    std::smatch line;
    ASSERT_TRUE(std::regex_match(token.out, line, std::regex("([A-Za-z0-9_-]{43})\n")))
        << token.out;
    made.push_back(line[1]);
  }
  EXPECT_NE(made[0], made[1]);

  const struct {
    const char* what;
    std::string text;
    std::string why;
  } refused[] = {
      {"a short token", "operator " + made[0] + "\n\nengineer 4711\n",
       "tokens:3: a token shorter than 22 characters (128 random bits); pgm token makes one"},
      {"one token for both roles", "operator " + made[0] + "\nengineer " + made[0] + "\n",
       "tokens:2: the token of line 1 again"},
  };
  for (const auto& file : refused) {
    SCOPED_TRACE(file.what);
    std::ofstream(tokens_, std::ios::trunc) << file.text;
    const test::PgmOutcome serve =
        bench_.Pgm({"serve", image_, "--all", "--tokens", tokens_, "--listen", "127.0.0.1:0"});
    EXPECT_EQ(serve.status, 2);
    EXPECT_NE(serve.err.find(file.why), std::string::npos) << serve.err;
    EXPECT_EQ(serve.err.find(made[0]), std::string::npos) << serve.err;
  }

  std::ofstream(tokens_, std::ios::trunc)
      << "operator " << made[0] << "\nengineer " << made[1] << "\n";
  ASSERT_TRUE(Serve({}, {"--control", "127.0.0.1:0"})) << server_->outcome().err;
  const int port = ControlPort();
  ASSERT_NE(port, 0);
  const auto station = Client(made[0].c_str()).Get("/api/v1/station");
  ASSERT_TRUE(station);
  EXPECT_EQ(station->status, 200);
  LineClient plc(port);
  EXPECT_EQ(plc.Ask("AUTH " + made[1] + "\n"), "#OK");
  EXPECT_TRUE(plc.Ask("JOB\n").starts_with("#OK ")) << plc.Ask("JOB\n");
  server_->Signal(SIGINT);
  EXPECT_EQ(server_->Finish(10000).status, 0);
}

TEST_F(ServeTest, ListeningBeyondThisHostNeedsTokensAndATokenFileOthersMayReadIsRefused) {
  const test::PgmOutcome open = bench_.Pgm({"serve", image_, "--all", "--listen", "0.0.0.0:0"});
  EXPECT_EQ(open.status, 2);
  EXPECT_NE(open.err.find("give --tokens"), std::string::npos) << open.err;
  ::chmod(tokens_.c_str(), 0644);
  const test::PgmOutcome shared =
      bench_.Pgm({"serve", image_, "--all", "--tokens", tokens_, "--listen", "127.0.0.1:0"});
  EXPECT_EQ(shared.status, 2);
  EXPECT_NE(shared.err.find("group or others may read or write it"), std::string::npos)
      << shared.err;
  EXPECT_EQ(shared.err.find(kOperator), std::string::npos);
}

TEST_F(ServeTest, UnderASignedJobTheStationTakesOnlyAnotherSignedByAKeyItTrusts) {
  for (const char* key : {"release", "stranger"}) {
    ASSERT_EQ(bench_.PgmWithoutBoxes({"key", "generate", key}).status, 0);
  }
  const auto sign = [&](const char* out, const char* key) {
    const test::PgmOutcome made =
        bench_.PgmWithoutBoxes({"job", "create", image_, "--name", "sensor v2.1", "--out", out,
                                "--sign", key, "--serial-source", "counter:0x900"});
    EXPECT_EQ(made.status, 0) << made.err;
    return test::ReadText(bench_.work() + "/" + out);
  };
  const std::string released = sign("released.pgmjob", "release.key");
  const std::string foreign = sign("foreign.pgmjob", "stranger.key");
  ASSERT_TRUE(Serve({}, {"--trust", "release.pub"}, false));
  ASSERT_TRUE(AllIn("ready", 10000));
  const char* kBinary = "application/octet-stream";
  struct Put {
    const char* what;
    std::string body;
    int status;
    std::string error;  // a part of it
  };
  const Put puts[] = {
      {"a job signed by a stranger", foreign, 400, "pgm: "},
      {"the released job", released, 200, ""},
      {"a plain image under it", test::ReadText(image_), 400,
       "job.pgmjob: not a signed job (--require-signed takes nothing else)"},
  };
  for (const Put& put : puts) {
    SCOPED_TRACE(put.what);
    const auto answer = Client(kEngineer).Put("/api/v1/job?name=job.pgmjob", put.body, kBinary);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, put.status) << answer->body;
    if (put.status != 200) {
      EXPECT_NE(Json::parse(answer->body)["error"].get<std::string>().find(put.error),
                std::string::npos)
          << answer->body;
    }
  }
  // The station's own serial source (counter:500) gives way to the job's.
  const Json station = Json::parse(Client().Get("/api/v1/station")->body);
  EXPECT_EQ(station["serial_source"], "counter:0x900");
  const Json job = station["job"];
  EXPECT_EQ(job["name"], "sensor v2.1");
  EXPECT_TRUE(job["signer"].get<std::string>().starts_with("SHA256:")) << job;
  ASSERT_EQ(Client().Post("/api/v1/start", "", "text/plain")->status, 202);
  ASSERT_TRUE(AllIn("passed", 30000));
  const Json rows = Json::parse(Client().Get("/api/v1/records")->body)["records"];
  ASSERT_EQ(rows.size(), 4U);
  for (const Json& row : rows) {
    EXPECT_EQ(row["job_name"], "sensor v2.1");
    EXPECT_GE(row["serial"].get<std::int64_t>(), 0x900);
  }
  server_->Signal(SIGINT);
  EXPECT_EQ(server_->Finish(10000).status, 0);
}

TEST_F(ServeTest, ASecondStationOnAPortInUseIsRefused) {
  ASSERT_TRUE(Serve());
  const std::string listen = "127.0.0.1:" + std::to_string(port_);
  const test::PgmOutcome second = bench_.Pgm({"serve", image_, "--all", "--listen", listen});
  EXPECT_EQ(second.status, 2);
  EXPECT_NE(second.err.find("pgm: --listen: cannot listen on " + listen), std::string::npos)
      << second.err;
  server_->Signal(SIGINT);
  EXPECT_EQ(server_->Finish(10000).status, 0);
}

// The service's TLS key is its secret: one that group or others may read is refused before the
// station listens, one for its owner alone is handed to the TLS library.
TEST(PgmServeTls, AKeyOthersMayReadIsRefusedBeforeTheStationListens) {
  test::TempFolder work;
  ASSERT_TRUE(test::WriteText(work.path() + "/cert.pem", "-----BEGIN CERTIFICATE-----\n"));
  ASSERT_TRUE(test::WriteText(work.path() + "/key.pem", "-----BEGIN PRIVATE KEY-----\n"));
  struct Case {
    mode_t mode;
    std::string error;
  };
  const Case cases[] = {
      {0644, "pgm: --tls-key: key.pem: group or others may read or write it (chmod 600 key.pem)\n"},
      {0600, "pgm: --tls-cert: the certificate cert.pem or the key key.pem cannot be used\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod((work.path() + "/key.pem").c_str(), c.mode), 0);
    const test::PgmOutcome served =
        test::RunPgm({"--sim-dir", work.path(), "serve", "--all", "--listen", "127.0.0.1:0",
                      "--tls-cert", "cert.pem", "--tls-key", "key.pem"},
                     work.path());
    EXPECT_EQ(served.status, 2);
    EXPECT_EQ(served.err, c.error);
  }
}

}  // namespace
}  // namespace pgm
