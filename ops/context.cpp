/*
 * Binds a stop token to a link, so that a stop aborts the link's waits, at once if it was
 * requested before construction.
 */
#include "ops/context.h"

namespace pgm::ops {

Context::Context(ProgrammerLink& link, Events& events, const Clock& clock, std::stop_token stop)
    : link(link),
      events(events),
      clock(clock),
      stop(stop),
      abortWaits_(stop, std::function<void()>([&link] { link.AbortWaits(); })) {}

bool Context::StopRequested() const {
  return stop.stop_requested() || link.state().abortWait.load() == 1;
}

}  // namespace pgm::ops
