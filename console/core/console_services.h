#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "console/core/controls.h"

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
};

// What closing the window needs of the programmer link.
class LinkControl {
 public:
  virtual ~LinkControl() = default;
  // Ends the current reply wait and every later one.
  virtual void AbortWaits() = 0;
  // Stops the receive thread so it no longer touches the window.
  virtual void StopReceiver() = 0;
};

// Everything the console model reaches outside itself. Timers are control state: the front end
// runs Timer1 and Timer2 as the model's notifications set them and calls their tick handlers.
struct ConsoleServices {
  MessageBoxes& messageBoxes;
  FileChooser& files;
  WindowHost& window;
  LinkControl& link;
  const Clock& clock;
};

}  // namespace pgm::console
