#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace pgm::form {

// The operations of both windows that end with an outcome.
enum class Operation {
  Connection,    // discovery and the connect requests of a monitor tick
  MultiWireRun,  // one press of the multi-wire button (up to three attempts)
  SwdRun,
  Download,
  IdWrite,
  Load,  // an image or project file
  Save,  // a project file
  Update,
};

std::string_view OperationName(Operation operation);

// How an operation ended: whether it reached its successful end, and the system's own result
// code, as a number and as the name of its enumerator. Front ends choose exit codes and
// messages from this, never from a control's text or a message string.
struct OperationOutcome {
  Operation operation = Operation::Connection;
  bool passed = false;
  int code = 0;
  std::string_view codeName;
};

// Progress of a run: bytes of the image shipped so far, of how many, since the run started.
struct ProgressEvent {
  Operation operation = Operation::MultiWireRun;
  std::int64_t bytesDone = 0;
  std::int64_t bytesTotal = 0;
  std::chrono::steady_clock::duration elapsed{};
};

// Told of progress during a run and of the outcome at the end of every operation, on the
// user-interface thread.
class OperationObserver {
 public:
  virtual ~OperationObserver() = default;
  virtual void OperationEnded(const OperationOutcome& outcome) = 0;
  virtual void ProgressMade(const ProgressEvent& progress) = 0;
};

}  // namespace pgm::form
