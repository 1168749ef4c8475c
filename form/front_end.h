#pragma once

// What a window's model reaches outside itself, and the rules every model of this library keeps.
//
// Threads. A model, its observers and every interface below run on the user-interface thread
// only. The one other thread of a program is the link's receive thread: it stores a reply and
// wakes the waiter, and touches nothing of a model. Device-monitor callbacks and stop signals
// arrive on threads of their own and must be handed over to the user-interface thread (a posted
// task in a window, the link's abort headless) before they reach a model.
//
// Re-entrancy. A reply wait runs the window's message loop (WindowHost::ProcessMessages does the
// same between steps of a run), so timer ticks, clicks and device changes run inside a running
// operation. The operation guard decides what they may do then: handlers that start a link
// operation or change the image, the model or the configuration are refused; ticks and device
// changes are held back until the outermost operation ends; once the window is closing, nothing
// held back runs. The exit button always runs: it aborts every wait.
//
// Observers. An observer is told after a change and may read the model, call its setters and
// handlers (which notify again, nested), and add or remove observers; it must not destroy the
// model.

#include <chrono>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/message_boxes.h"
#include "form/controls.h"

namespace pgm::form {

enum class FileDialogKind { Open, Save };

// Runs an open or save dialog that starts from `dialog` (its last name and its filter). Returns
// the name chosen, or nullopt when the operator cancels.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  virtual std::optional<std::string> ChooseFile(FileDialogKind kind,
                                                const FileDialogState& dialog) = 0;
};

// What the main window's own frame does for its model.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Blocks the user-interface thread for `duration`.
  virtual void Pause(std::chrono::milliseconds duration) = 0;
  // Closes the main window, which runs the model's close handler once and ends the program.
  virtual void CloseMainWindow() = 0;
  // Handles the window messages that are pending now (timer ticks, clicks, device changes),
  // then returns: a long run lets the window live between its requests.
  virtual void ProcessMessages() = 0;
};

}  // namespace pgm::form
