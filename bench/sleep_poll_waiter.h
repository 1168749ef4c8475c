#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "link/reply_waiter.h"

namespace pgm::bench {

// The wait of the design this replaces: sleep 5 ms, then test the flag.
class SleepPollWaiter final : public ReplyWaiter {
 public:
  bool Wait(const std::function<bool()>& ready, std::chrono::milliseconds) override {
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (!ready());
    return true;
  }
  void Wake() override {}
};

}  // namespace pgm::bench
