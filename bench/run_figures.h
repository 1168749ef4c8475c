#pragma once

#include <cstdint>
#include <string>

#include "form/outcome.h"
#include "link/reply_waiter.h"

namespace pgm::bench {

// A whole run: whether it reached its successful end, the requests it made and its seconds, from
// the start of the operation to its end (the connection before it not counted).
struct RunFigures {
  bool passed = false;
  std::uint64_t requests = 0;
  double seconds = 0;
};

// Both drivers load `image` into a console first, with the model that holds a 64 KB image and
// the port of `operation` selected, and connect the box of the folder `devices`.

// The run as pgm makes it: the operation of ops/ called on this thread, which reads its replies
// through `waiter`, with the inputs the console gathers from its controls.
RunFigures TimePgmRun(const std::string& devices, const std::string& image,
                      form::Operation operation, ReplyWaiter& waiter);

// The run as the window makes it: the button's handler of a ConsoleModel, the operation on a
// QtWorker's thread reading its replies, its events applied through this thread's Qt event loop
// until the outcome is published. Needs a QCoreApplication.
RunFigures TimeWindowRun(const std::string& devices, const std::string& image,
                         form::Operation operation);

}  // namespace pgm::bench
