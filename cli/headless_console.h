#pragma once

#include <optional>
#include <string>

#include "common/clock.h"
#include "console/core/console_model.h"

namespace pgm::cli {

// The console model without a window, for the commands that work on files: message boxes go to
// standard error, every line appended to the information area (Memo2) goes to standard output,
// and the file dialogs answer with the names the command line gave. It starts as a console
// without a settings file would after its first tick.
class HeadlessConsole final : private console::MessageBoxes,
                              private console::FileChooser,
                              private console::WindowHost,
                              private console::LinkControl,
                              private console::ControlObserver {
 public:
  HeadlessConsole();
  ~HeadlessConsole() override;
  HeadlessConsole(const HeadlessConsole&) = delete;
  HeadlessConsole& operator=(const HeadlessConsole&) = delete;

  console::ConsoleModel& model() { return model_; }
  // Loads an image or project as the load button does; 0 when it was loaded.
  int Open(const std::string& path);
  // Saves the project as the save button does; 0 when the file was written.
  int SaveAs(const std::string& path);
  // Whether any message box was shown so far.
  bool messageShown() const { return messageShown_; }

 private:
  void ShowMessage(std::string_view text) override;
  std::optional<std::string> ChooseFile(console::FileDialogKind kind,
                                        const console::FileDialogState& dialog) override;
  void Pause(std::chrono::milliseconds duration) override;
  void CloseMainWindow() override {}
  // The file commands open no link, so there is no wait to end and no receiver to stop.
  void AbortWaits() override {}
  void StopReceiver() override {}
  void ControlChanged(console::ControlId control) override;

  SystemClock clock_;
  std::optional<std::string> nextFileName_;
  bool messageShown_ = false;
  std::size_t memo2Printed_ = 0;
  console::ConsoleModel model_;
};

}  // namespace pgm::cli
