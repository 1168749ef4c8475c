#pragma once

#include "ops/context.h"
#include "ops/results.h"
#include "ops/run_inputs.h"

namespace pgm::ops {

// The SWD run: the set-up once, then per attempt the connect and memory test, the mini run, the
// erase, the image in 128-word pages and the final check of the box's sum. A page or a check
// that fails is followed by an erase, so no half-written or bad image stays in the target.
struct SwdRun {
  ImageRecord image;
  Target target;
  AttemptRule attempts;
  ConnectionResult lastConnection = ConnectionResult::Connected;
};

[[nodiscard]] RunAttempt<SwdResult> RunSwd(Context& context, const SwdRun& run);

}  // namespace pgm::ops
