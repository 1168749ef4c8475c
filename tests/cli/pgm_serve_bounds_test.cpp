// pgm serve against clients that are not what they should be: pages of other sites, other names,
// clients that send slowly, endlessly or too much. Each is refused or let go, costs the station a
// bounded amount, holds no one else up, and changes nothing (the slots and the records say so).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "serve_station.h"

namespace pgm {
namespace {

using namespace std::chrono_literals;
using test::Json;
using test::kEngineer;
using test::kOperator;
using test::ServeTest;

// A TCP connection to the station from a loopback address of the test's choosing (the whole of
// 127.0.0.0/8 is this host's), so one test can be many clients.
class RawClient {
 public:
  RawClient(int port, const std::string& from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // False once the station has closed the connection.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) {
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  // Whatever the station sent within `wait`, until it closed the connection; `closed` tells
  // whether it did.
  std::string Read(std::chrono::milliseconds wait, bool* closed = nullptr) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd watched{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
        break;
      }
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        if (closed != nullptr) {
          *closed = true;
        }
        break;
      }
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // One answer: its head and the body its Content-Length declares (empty when none came within
  // `wait`).
  std::string Answer(std::chrono::milliseconds wait) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (const std::size_t head = got.find("\r\n\r\n"); head != std::string::npos) {
        std::smatch match;
        const std::string header = got.substr(0, head);
        const std::size_t length =
            std::regex_search(header, match,
                              std::regex("Content-Length: ([0-9]+)", std::regex::icase))
                ? std::stoul(match[1])
                : 0;
        if (got.size() >= head + 4 + length) {
          return got;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd watched{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
        return got;
      }
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        return got;
      }
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Whether the station closed the connection (after what it had to say) within `wait`.
  bool ClosedWithin(std::chrono::milliseconds wait) {
    bool closed = false;
    Read(wait, &closed);
    return closed;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The status of an answer's first line, 0 when there is none.
int StatusOf(const std::string& answer) {
  std::smatch match;
  return std::regex_search(answer, match, std::regex("^HTTP/1\\.[01] ([0-9]{3})"))
             ? std::stoi(match[1])
             : 0;
}

// The status the station answers `request` (sent whole) with.
int Ask(int port, const std::string& request) {
  RawClient client(port);
  client.Send(request);
  return StatusOf(client.Answer(5s));
}

// The station's resident memory, in KiB.
long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

class ServeBoundsTest : public ServeTest {
 protected:
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Bearer(const char* token) const {
    return std::string("Authorization: Bearer ") + token + "\r\n";
  }
  // The attempts in the store; the station's own records prove what was done.
  std::size_t Records() const {
    const auto got = Client().Get("/api/v1/records");
    return got && got->status == 200 ? Json::parse(got->body)["records"].size() : 9999;
  }
};

TEST_F(ServeBoundsTest, OnlyItsOwnNamesAreAnsweredAndPagesOfOtherSitesMayNotAct) {
  ASSERT_TRUE(Serve({}, {"--server-name", "station7.line.example"}));
  ASSERT_TRUE(AllIn("ready", 10000));
  const std::string token = Bearer(kOperator);
  const std::string own = "http://127.0.0.1:" + std::to_string(port_);
  struct Case {
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      // A name of another site pointed at this host (DNS rebinding): nothing is answered.
      {"GET /api/v1/records HTTP/1.1\r\nHost: rebind.example:" + std::to_string(port_) + "\r\n" +
           token + "\r\n",
       421},
      {"POST /api/v1/start HTTP/1.1\r\nHost: rebind.example\r\n" + token + "\r\n", 421},
      {"GET / HTTP/1.1\r\nHost: rebind.example\r\n\r\n", 421},
      {"GET /api/v1/station HTTP/1.0\r\n" + token + "\r\n", 400},
      // A page of another site, a local file (Origin null), the station on another port.
      {"POST /api/v1/start HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: http://evil.example\r\n" +
           token + "\r\n",
       403},
      {"POST /api/v1/start HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: null\r\n" + token + "\r\n",
       403},
      {"POST /api/v1/stop HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: http://127.0.0.1:1\r\n" +
           token + "\r\n",
       403},
      {"PUT /api/v1/job?name=x.bin HTTP/1.1\r\nHost: " + Host() +
           "\r\nOrigin: https://evil.example\r\n" + Bearer(kEngineer) +
           "Content-Length: 4\r\n\r\nabcd",
       403},
      {"POST /api/v1/slots/s1/start HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: " + own +
           ".evil.example\r\n" + token + "\r\n",
       403},
      // The station's own names: reading is answered.
      {"GET /api/v1/station HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n" + token +
           "\r\n",
       200},
      {"GET /api/v1/station HTTP/1.1\r\nHost: station7.line.example\r\n" + token + "\r\n", 200},
      {"GET /api/v1/station HTTP/1.1\r\nHost: STATION7.line.example.:" + std::to_string(port_) +
           "\r\n" + token + "\r\n",
       200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ask(port_, c.request), c.status) << c.request;
  }
  EXPECT_EQ(Records(), 0u);
  EXPECT_TRUE(AllIn("ready", 1000));

  // The station's own page acts; a client that is no page (no Origin) does too.
  EXPECT_EQ(Ask(port_, "POST /api/v1/slots/s1/start HTTP/1.1\r\nHost: " + Host() +
                           "\r\nOrigin: " + own + "\r\n" + token + "\r\n"),
            202);
  EXPECT_EQ(Ask(port_, "POST /api/v1/slots/s2/start HTTP/1.1\r\nHost: " + Host() + "\r\n" + token +
                           "\r\n"),
            202);
  EXPECT_TRUE(test::WaitFor([&] { return Records() == 2; }, 20000));
}

TEST_F(ServeBoundsTest, TwoHundredSlowClientsHoldNoOneUpAndAreLetGoAtTheTimeLimit) {
  ASSERT_TRUE(Serve());
  // Ten addresses of twenty connections each, every one sending a request a byte at a time.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int address = 2; address < 12; ++address) {
    for (int k = 0; k < 20; ++k) {
      slow.push_back(std::make_unique<RawClient>(port_, "127.0.0." + std::to_string(address)));
      ASSERT_TRUE(slow.back()->connected());
    }
  }
  const std::string dribble = "GET /api/v1/slots HTTP/1.1\r\nHost: " + Host() + "\r\nX-Pad: ";
  std::atomic<bool> done{false};
  std::thread dribbler([&] {
    for (std::size_t at = 0; !done; ++at) {
      for (auto& client : slow) {
        client->Send(std::string(1, at < dribble.size() ? dribble[at] : 'x'));
      }
      std::this_thread::sleep_for(300ms);
    }
  });
  std::this_thread::sleep_for(1s);
  for (int k = 0; k < 5; ++k) {
    const auto asked = std::chrono::steady_clock::now();
    const auto got = Client().Get("/api/v1/station");
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_LT(took, 1s) << "answer " << k;
  }
  // A request's head must be whole within its time limit (10 s), however slowly it comes.
  std::size_t cut = 0;
  for (auto& client : slow) {
    cut += client->ClosedWithin(client == slow.front() ? 12s : 100ms) ? 1 : 0;
  }
  done = true;
  dribbler.join();
  EXPECT_EQ(cut, slow.size());
}

TEST_F(ServeBoundsTest, OneAddressHasAFairShareOfTheConnections) {
  ASSERT_TRUE(Serve());
  // The station's share for one address is 96.
  std::vector<std::unique_ptr<RawClient>> greedy;
  for (int k = 0; k < 96 + 16; ++k) {
    greedy.push_back(std::make_unique<RawClient>(port_, "127.0.0.9"));
  }
  std::size_t turnedAway = 0;
  for (auto& client : greedy) {
    bool closed = false;
    const std::string answer = client->Read(200ms, &closed);
    if (closed && StatusOf(answer) == 503) {
      ++turnedAway;
    }
  }
  EXPECT_EQ(turnedAway, 16u);
  // Another address is served while that one holds its share.
  EXPECT_EQ(Ask(port_, "GET /api/v1/station HTTP/1.1\r\nHost: " + Host() + "\r\n" +
                           Bearer(kOperator) + "\r\n"),
            200);
}

TEST_F(ServeBoundsTest, EndlessHeadersAreRefusedWithinABoundOfMemory) {
  ASSERT_TRUE(Serve());
  const long before = ResidentKib(server_->pid());
  std::string lines;
  for (int k = 0; k < 1000; ++k) {
    lines += "X-Line-" + std::to_string(k) + ": 0123456789abcdef\r\n";
  }
  std::vector<std::thread> clients;
  std::vector<int> statuses(4, 0);
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&, c] {
      RawClient client(port_, "127.0.0." + std::to_string(20 + c));
      client.Send("GET /api/v1/station HTTP/1.1\r\nHost: " + Host() + "\r\n");
      // 400,000 lines, or as many as the station takes before it says no.
      for (int k = 0; k < 400 && client.Send(lines); ++k) {
      }
      statuses[c] = StatusOf(client.Answer(5s));
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  for (int status : statuses) {
    EXPECT_EQ(status, 431);
  }
  EXPECT_LT(ResidentKib(server_->pid()) - before, 16 * 1024);
  EXPECT_EQ(Ask(port_, "GET /api/v1/station HTTP/1.1\r\nHost: " + Host() + "\r\n" +
                           Bearer(kOperator) + "\r\n"),
            200);
}

TEST_F(ServeBoundsTest, ABodyIsJudgedByItsHeadAndAChunkedOneIsCutAtTheCap) {
  ASSERT_TRUE(Serve({}, {"--max-job-bytes", "1048576"}));
  const long before = ResidentKib(server_->pid());
  struct Case {
    std::string head;
    int status;
  };
  const std::string put = "PUT /api/v1/job?name=big.bin HTTP/1.1\r\nHost: " + Host() + "\r\n";
  const std::vector<Case> cases = {
      {put + "Transfer-Encoding: chunked\r\n\r\n", 401},
      {put + Bearer(kOperator) + "Transfer-Encoding: chunked\r\n\r\n", 403},
      {put + Bearer(kEngineer) + "Transfer-Encoding: chunked\r\n\r\n", 413},
      {put + Bearer(kEngineer) + "Content-Length: 314572800\r\n\r\n", 413},
  };
  const std::string chunk = [] {
    const std::string data(1 << 20, 'J');
    return "100000\r\n" + data + "\r\n";
  }();
  for (const Case& c : cases) {
    RawClient client(port_);
    client.Send(c.head);
    // Up to 300 MiB, for as long as the station reads.
    std::size_t sent = 0;
    while (sent < 300 && client.Send(chunk)) {
      ++sent;
    }
    EXPECT_EQ(StatusOf(client.Answer(5s)), c.status) << c.head;
    EXPECT_LT(sent, 300u) << c.head;
  }
  EXPECT_LT(ResidentKib(server_->pid()) - before, 16 * 1024);
  const auto station = Client().Get("/api/v1/station");
  ASSERT_TRUE(station);
  EXPECT_EQ(Json::parse(station->body)["job"]["file"], "fw.bin");
}

TEST_F(ServeBoundsTest, TheApiAnswersWhatItIsAskedAsAClientExpects) {
  ASSERT_TRUE(Serve({}, {}, /*job=*/false));
  ASSERT_TRUE(AllIn("ready", 10000));
  struct Case {
    std::string request;
    int status;
    std::string says;
  };
  const std::string host = "Host: " + Host() + "\r\n";
  const std::vector<Case> cases = {
      {"GET /api/v1/station HTTP/1.1\r\n" + host + "Authorization: bearer " + kOperator +
           "\r\n\r\n",
       200, "\"name\""},
      {"GET /api/v1/station HTTP/1.1\r\n" + host + "Authorization: BEARER  " + kOperator +
           "\r\n\r\n",
       200, "\"name\""},
      {"GET /api/v1/a b HTTP/1.1\r\n" + host + "\r\n", 400, "bad request"},
      {"GET /api/v1/records?since=garbage HTTP/1.1\r\n" + host + Bearer(kOperator) + "\r\n", 400,
       "since"},
      {"GET /api/v1/records?since=2026-12 HTTP/1.1\r\n" + host + Bearer(kOperator) + "\r\n", 200,
       "records"},
      // Nothing can start without a job: the answer says so, and is no success.
      {"POST /api/v1/start HTTP/1.1\r\n" + host + Bearer(kOperator) + "\r\n", 409,
       "no job is loaded"},
      {"DELETE /api/v1/job HTTP/1.1\r\n" + host + Bearer(kEngineer) + "\r\n", 405, "not allowed"},
      {"GET /api/v2/station HTTP/1.1\r\n" + host + Bearer(kOperator) + "\r\n", 404, "no such"},
  };
  for (const Case& c : cases) {
    RawClient client(port_);
    client.Send(c.request);
    const std::string answer = client.Answer(3s);
    EXPECT_EQ(StatusOf(answer), c.status) << c.request;
    EXPECT_NE(answer.find(c.says), std::string::npos) << answer;
  }
  EXPECT_TRUE(AllIn("ready", 1000));
}

}  // namespace
}  // namespace pgm
