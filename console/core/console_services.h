#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "console/core/controls.h"
#include "link/hid.h"
#include "link/reply_waiter.h"

namespace pgm::console {

// Modal message boxes; the call returns when the operator has closed the box.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void ShowMessage(std::string_view text) = 0;
};

enum class FileDialogKind { Open, Save };

// Runs an open or save dialog that starts from `dialog` (its last name and its filter). Returns
// the name chosen, or nullopt when the operator cancels.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  virtual std::optional<std::string> ChooseFile(FileDialogKind kind,
                                                const FileDialogState& dialog) = 0;
};

// What the main window's own frame does for the model.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Blocks the user-interface thread for `duration`.
  virtual void Pause(std::chrono::milliseconds duration) = 0;
  // Closes the main window, which runs the model's FormClose once and ends the program.
  virtual void CloseMainWindow() = 0;
  // Handles the window messages that are pending now (timer ticks, clicks, device changes),
  // then returns: a long run lets the window live between its requests.
  virtual void ProcessMessages() = 0;
  // Gives the keyboard focus to an edit.
  virtual void FocusEdit(EditId edit) = 0;
};

// Everything the console model reaches outside itself. Timers are control state: the front end
// runs Timer1 and Timer2 as the model's notifications set them and calls their tick handlers.
// `devices` lists and opens the boxes (USB or simulated); `waiter` is how the user-interface
// thread waits for a reply (a nested message loop in a window, a plain block headless).
struct ConsoleServices {
  MessageBoxes& messageBoxes;
  FileChooser& files;
  WindowHost& window;
  const Clock& clock;
  HidEnumerator& devices;
  ReplyWaiter& waiter;
};

}  // namespace pgm::console
