#pragma once

#include <functional>

namespace pgm::form {

// Events that may not run inside an operation and are taken up once it ends.
enum class HeldEvent { DeviceChange, Tick };

// Marks the link operations of a window. While one runs, the window stays live, so events that
// would open a new link or start another operation are held back: each kind at most once, and
// handed to `takeUp` when the outermost operation ends (device changes first). Once the window is
// closing, held events are dropped and none is taken up any more.
class OperationGuard {
 public:
  // `runningChanged` is told when the outermost operation starts and ends; `takeUp` runs a held
  // event. Both run on the user-interface thread.
  OperationGuard(std::function<void(bool running)> runningChanged,
                 std::function<void(HeldEvent)> takeUp);
  OperationGuard(const OperationGuard&) = delete;
  OperationGuard& operator=(const OperationGuard&) = delete;

  // One operation, for the lifetime of the object; operations nest.
  class Scope {
   public:
    explicit Scope(OperationGuard& guard);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    OperationGuard& guard_;
  };

  bool running() const { return depth_ > 0; }
  bool closing() const { return closing_; }

  // An event arrives: true when it may run now. Otherwise it is held (or dropped while closing).
  [[nodiscard]] bool Admit(HeldEvent event);

  // The window closes: whatever is held is dropped, and nothing is held from now on.
  void Close();

 private:
  void Begin();
  void End();

  std::function<void(bool)> runningChanged_;
  std::function<void(HeldEvent)> takeUp_;
  int depth_ = 0;
  bool closing_ = false;
  bool heldDeviceChange_ = false;
  bool heldTick_ = false;
};

}  // namespace pgm::form
