/*
 * Repeats a run's attempts and decides after each one whether another may follow. The callback
 * does the work and answers with an AttemptEnd, while the link's state flags tell whether a box is
 * still there. The helpers explain an absent box and pause between attempts.
 */
#include "ops/attempts.h"

#include <condition_variable>
#include <mutex>

#include "ops/connect.h"
#include "ops/link_lines.h"

namespace pgm::ops {

void RunAttempts(Context& context, const AttemptRule& rule, ConnectionResult lastConnection,
                 const std::function<AttemptEnd(int)>& attempt) {
  for (int done = 1; done <= rule.attempts; ++done) {
    context.events.StartAttempt(done);
    AttemptEnd end = attempt(done);
    // Numbered here, so the callback can leave the field at its default.
    end.attempt = done;
    context.events.EndAttempt(end);
    if (!end.wantsAnother) {
      return;
    }
    // Another attempt against no box would only fail again, each time with its message box,
    // and wipe the line that says why.
    if (BoxAbsent(context.link)) {
      SayWhyNoBox(context, lastConnection);
      return;
    }
    if (rule.endsOnStop && context.StopRequested()) {
      return;
    }
    // Three attempts pause twice: nothing follows the last one.
    if (done < rule.attempts) {
      PauseUnlessStopped(context, rule.between);
    }
  }
}

bool BoxAbsent(const ProgrammerLink& link) {
  return link.state().deviceOpen.load() == 0 || link.state().deviceLost.load() == 1;
}

void SayWhyNoBox(Context& context, ConnectionResult lastConnection) {
  std::string_view line = kBoxGoneLine;
  if (context.link.state().deviceLost.load() == 0) {
    line = lastConnection == ConnectionResult::HandshakeFailed ? "Connect error! \r\n"
                                                               : "Remove a programmer!\r\n";
  }
  // The compared text includes the line end, so the lines above must match byte for byte what
  // Connect appends, even the space in "Connect error! ".
  context.events.AppendUnlessLast(Area::Info, line);
}

bool SetUpRun(Context& context, const Target& target, ConnectionResult lastConnection) {
  if (SetUp(context, target) == SetupResult::Done) {
    return true;
  }
  if (BoxAbsent(context.link)) {
    SayWhyNoBox(context, lastConnection);
  }
  context.events.ShowMessage("Set VadPara error!");
  return false;
}

void PauseUnlessStopped(const Context& context, std::chrono::milliseconds duration) {
  // Nobody notifies this local condition and its predicate stays false, so only the timeout or the
  // stop token ends the wait.
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, context.stop, duration, [] { return false; });
}

}  // namespace pgm::ops
