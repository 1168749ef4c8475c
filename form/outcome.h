#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "ops/event.h"

namespace pgm::form {

// The operations of both windows that end with an outcome are those of ops/.
using ops::Operation;

// How an operation ended: whether it reached its successful end, and the system's own result
// code, as a number and as the name of its enumerator. Front ends choose exit codes and
// messages from this, never from a control's text or a message string.
struct OperationOutcome {
  Operation operation = Operation::Connection;
  bool passed = false;
  int code = 0;
  std::string_view codeName;
};

// Progress of a box operation, as the operation reports it.
using ProgressEvent = ops::Progress;

// Told of progress during a run and of the outcome at the end of every operation, on the
// user-interface thread.
class OperationObserver {
 public:
  virtual ~OperationObserver() = default;
  virtual void OperationEnded(const OperationOutcome& outcome) = 0;
  virtual void ProgressMade(const ProgressEvent& progress) = 0;
};

}  // namespace pgm::form
