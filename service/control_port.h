#pragma once

#include <atomic>
#include <cstddef>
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

// The station's line-control port for test rigs and PLCs: one command a line, one reply a line.
//   AUTH <token>      #OK, or #ERR (every other command needs it when the station has tokens)
//   START [slot]      #OK, #BUSY, or #ERR why; without a slot, every slot that may start
//   STOP              #OK: the runs under way end at their current step
//   STATUS [slot]     #STATE <slot> <state>; without a slot, every slot's pair on the line
//   RESULT <slot>     #PASS <slot> <serial>, #FAIL <slot> <code> <reason>, #BUSY, or #STATE
//                     <slot> <state> before the slot's first end
//   JOB               #OK <file> <sha256> <model> <port>
// An unknown command, a line longer than 256 bytes or one with bytes that are not text get #ERR,
// and the client goes on; nothing a client sends ends the station.
class ControlPort {
 public:
  ControlPort(StationActions actions, SlotBoard& board, std::optional<AccessTokens> tokens);
  ~ControlPort();
  ControlPort(const ControlPort&) = delete;
  ControlPort& operator=(const ControlPort&) = delete;

  // Listens on `host`:`port` (0: any free port) and serves on threads of its own; false, with
  // the reason, when it cannot.
  [[nodiscard]] bool Start(const std::string& host, int port, std::string& error);
  int port() const { return port_; }
  // Every client is let go and the port closed.
  void Stop();

  // The reply to one line of a client that has (or needs no) authority; `authorized` changes
  // with AUTH.
  std::string Reply(const std::string& line, bool& authorized);

 private:
  struct Client {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  void Accept();
  void Serve(int client);

  StationActions actions_;
  SlotBoard& board_;
  const std::optional<AccessTokens> tokens_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written to when the port stops
  int port_ = 0;
  std::mutex mutex_;
  std::vector<Client> clients_;
  std::jthread acceptor_;
};

}  // namespace pgm::service
