// The line-control port over real sockets, in this process: what it lets a client do that sends
// HTTP, that holds a place without a token, that never reads its replies, or that guesses tokens.
#include "service/control_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/box_host.h"
#include "support/temp_folder.h"

namespace pgm::service {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kToken[] = "op4c1d7e90a2Qm8sZkX3vT7nLw5yHb2jRfE6uPqA9dN";
constexpr char kWrongToken[] = "op4c1d7e90a2Qm8sZkX3vT7nLw5yHb2jRfE6uPqA9dM";

double MillisecondsSince(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// A plain TCP client of the port, from 127.0.0.1 or another loopback address.
class LineClient {
 public:
  explicit LineClient(int port, const char* from = "127.0.0.1", int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~LineClient() { ::close(fd_); }
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  void Send(const std::string& bytes) {
    static_cast<void>(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
  }
  std::string Ask(const std::string& bytes) {
    Send(bytes);
    return ReadLine();
  }
  // The next line, without its newline; empty when none came in `within` or the port closed.
  std::string ReadLine(std::chrono::milliseconds within = 5s) {
    const auto end = Clock::now() + within;
    for (;;) {
      if (const auto at = pending_.find('\n'); at != std::string::npos) {
        std::string line = pending_.substr(0, at);
        pending_.erase(0, at + 1);
        return line;
      }
      if (closed_ || Clock::now() > end) {
        return {};
      }
      Receive(20);
    }
  }
  // Whether the port closed the connection within `within`; the lines it sent before go to
  // `lines`.
  bool Closed(std::vector<std::string>& lines, std::chrono::milliseconds within = 3s) {
    const auto end = Clock::now() + within;
    while (!closed_ && Clock::now() < end) {
      Receive(20);
    }
    for (auto at = pending_.find('\n'); at != std::string::npos; at = pending_.find('\n')) {
      lines.push_back(pending_.substr(0, at));
      pending_.erase(0, at + 1);
    }
    return closed_;
  }

 private:
  // Takes what came within `ms`; false when nothing did.
  bool Receive(int ms) {
    pollfd watched{fd_, POLLIN, 0};
    if (::poll(&watched, 1, ms) <= 0) {
      return false;
    }
    char buffer[4096];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      closed_ = true;
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string pending_;
};

// A port over a board of two slots whose starts are counted.
class ControlPortTest : public ::testing::Test {
 protected:
  ControlPortTest() {
    actions_.start = [this](const std::string& slot) {
      if (slot != "s1" && slot != "s2") {
        return StartAnswer::UnknownSlot;
      }
      ++starts_;
      return StartAnswer::Started;
    };
    actions_.startAll = [this] {
      starts_ += 2;
      return Json{{"started", {"s1", "s2"}}, {"not_started", Json::object()}};
    };
    actions_.stop = [] {};
    actions_.station = [] { return Json{{"job", nullptr}}; };
    board_.Present({"s1", "s2"});
  }

  // Opens the port on 127.0.0.1, with a token file of kToken when `tokens`.
  void Open(bool tokens, ControlLimits limits = {}) {
    std::optional<AccessTokens> loaded;
    if (tokens) {
      const std::string path = folder_.path() + "/tokens";
      std::ofstream(path) << "operator " << kToken << "\n";
      ::chmod(path.c_str(), 0600);
      std::string error;
      loaded = AccessTokens::Load(path, error);
      ASSERT_TRUE(loaded) << error;
    }
    port_ = std::make_unique<ControlPort>(actions_, board_, std::move(loaded), limits);
    std::string error;
    ASSERT_TRUE(port_->Start("127.0.0.1", 0, error)) << error;
  }

  // Sends lines until the port stops taking them: it is stuck writing replies the client never
  // reads. False when it never got stuck, or when it let the client go while it was being fed.
  static bool FeedUntilStuck(LineClient& client) {
    ::fcntl(client.fd(), F_SETFL, ::fcntl(client.fd(), F_GETFL) | O_NONBLOCK);
    std::string lines;
    for (int n = 0; n < 8192; ++n) {
      lines += "STATUS\n";
    }
    auto stuckSince = Clock::now();
    bool stuck = false;
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end) {
      const ssize_t sent = ::send(client.fd(), lines.data(), lines.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        stuck = false;
        continue;
      }
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return false;
      }
      if (!stuck) {
        stuck = true;
        stuckSince = Clock::now();
      } else if (Clock::now() - stuckSince > 200ms) {
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  test::TempFolder folder_;
  std::atomic<int> starts_{0};
  StationActions actions_;
  SlotBoard board_{
      {"s1", "s2"}, [](const std::string&) { return std::string(); }, [](const Json&) {}};
  std::unique_ptr<ControlPort> port_;
};

TEST_F(ControlPortTest, AClientWhoseFirstLineIsHttpIsLetGoAndNothingItSentRuns) {
  // Without tokens (a station on the loopback interface): what a page in a browser can reach.
  ASSERT_NO_FATAL_FAILURE(Open(false));
  const int port = port_->port();
  const std::string browserPost =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nConnection: keep-alive\r\nContent-Length: 7\r\nsec-ch-ua-platform: \"Linux\"\r\n"
      "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/120.0.0.0 Safari/537.36\r\nContent-Type: text/plain;charset=UTF-8\r\n"
      "Accept: */*\r\nOrigin: http://attacker.example\r\nSec-Fetch-Site: cross-site\r\n"
      "Sec-Fetch-Mode: no-cors\r\nReferer: http://attacker.example/\r\n"
      "Accept-Encoding: gzip, deflate, br\r\nAccept-Language: en-US,en;q=0.9\r\n\r\n\nSTART\n";
  struct Case {
    const char* name;
    std::string sent;
    std::string refusal;  // the port's last word
  };
  const Case cases[] = {
      {"a browser's POST of \"\\nSTART\\n\"", browserPost,
       "#ERR an HTTP request: this is the line-control port"},
      {"a request line", "POST / HTTP/1.1\nSTART s1\n",
       "#ERR an HTTP request: this is the line-control port"},
      {"a GET of HTTP/1.0", "GET /x HTTP/1.0\r\n\r\nSTART\r\n",
       "#ERR an HTTP request: this is the line-control port"},
      {"any method, any target", "FROB http://127.0.0.1:1/?a=b http/2\nSTART\n",
       "#ERR an HTTP request: this is the line-control port"},
      {"the HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\nSTART\n",
       "#ERR an HTTP request: this is the line-control port"},
      {"a header", "Host: 127.0.0.1\r\nSTART s2\r\n",
       "#ERR an HTTP request: this is the line-control port"},
      {"a header without a space", "content-type:text/plain\nSTART\n",
       "#ERR an HTTP request: this is the line-control port"},
      {"a request line after blank lines", "\r\n\nPUT /a HTTP/1.1\r\n\r\nSTART\n",
       "#ERR an HTTP request: this is the line-control port"},
      {"a request line too long to be looked at",
       "GET /" + std::string(400, 'a') + " HTTP/1.1\r\n\r\n\nSTART\n", "#ERR the line is too long"},
      {"a TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\nSTART\n", 17),
       "#ERR the line is not text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineClient client(port);
    ASSERT_TRUE(client.connected());
    client.Send(c.sent);
    std::vector<std::string> lines;
    EXPECT_TRUE(client.Closed(lines));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.refusal);
    for (const std::string& line : lines) {
      EXPECT_TRUE(line.starts_with("#ERR")) << line;
    }
    EXPECT_EQ(starts_.load(), 0);
  }

  // A client of the port is not taken for one (a slot's name may hold a colon), and the same
  // START from it runs: the count above would have seen one.
  LineClient plc(port);
  EXPECT_EQ(plc.Ask("STATUS s1:1.0\n"), "#ERR no slot s1:1.0");
  EXPECT_EQ(plc.Ask("\nSTART\n"), "#ERR an empty line");
  EXPECT_EQ(plc.ReadLine(), "#OK");
  EXPECT_EQ(starts_.load(), 2);
  // After its first line, what looks like HTTP is a line like any other.
  EXPECT_EQ(plc.Ask("Host: 127.0.0.1\n"), "#ERR unknown command");
  EXPECT_EQ(plc.Ask("START s1\n"), "#OK");
  EXPECT_EQ(starts_.load(), 3);
}

TEST_F(ControlPortTest, ClientsWithoutATokenAreLetGoAfterTheLimitAndNoAddressTakesEveryPlace) {
  ASSERT_NO_FATAL_FAILURE(
      Open(true, {.clients = 4, .unauthorizedPerAddress = 4, .authTime = 400ms}));
  const int port = port_->port();
  const auto opened = Clock::now();
  std::vector<std::unique_ptr<LineClient>> idle;
  for (int n = 0; n < 4; ++n) {
    idle.push_back(std::make_unique<LineClient>(port));
  }
  // Every place is held: the next client is turned away.
  {
    LineClient turnedAway(port);
    std::vector<std::string> lines;
    EXPECT_TRUE(turnedAway.Closed(lines));
    EXPECT_EQ(lines, std::vector<std::string>{"#ERR too many clients"});
  }
  // At the limit each idle client is let go, whatever it sent meanwhile.
  idle[1]->Send("STATUS\n");
  EXPECT_EQ(idle[1]->ReadLine(), "#ERR AUTH first");
  idle[2]->Send("AUTH " + std::string(kWrongToken) + "\n");
  EXPECT_EQ(idle[2]->ReadLine(), "#ERR the token is not the station's");
  idle[3]->Send("STAT");
  for (const auto& client : idle) {
    std::vector<std::string> lines;
    EXPECT_TRUE(client->Closed(lines));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "#ERR no AUTH in time");
  }
  EXPECT_GE(MillisecondsSince(opened), 400);
  EXPECT_LT(MillisecondsSince(opened), 3000);

  // A new client then gets in (once the port has seen the others' threads end); once it gave
  // its token, it stays past the limit.
  std::unique_ptr<LineClient> plc;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        plc = std::make_unique<LineClient>(port);
        return plc->Ask("STATUS s1\n") == "#ERR AUTH first";
      },
      2000));
  EXPECT_EQ(plc->Ask("AUTH " + std::string(kToken) + "\n"), "#OK");
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(plc->Ask("STATUS s1\n"), "#STATE s1 ready");
}

TEST_F(ControlPortTest, OneAddressHoldsAFewPlacesWithoutATokenAndOthersStillGetIn) {
  ASSERT_NO_FATAL_FAILURE(Open(true, {.clients = 16, .unauthorizedPerAddress = 2}));
  const int port = port_->port();
  LineClient first(port);
  LineClient second(port);
  ASSERT_EQ(first.Ask("STATUS\n"), "#ERR AUTH first");
  ASSERT_EQ(second.Ask("STATUS\n"), "#ERR AUTH first");
  {
    LineClient third(port);
    std::vector<std::string> lines;
    EXPECT_TRUE(third.Closed(lines));
    EXPECT_EQ(lines, std::vector<std::string>{"#ERR too many clients from this address"});
  }
  // Another address is not held back by this one.
  LineClient other(port, "127.0.0.2");
  EXPECT_EQ(other.Ask("AUTH " + std::string(kToken) + "\n"), "#OK");
  // A client that gave its token no longer counts among its address's without one.
  EXPECT_EQ(first.Ask("AUTH " + std::string(kToken) + "\n"), "#OK");
  LineClient third(port);
  EXPECT_EQ(third.Ask("STATUS\n"), "#ERR AUTH first");
  EXPECT_EQ(third.Ask("AUTH " + std::string(kToken) + "\n"), "#OK");
  EXPECT_EQ(third.Ask("STATUS s2\n"), "#STATE s2 ready");
}

TEST_F(ControlPortTest, AClientThatNeverReadsIsLetGoAtTheWriteLimit) {
  ASSERT_NO_FATAL_FAILURE(Open(false, {.clients = 1, .writeTime = 300ms}));
  const int port = port_->port();
  LineClient stuck(port, "127.0.0.1", 4096);
  ASSERT_EQ(stuck.Ask("STATUS s1\n"), "#STATE s1 ready");
  // It holds the only place while it is fed.
  {
    LineClient turnedAway(port);
    std::vector<std::string> lines;
    EXPECT_TRUE(turnedAway.Closed(lines));
    EXPECT_EQ(lines, std::vector<std::string>{"#ERR too many clients"});
  }
  const auto fed = Clock::now();
  std::thread feeder([&] { FeedUntilStuck(stuck); });
  // Within the write limit of the port's getting stuck, the place is free again.
  std::string reply;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        LineClient next(port);
        reply = next.Ask("STATUS s2\n");
        return reply == "#STATE s2 ready";
      },
      10000))
      << reply;
  EXPECT_GE(MillisecondsSince(fed), 300);
  feeder.join();
}

