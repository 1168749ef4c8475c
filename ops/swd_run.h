#pragma once

#include <chrono>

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

// The pause the box is given between the last page and the final check, in every attempt that
// writes pages.
inline constexpr std::chrono::milliseconds kSwdPauseBeforeCheck{50};

[[nodiscard]] RunAttempt<SwdResult> RunSwd(Context& context, const SwdRun& run);

}  // namespace pgm::ops
