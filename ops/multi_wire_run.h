#pragma once

#include <cstdint>

#include "ops/context.h"
#include "ops/results.h"
#include "ops/run_inputs.h"

namespace pgm::ops {

// The multi-wire run: per attempt the set-up, the image in 15-word packets, the fuse block (when
// asked for and the target allows it), the user information (programmer ID and serial number)
// and the end request.
struct MultiWireRun {
  ImageRecord image;
  Target target;  // the model's index also picks the small or large block requests
  bool writeFuse = false;
  SerialPolicy serial;
  std::int32_t programmerId = 0;  // as the box reported it
  AttemptRule attempts;
  ConnectionResult lastConnection = ConnectionResult::Connected;
};

// How the last attempt ended, and the serial number the run holds at its end (the one it wrote,
// or would have written).
struct MultiWireEnd {
  MultiWireResult result = MultiWireResult::Programmed;
  std::uint32_t serialNumber = 0;
};

[[nodiscard]] MultiWireEnd RunMultiWire(Context& context, const MultiWireRun& run);

// One attempt, holding `serialNumber` until it draws one.
[[nodiscard]] MultiWireEnd ProgramMultiWire(Context& context, const MultiWireRun& run,
                                            std::uint32_t serialNumber);

// The run's time line: "Timer:h:m:s" from the context's clock.
void ShowTime(Context& context);

}  // namespace pgm::ops
