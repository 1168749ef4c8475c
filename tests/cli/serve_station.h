// A station for the tests of pgm serve: a pgm serve process over boxsim processes, and the
// clients a line would use (HTTP, the event stream, the line-control port).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "box_bench.h"

namespace pgm::test {

using Json = nlohmann::json;

// Tokens as pgm token makes them (256 bits in base64url).
inline constexpr char kOperator[] = "op4c1d7e90a2Qm8sZkX3vT7nLw5yHb2jRfE6uPqA9dN";
inline constexpr char kEngineer[] = "eng93b7f01e5cVh4tYp8mKz2xWq6sJd1gNc7rBu3fLa";

// A station of four slots served by pgm serve on a port of its own, with a token file.
class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& slot : slots_) {
      ASSERT_TRUE(bench_.StartBox(slot, 1));
    }
    image_ = bench_.WriteImage("fw.bin", 0x5A, 2048);
    tokens_ = bench_.work() + "/tokens";
    std::ofstream(tokens_) << "operator " << kOperator << "\nengineer " << kEngineer << "\n";
    ::chmod(tokens_.c_str(), 0600);
  }

  // Starts pgm serve, pgm's own options `global` before it and `more` after; true once it told
  // where it listens.
  // Without `job`, the station starts with none.
  bool Serve(const std::vector<std::string>& global = {}, const std::vector<std::string>& more = {},
             bool job = true) {
    std::vector<std::string> arguments = {"serve",           "--all",      "--tokens",
                                          tokens_,           "--listen",   "127.0.0.1:0",
                                          "--serial-source", "counter:500"};
    if (job) {
      arguments.insert(arguments.begin() + 1, image_);
    }
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.insert(arguments.begin(), global.begin(), global.end());
    arguments.insert(arguments.begin(), {"--sim-dir", bench_.devices()});
    server_.emplace(arguments, bench_.work());
    if (!server_->WaitForOutput("/\n", 10000)) {
      return false;
    }
    std::smatch match;
    const std::string out = server_->outcome().out;
    if (!std::regex_search(out, match, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"))) {
      return false;
    }
    port_ = std::stoi(match[1]);
    return true;
  }

  // The line-control port the server told, 0 when it told none.
  int ControlPort() {
    if (!server_->WaitForOutput("pgm serve: control", 5000)) {
      return 0;
    }
    std::smatch match;
    const std::string out = server_->outcome().out;
    return std::regex_search(out, match, std::regex("control 127\\.0\\.0\\.1:([0-9]+)"))
               ? std::stoi(match[1])
               : 0;
  }

  httplib::Client Client(const char* token = kOperator) const {
    httplib::Client client("127.0.0.1", port_);
    if (token != nullptr) {
      client.set_bearer_token_auth(token);
    }
    client.set_read_timeout(std::chrono::seconds(10));
    return client;
  }

  // The slots' states, by slot.
  std::map<std::string, std::string> States() const {
    std::map<std::string, std::string> states;
    const auto got = Client().Get("/api/v1/slots");
    if (got && got->status == 200) {
      const Json slots = Json::parse(got->body)["slots"];
      for (const Json& slot : slots) {
        states[slot["name"]] = slot["state"];
      }
    }
    return states;
  }

  bool AllIn(const std::string& state, int timeoutMs) const {
    return test::WaitFor(
        [&] {
          const auto states = States();
          return states.size() == slots_.size() &&
                 std::all_of(states.begin(), states.end(),
                             [&](const auto& entry) { return entry.second == state; });
        },
        timeoutMs);
  }

  const std::vector<std::string> slots_ = {"s1", "s2", "s3", "s4"};
  BoxBench bench_;
  std::string image_;
  std::string tokens_;
  std::optional<test::PgmProcess> server_;
  int port_ = 0;
};

// The events of a stream, read on a thread of their own until the stream ends, or until the
// reader has `leaveAfter` events (0: never) and leaves in the middle of the stream.
class EventReader {
 public:
  EventReader(int port, const char* token, std::size_t leaveAfter = 0)
      : client_("127.0.0.1", port) {
    thread_ = std::thread([this, port, token, leaveAfter] {
      httplib::Client& client = client_;
      client.set_bearer_token_auth(token);
      client.set_read_timeout(std::chrono::seconds(60));
      std::string pending;
      const auto got = client.Get("/api/v1/events", [&](const char* data, std::size_t length) {
        pending.append(data, length);
        std::lock_guard lock(mutex_);
        for (auto end = pending.find("\n\n"); end != std::string::npos;
             end = pending.find("\n\n")) {
          const std::string block = pending.substr(0, end);
          pending.erase(0, end + 2);
          if (block.starts_with("data: ")) {
            events_.push_back(Json::parse(block.substr(6)));
          }
        }
        return !stop_.load() && (leaveAfter == 0 || events_.size() < leaveAfter);
      });
      std::lock_guard lock(mutex_);
      // A refused stream's answer comes whole; one read to its end has no status to tell.
      status_ = got ? got->status : 0;
      ended_ = true;
    });
  }
  // Leaves the stream at once, without waiting for its next event.
  ~EventReader() {
    stop_ = true;
    client_.stop();
    thread_.join();
  }
  std::vector<Json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Whether the stream ended, and its status (0 when it was cut or left).
  bool ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  int status() {
    std::lock_guard lock(mutex_);
    return status_;
  }

 private:
  httplib::Client client_;
  std::mutex mutex_;
  std::vector<Json> events_;
  bool ended_ = false;
  int status_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A plain TCP client of the line-control port: a line out, a line back.
class LineClient {
 public:
  explicit LineClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~LineClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  void Send(const std::string& bytes) {
    static_cast<void>(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
  }
  // Sends `bytes` as they are, and reads the reply's line (empty when none came in 5 s).
  std::string Ask(const std::string& bytes) {
    Send(bytes);
    return ReadLine();
  }
  std::string ReadLine() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      if (const auto at = pending_.find('\n'); at != std::string::npos) {
        std::string line = pending_.substr(0, at);
        pending_.erase(0, at + 1);
        return line;
      }
      pollfd watched{fd_, POLLIN, 0};
      if (std::chrono::steady_clock::now() > end || ::poll(&watched, 1, 100) < 0) {
        return {};
      }
      char buffer[512];
      if (watched.revents != 0) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
          return {};
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  // Whether the port closed the connection within 5 s; the lines it sent before are read after.
  bool Closed() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      pollfd watched{fd_, POLLIN, 0};
      if (::poll(&watched, 1, 100) > 0) {
        char buffer[512];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
          return true;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
      }
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

}  // namespace pgm::test
