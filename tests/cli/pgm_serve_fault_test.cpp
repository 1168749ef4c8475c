// pgm serve when things go wrong around it: streams that leave or lag, a station killed in the
// middle of a run, a box pulled in the middle of one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "serve_station.h"

namespace pgm {
namespace {

using test::EventReader;
using test::Json;
using test::kOperator;
using test::ServeTest;
using Clock = std::chrono::steady_clock;

// The slots whose attempt passed, as the stream told.
std::set<std::string> PassedSlots(const std::vector<Json>& events) {
  std::set<std::string> slots;
  for (const Json& event : events) {
    if (event["type"] == "attempt_ended" && event["passed"] == true) {
      slots.insert(event["slot"]);
    }
  }
  return slots;
}

// An event stream read slowly over a plain socket with a small receive buffer: a client on a
// poor link, or one that has stopped looking.
class SlowStream {
 public:
  explicit SlowStream(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 2048;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::string request =
          std::string("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
          "Authorization: Bearer " + kOperator + "\r\n\r\n";
      connected_ = ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(request.size());
    }
  }
  ~SlowStream() { ::close(fd_); }
  SlowStream(const SlowStream&) = delete;
  SlowStream& operator=(const SlowStream&) = delete;

  bool connected() const { return connected_; }
  // Reads at most `bytes` of what has come; false once the server closed the stream.
  bool Read(std::size_t bytes) {
    char buffer[4096];
    while (bytes > 0) {
      const ssize_t got =
          ::recv(fd_, buffer, std::min(bytes, sizeof buffer), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (got == 0) {
        return false;
      }
      if (got < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      }
      received_.append(buffer, static_cast<std::size_t>(got));
      bytes -= static_cast<std::size_t>(got);
    }
    return true;
  }
  // The attempts' ends read.
  int Ends() const {
    int ends = 0;
    for (auto at = received_.find("\"type\":\"attempt_ended\""); at != std::string::npos;
         at = received_.find("\"type\":\"attempt_ended\"", at + 1)) {
      ++ends;
    }
    return ends;
  }
  // The type of the last event read.
  std::string LastType() const {
    const auto at = received_.rfind("\ndata: ");
    if (at == std::string::npos) {
      return {};
    }
    const auto end = received_.find("\n\n", at + 1);
    if (end == std::string::npos) {
      return {};
    }
    return Json::parse(received_.substr(at + 7, end - at - 7)).value("type", "");
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string received_;
};

TEST_F(ServeTest, AStreamThatLeavesMidRunGivesItsPlaceBackAndTheRunGoesOn) {
  // 64 KB a slot (for a model with room for it): the runs are under way long enough to be left
  // in the middle of.
  image_ = bench_.WriteImage("big.bin", 0x77, 16384);
  ASSERT_TRUE(Serve({}, {"--model", "Q5F12", "--max-clients", "1"}));
  ASSERT_TRUE(AllIn("ready", 10000));
  {
    // The one place is taken: a second stream is refused while the first reads.
    EventReader leaving(port_, kOperator, 40);
    ASSERT_TRUE(test::WaitFor([&] { return !leaving.events().empty(); }, 5000));
    EventReader refused(port_, kOperator);
    ASSERT_TRUE(test::WaitFor([&] { return refused.ended(); }, 5000));
    EXPECT_EQ(refused.status(), 503);

    ASSERT_EQ(Client().Post("/api/v1/start", "", "text/plain")->status, 202);
    ASSERT_TRUE(test::WaitFor([&] { return leaving.ended(); }, 10000));
    EXPECT_GE(leaving.events().size(), 40U);
  }
  ASSERT_TRUE(AllIn("passed", 60000));
  for (const std::string& slot : slots_) {
    SCOPED_TRACE(slot);
    test::ExpectHolds(bench_.Target(slot), bench_.Image("big.bin"));
  }
  // The place the leaving stream held is free again.
  std::unique_ptr<EventReader> next;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        next = std::make_unique<EventReader>(port_, kOperator, 4);
        return test::WaitFor([&] { return next->events().size() == 4 || next->ended(); }, 2000) &&
               next->events().size() == 4;
      },
      20000));
  for (const Json& event : next->events()) {
    EXPECT_EQ(event["type"], "slot_state");
    EXPECT_EQ(event["state"], "passed");
  }
  server_->Signal(SIGINT);
  EXPECT_EQ(server_->Finish(10000).status, 0);
}

TEST_F(ServeTest, FiftySlowStreamsNeitherSlowTheRunsNorMissAnEventUnawares) {
  image_ = bench_.WriteImage("big.bin", 0x77, 16384);
  ASSERT_TRUE(Serve({}, {"--model", "Q5F12"}));
  ASSERT_TRUE(AllIn("ready", 10000));
  // One round of every slot, timed from the start to the last pass that a fast stream sees.
  const auto round = [&] {
    EventReader reader(port_, kOperator);
    const auto begun = Clock::now();
    EXPECT_EQ(Client().Post("/api/v1/start", "", "text/plain")->status, 202);
    EXPECT_TRUE(test::WaitFor([&] { return PassedSlots(reader.events()).size() == 4; }, 60000));
    const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    EXPECT_TRUE(AllIn("passed", 5000));
    return seconds;
  };
  const double alone = round();

  std::vector<std::unique_ptr<SlowStream>> slow;
  for (int i = 0; i < 50; ++i) {
    slow.push_back(std::make_unique<SlowStream>(port_));
    ASSERT_TRUE(slow.back()->connected());
  }
  // Each reads 512 bytes every 50 ms on a thread of the test's while the runs go on.
  std::atomic<bool> reading{true};
  std::thread trickle([&] {
    while (reading) {
      for (const auto& stream : slow) {
        static_cast<void>(stream->Read(512));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const double crowded = std::max(round(), round());
  reading = false;
  trickle.join();
  RecordProperty("seconds_alone", std::to_string(alone));
  RecordProperty("seconds_with_50_slow_streams", std::to_string(crowded));
  EXPECT_LT(crowded, alone * 1.5 + 0.5) << "alone " << alone << " s";

  // Read at full speed now, each stream either holds every slot's end of the two rounds it was
  // open for, or fell too far behind and was told to reload: none misses an event unawares.
  ASSERT_TRUE(test::WaitFor(
      [&] {
        bool all = true;
        for (const auto& stream : slow) {
          static_cast<void>(stream->Read(1 << 20));
          all = all && (stream->LastType() == "reload" || stream->Ends() == 8);
        }
        return all;
      },
      30000));
  server_->Signal(SIGINT);
  EXPECT_EQ(server_->Finish(10000).status, 0);
}

// `pgm serials status`'s count of `what` (reserved, committed, voided).
int SerialCount(const test::BoxBench& bench, const std::string& what) {
  const test::PgmOutcome status = bench.PgmWithoutBoxes({"serials", "status"});
  const auto at = status.out.find(what + ": ");
  return at == std::string::npos ? -1 : std::stoi(status.out.substr(at + what.size() + 2));
}

TEST_F(ServeTest, AStationKilledMidRunLeavesAWholeStoreAndItsReservedNumberIsVoidedAtTheNextStart) {
  // The box of s4 never answers its first page: its run is under way, its number reserved.
  ASSERT_TRUE(bench_.StartBox("s4", 1, {"--fault", "no-reply@82"}));
  ASSERT_TRUE(Serve({"--reply-timeout", "0"}));
  ASSERT_TRUE(AllIn("ready", 10000));
  ASSERT_EQ(Client().Post("/api/v1/start", "", "text/plain")->status, 202);
  ASSERT_TRUE(test::WaitFor(
      [&] {
        const auto states = States();
        return states.at("s1") == "passed" && states.at("s2") == "passed" &&
               states.at("s3") == "passed" && states.at("s4") == "busy";
      },
      20000));
  server_->Signal(SIGKILL);
  server_->Finish(10000);

  EXPECT_EQ(SerialCount(bench_, "reserved"), 1);
  EXPECT_EQ(SerialCount(bench_, "committed"), 3);
  const test::PgmOutcome verified = bench_.PgmWithoutBoxes({"records", "verify"});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;

  // The next start opens the store, voids the number the killed run held, and goes on from it.
  ASSERT_TRUE(bench_.StartBox("s4", 1));
  ASSERT_TRUE(Serve());
  ASSERT_TRUE(AllIn("ready", 10000));
  EXPECT_EQ(SerialCount(bench_, "reserved"), 0);
  EXPECT_EQ(SerialCount(bench_, "voided"), 1);
  ASSERT_EQ(Client().Post("/api/v1/start", "", "text/plain")->status, 202);
  ASSERT_TRUE(test::WaitFor([&] { return SerialCount(bench_, "committed") == 7; }, 20000));
  const Json rows = Json::parse(Client().Get("/api/v1/records?result=passed")->body)["records"];
  std::set<std::int64_t> serials;
  for (const Json& row : rows) {
    serials.insert(row["serial"].get<std::int64_t>());
  }
  EXPECT_EQ(rows.size(), 7U);
  EXPECT_EQ(serials.size(), 7U) << "a number handed out twice";
  server_->Signal(SIGINT);
  EXPECT_EQ(server_->Finish(10000).status, 0);
  const test::PgmOutcome after = bench_.PgmWithoutBoxes({"records", "verify"});
  EXPECT_EQ(after.status, 0) << after.out << after.err;
}

TEST_F(ServeTest, ABoxPulledMidRunFailsItsSlotWithTheReasonWhileTheOthersPass) {
  image_ = bench_.WriteImage("big.bin", 0x77, 16384);
  ASSERT_TRUE(Serve({}, {"--model", "Q5F12"}));
  ASSERT_TRUE(AllIn("ready", 10000));
  ASSERT_EQ(Client().Post("/api/v1/start", "", "text/plain")->status, 202);
  ASSERT_TRUE(test::WaitFor(
      [&] {
        const Json slots = Json::parse(Client().Get("/api/v1/slots")->body)["slots"];
        for (const Json& slot : slots) {
          if (slot["name"] == "s3") {
            return slot["state"] == "busy" && slot["done"].get<std::int64_t>() > 0;
          }
        }
        return false;
      },
      20000));
  bench_.PullBox("s3");
  ASSERT_TRUE(test::WaitFor(
      [&] {
        const auto states = States();
        // Failed in the counts, gone on the board: there is no box to start again.
        return states.at("s3") == "gone" && states.at("s1") == "passed" &&
               states.at("s2") == "passed" && states.at("s4") == "passed";
      },
      60000))
      << server_->outcome().out;
  const Json slots = Json::parse(Client().Get("/api/v1/slots")->body)["slots"];
  for (const Json& slot : slots) {
    if (slot["name"] == "s3") {
      EXPECT_EQ(slot["reason"], "The box is gone (unplugged or switched off).");
      EXPECT_NE(slot["result"], "");
    }
  }
  const auto again = Client().Post("/api/v1/slots/s3/start", "", "text/plain");
  EXPECT_EQ(again->status, 409);
  EXPECT_EQ(Json::parse(again->body)["error"], "slot s3 has no box");

  // Plugged in again, it is ready with nothing of the last box's end, and starts and passes.
  ASSERT_TRUE(bench_.StartBox("s3", 1));
  ASSERT_TRUE(test::WaitFor([&] { return States()["s3"] == "ready"; }, 10000));
  const Json slotsNow = Json::parse(Client().Get("/api/v1/slots")->body);
  for (const Json& slot : slotsNow["slots"]) {
    if (slot["name"] == "s3") {
      EXPECT_EQ(slot["reason"], "") << slot;
    }
  }
  ASSERT_TRUE(test::WaitFor(
      [&] { return Client().Post("/api/v1/slots/s3/start", "", "text/plain")->status == 202; },
      10000));
  ASSERT_TRUE(AllIn("passed", 30000));
  test::ExpectHolds(bench_.Target("s3"), bench_.Image("big.bin"));
  const Json failed = Json::parse(Client().Get("/api/v1/records?result=failed")->body)["records"];
  ASSERT_EQ(failed.size(), 1U);
  EXPECT_EQ(failed[0]["slot"], "s3");
  server_->Signal(SIGINT);
  EXPECT_EQ(server_->Finish(10000).status, 0);
}

TEST_F(ServeTest, AStoreThatCannotBeOpenedFailsTheSlotWithItsReasonEverywhereItIsShown) {
  ASSERT_TRUE(Serve({}, {"--control", "127.0.0.1:0"}));
  const int control = ControlPort();
  ASSERT_NE(control, 0);
  ASSERT_TRUE(AllIn("ready", 10000));
  // The store's folder gives way to a file: the next run cannot open the store.
  const std::filesystem::path records = std::filesystem::path(bench_.work()) / "records";
  std::filesystem::rename(records, records.string() + "-moved");
  std::ofstream(records) << "not a folder";

  test::LineClient plc(control);
  ASSERT_TRUE(plc.connected());
  ASSERT_EQ(plc.Ask(std::string("AUTH ") + kOperator + "\n"), "#OK");
  ASSERT_EQ(plc.Ask("START s1\n"), "#OK");
  ASSERT_TRUE(test::WaitFor([&] { return States()["s1"] == "failed"; }, 20000));
  const Json slotsNow = Json::parse(Client().Get("/api/v1/slots")->body);
  for (const Json& slot : slotsNow["slots"]) {
    if (slot["name"] == "s1") {
      EXPECT_EQ(slot["result"], "NotRecorded");
      EXPECT_EQ(slot["system_code"], 17);
      EXPECT_TRUE(slot["reason"].get<std::string>().starts_with(
          "Records: nothing was sent, as no record could be written: records "))
          << slot;
    }
  }
  const std::string result = plc.Ask("RESULT s1\n");
  EXPECT_TRUE(result.starts_with("#FAIL s1 17 Records: nothing was sent")) << result;
  server_->Signal(SIGINT);
  EXPECT_EQ(server_->Finish(10000).status, 0);
}

}  // namespace
}  // namespace pgm
