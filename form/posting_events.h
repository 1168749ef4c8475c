#pragma once

#include <functional>

#include "form/worker.h"
#include "ops/event.h"

namespace pgm::form {

// A window's way to show what its operations and its link report: each event is applied on the
// user-interface thread, through the worker, in the order it came. A message waits there until
// the operator has closed it (or the operation is stopped), as the operation expects.
class PostingEvents {
 public:
  PostingEvents(Worker& worker, std::function<void(const ops::Event&)> apply)
      : worker_(worker), apply_(std::move(apply)) {}

  // On the operation's thread, or on the thread that read for its link.
  void operator()(const ops::Event& event) const;

 private:
  Worker& worker_;
  const std::function<void(const ops::Event&)> apply_;
};

}  // namespace pgm::form
