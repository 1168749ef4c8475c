#pragma once

#include <functional>
#include <stop_token>

#include "common/clock.h"
#include "link/programmer_link.h"
#include "ops/events.h"

namespace pgm::ops {

// What an operation works over: one link to one box, where it reports, the clock of its time
// lines, and the token that stops it. A stop ends the wait under way at once (the link's waits
// all end from then on) and the operation between two of its steps. One operation per link at a
// time; operations on different links may run in parallel.
class Context {
 public:
  Context(ProgrammerLink& link, Events& events, const Clock& clock, std::stop_token stop = {});
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // A stop was asked for, through the token or the link's own abort.
  bool StopRequested() const;

  ProgrammerLink& link;
  Events& events;
  const Clock& clock;
  const std::stop_token stop;

 private:
  std::stop_callback<std::function<void()>> abortWaits_;
};

}  // namespace pgm::ops