TEST_F(ControlPortTest, StopReturnsAtOnceWhateverTheClientsDo) {
  ASSERT_NO_FATAL_FAILURE(Open(
      true, {.authTime = 60s, .writeTime = 60s, .firstAuthDelay = 60s, .longestAuthDelay = 60s}));
  const int port = port_->port();
  // One that sends and never reads, one waiting for its address's turn at AUTH, one idle, one
  // in the middle of a line.
  LineClient stuck(port, "127.0.0.2", 4096);
  ASSERT_EQ(stuck.Ask("AUTH " + std::string(kToken) + "\n"), "#OK");
  ASSERT_TRUE(FeedUntilStuck(stuck));
  LineClient guessing(port);
  ASSERT_EQ(guessing.Ask("AUTH " + std::string(kWrongToken) + "\n"),
            "#ERR the token is not the station's");
  guessing.Send("AUTH " + std::string(kToken) + "\n");
  LineClient idle(port, "127.0.0.3");
  LineClient halfway(port, "127.0.0.4");
  halfway.Send("STAT");
  std::this_thread::sleep_for(100ms);

  const auto stopping = Clock::now();
  port_->Stop();
  EXPECT_LT(MillisecondsSince(stopping), 1000);
  std::vector<std::string> lines;
  EXPECT_TRUE(guessing.Closed(lines, 1s));
  EXPECT_TRUE(idle.Closed(lines, 1s));
  EXPECT_TRUE(halfway.Closed(lines, 1s));
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "#OK"), lines.end());
}

