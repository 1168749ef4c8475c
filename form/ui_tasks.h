#pragma once

#include <functional>

namespace pgm::form {

// Hands work from any thread to the user-interface thread, where a model may be touched.
class UiTasks {
 public:
  virtual ~UiTasks() = default;
  // Safe from any thread. `task` runs later on the user-interface thread, in the order posted,
  // unless the window is gone by then.
  virtual void Post(std::function<void()> task) = 0;
};

}  // namespace pgm::form
