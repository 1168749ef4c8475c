#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/access_tokens.h"
#include "service/http_api.h"
#include "service/slot_board.h"

namespace pgm::service {

// What the line-control port allows its clients, so that none of them, and no one address, can
// hold the port, the station's shutdown or the tokens' secrecy.
struct ControlLimits {
  // Clients at once; one more is told "#ERR too many clients" and let go.
  std::size_t clients = 16;
  // Clients at once from one address (an IPv6 address's /64) that have not yet given a token;
  // one more from it is told "#ERR too many clients from this address" and let go.
  std::size_t unauthorizedPerAddress = 4;
  // A client of a station with tokens that has given none that is right by then is let go.
  std::chrono::milliseconds authTime{10'000};
  // A client whose reply cannot be written whole by then (it sends and never reads) is let go.
  std::chrono::milliseconds writeTime{5'000};
  // After a wrong AUTH, the next AUTH from the same address (on any of its connections) is
  // looked at only this long after it, twice as long after each further wrong one up to
  // `longestAuthDelay`; a right one starts again from nothing.
  std::chrono::milliseconds firstAuthDelay{100};
  std::chrono::milliseconds longestAuthDelay{5'000};
};

// The station's line-control port for test rigs and PLCs: one command a line, one reply a line.
//   AUTH <token>      #OK, or #ERR (every other command needs it when the station has tokens)
//   START [slot]      #OK, #BUSY, or #ERR why; without a slot, every slot that may start
//   STOP              #OK: the runs under way end at their current step
//   STATUS [slot]     #STATE <slot> <state>; without a slot, every slot's pair on the line
//   RESULT <slot>     #PASS <slot> <serial>, #FAIL <slot> <code> <reason>, #BUSY, or #STATE
//                     <slot> <state> before the slot's first end
//   JOB               #OK <file> <sha256> <model> <port>
// An unknown command, a line longer than 256 bytes or one with bytes that are not text get #ERR,
// and the client goes on; nothing a client sends ends the station. A client whose first line
// (blank lines aside) is no line of this port - an HTTP request line or header, as a browser
// sends when a page posts to the port, a line too long or not text - is let go with "#ERR" and
// nothing of what it sent is run.
class ControlPort {
 public:
  ControlPort(StationActions actions, SlotBoard& board, std::optional<AccessTokens> tokens,
              ControlLimits limits = {});
  ~ControlPort();
  ControlPort(const ControlPort&) = delete;
  ControlPort& operator=(const ControlPort&) = delete;

  // Listens on `host`:`port` (0: any free port) and serves on threads of its own; false, with
  // the reason, when it cannot.
  [[nodiscard]] bool Start(const std::string& host, int port, std::string& error);
  int port() const { return port_; }
  // Every client is let go and the port closed, at once, whatever the clients do.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Client {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  // An address's wrong AUTHs: how many since its last right one, and when its next is looked at.
  struct Guesses {
    int wrong = 0;
    Clock::time_point next{};
  };
  void Accept();
  void Serve(int client, const std::string& address);
  // AUTH's reply, once the address's turn comes; none when the client is to be let go first
  // (the port stops, or `deadline` passes).
  std::optional<std::string> Authorize(const std::vector<std::string>& words,
                                       const std::string& address, bool& authorized,
                                       std::optional<Clock::time_point> deadline);
  // Whether the port stops, waiting for it until `until` at most.
  bool StopsBy(Clock::time_point until) const;
  // Writes `reply` and its newline whole within the write time; false when it cannot.
  bool Send(int client, const std::string& reply) const;
  void LeaveUnauthorized(const std::string& address);
  // The reply to a line of text (other than AUTH at a station with tokens) of a client that has
  // authority, or not.
  std::string Reply(const std::string& line, bool authorized);

  StationActions actions_;
  SlotBoard& board_;
  const std::optional<AccessTokens> tokens_;
  const ControlLimits limits_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written to when the port stops
  int port_ = 0;
  std::mutex mutex_;
  std::vector<Client> clients_;
  std::map<std::string, std::size_t> unauthorized_;  // by address
  std::mutex guessesMutex_;
  std::map<std::string, Guesses> guesses_;  // by address
  std::jthread acceptor_;
};

}  // namespace pgm::service
