#pragma once

// What a window's model reaches outside itself, and the rules every model of this library keeps.
//
// Threads. A model, its observers and every interface below run on the user-interface thread
// only. A model starts its box operations on its worker (form/worker.h), whose thread touches
// nothing of the model: the operation's events, its messages and its end come back as tasks run
// on the user-interface thread. The link's receive thread, where one runs, stores a reply and
// wakes the waiter, and reports through the worker too. Device-monitor callbacks and stop
// signals arrive on threads of their own and must be handed over to the user-interface thread (a
// posted task in a window, the link's abort headless) before they reach a model.
//
// Operations. The user-interface thread never waits for the box, so timer ticks, clicks and
// device changes arrive while an operation runs. The operation guard, held from the press to the
// operation's end, decides what they may do then: handlers that start a link operation or change
// the image, the model or the configuration are refused; ticks and device changes are held back
// until the operation ends; once the window is closing, nothing held back runs. The exit button
// always runs: it stops the operation and ends every wait.
//
// Observers. An observer is told after a change and may read the model, call its setters and
// handlers (which notify again, nested), and add or remove observers; it must not destroy the
// model.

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
  // Closes the main window, which runs the model's close handler once and ends the program.
  virtual void CloseMainWindow() = 0;
};

}  // namespace pgm::form
