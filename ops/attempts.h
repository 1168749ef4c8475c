#pragma once

#include <chrono>
#include <functional>

#include "ops/context.h"
#include "ops/results.h"
#include "ops/run_inputs.h"

namespace pgm::ops {

// Runs `attempt` (given its number, from 1) until it asks for no other, the rule's attempts are
// spent, the box is absent or a stop was asked for; each end is told to the events as it comes.
// `lastConnection` says why a box that was never connected is absent.
void RunAttempts(Context& context, const AttemptRule& rule, ConnectionResult lastConnection,
                 const std::function<AttemptEnd(int)>& attempt);

// No box to talk to: none was connected, or the connected one is gone.
bool BoxAbsent(const ProgrammerLink& link);

// Ends the information area with the line that says why no box answers, once.
void SayWhyNoBox(Context& context, ConnectionResult lastConnection);

// The set-up before a run's attempts; when it fails, says why no box answers (when none does)
// and shows "Set VadPara error!".
[[nodiscard]] bool SetUpRun(Context& context, const Target& target,
                            ConnectionResult lastConnection);

// Waits `duration`, or less when a stop is asked for first.
void PauseUnlessStopped(const Context& context, std::chrono::milliseconds duration);

}  // namespace pgm::ops
