#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/message_boxes.h"
#include "console/model/console_model.h"
#include "form/worker.h"
#include "link/hid.h"
#include "link/reply_waiter.h"

namespace pgm::fuzz {

// A console model on services that need neither a window nor a box: the open dialog answers with
// the name given to Load, message boxes are kept, the clock stands still and no device is ever
// present, so every input meets the same console.
class ScriptedConsole final : private MessageBoxes,
                              private form::FileChooser,
                              private console::WindowHost,
                              private Clock,
                              private HidEnumerator {
 public:
  explicit ScriptedConsole(const std::filesystem::path& workFolder);
  ScriptedConsole(const ScriptedConsole&) = delete;
  ScriptedConsole& operator=(const ScriptedConsole&) = delete;

  console::ConsoleModel& model() { return model_; }
  const std::vector<std::string>& messages() const { return messages_; }

  // Chooses `path` in the open dialog and presses the load button.
  LoadResult Load(const std::filesystem::path& path);

 private:
  void ShowMessage(std::string_view text, std::string_view caption) override;
  std::optional<std::string> ChooseFile(form::FileDialogKind kind,
                                        const form::FileDialogState& dialog) override;
  void CloseMainWindow() override;
  void FocusEdit(console::EditId edit) override;
  void FocusButton(console::ButtonId button) override;
  LocalDateTime Now() const override;
  bool Enumerate(std::vector<HidInterface>& out) override;
  bool ReadAttributes(const std::string& path, HidAttributes& out) override;
  OpenResult Open(const std::string& path, HidAccess access) override;

  std::vector<std::string> messages_;
  std::optional<std::string> openAnswer_;
  BlockingReplyWaiter waiter_;
  form::InlineWorker worker_;
  console::ConsoleModel model_;  // last: it uses the services above from its construction on
};

}  // namespace pgm::fuzz
