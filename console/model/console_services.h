#pragma once

#include "common/clock.h"
#include "common/message_boxes.h"
#include "console/model/controls.h"
#include "form/front_end.h"
#include "form/worker.h"
#include "link/hid.h"
#include "link/reply_waiter.h"

namespace pgm::console {

using form::FileChooser;
using form::FileDialogKind;

// The console window's frame: the common services, and the keyboard focus of its edits and
// buttons.
class WindowHost : public form::WindowHost {
 public:
  virtual void FocusEdit(EditId edit) = 0;
  virtual void FocusButton(ButtonId button) = 0;
};

// Everything the console model reaches outside itself. Timers are control state: the front end
// runs Timer1 and Timer2 as the model's notifications set them and calls their tick handlers.
// `devices` lists and opens the boxes (USB or simulated); `waiter` is how the operation's thread
// waits for a reply; `worker` runs the box operations and brings their events back.
struct ConsoleServices {
  MessageBoxes& messageBoxes;
  FileChooser& files;
  WindowHost& window;
  const Clock& clock;
  HidEnumerator& devices;
  ReplyWaiter& waiter;
  form::Worker& worker;
};

}  // namespace pgm::console