TEST_F(ControlPortTest, EachWrongAuthOfAnAddressMakesItsNextWaitLongerAndARightOneStillGetsIn) {
  ASSERT_NO_FATAL_FAILURE(Open(true, {.firstAuthDelay = 50ms, .longestAuthDelay = 400ms}));
  const int port = port_->port();
  const std::string wrong = "AUTH " + std::string(kWrongToken) + "\n";
  LineClient guesser(port);
  // Six guesses: the first at once, then 50, 100, 200, 400 and 400 ms (the longest) apart.
  const double expected[] = {0, 50, 100, 200, 400, 400};
  auto last = Clock::now();
  const auto guessing = Clock::now();
  for (const double apart : expected) {
    SCOPED_TRACE(apart);
    EXPECT_EQ(guesser.Ask(wrong), "#ERR the token is not the station's");
    const double took = MillisecondsSince(last);
    EXPECT_GE(took, apart - 20);  // less the time its reply took to come
    EXPECT_LT(took, apart + 1000);
    last = Clock::now();
  }
  EXPECT_GE(MillisecondsSince(guessing), 1150);

  // The wait is the address's, on any of its connections; another address is not slowed.
  LineClient elsewhere(port, "127.0.0.2");
  const auto asked = Clock::now();
  EXPECT_EQ(elsewhere.Ask(wrong), "#ERR the token is not the station's");
  EXPECT_LT(MillisecondsSince(asked), 200);
  LineClient second(port);
  EXPECT_EQ(second.Ask("AUTH " + std::string(kToken) + "\n"), "#OK");
  EXPECT_GE(MillisecondsSince(last), 400 - 20);  // 400 ms after the last guess
  EXPECT_EQ(second.Ask("START s1\n"), "#OK");
  EXPECT_EQ(starts_.load(), 1);

  // A right one starts the address again from nothing.
  const auto after = Clock::now();
  EXPECT_EQ(guesser.Ask(wrong), "#ERR the token is not the station's");
  EXPECT_LT(MillisecondsSince(after), 200);
  const auto next = Clock::now();
  EXPECT_EQ(guesser.Ask("AUTH " + std::string(kToken) + "\n"), "#OK");
  EXPECT_GE(MillisecondsSince(next), 50 - 20);
  EXPECT_LT(MillisecondsSince(next), 300);
}

}  // namespace
}  // namespace pgm::service
