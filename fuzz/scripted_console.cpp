/*
 * Runs a console model without a window or device by answering its dialogs, clock and device
 * search from one object. Load stores a file name and clicks the load button, and ChooseFile hands
 * that name over when the model asks.
 */
#include "fuzz/scripted_console.h"

#include <cerrno>
#include <utility>

namespace pgm::fuzz {

// The bases are private, so only code inside the class can pass them on as services.
ScriptedConsole::ScriptedConsole(const std::filesystem::path& workFolder)
    : model_({*this, *this, *this, *this, *this, waiter_, worker_}, {.workFolder = workFolder}) {}

LoadResult ScriptedConsole::Load(const std::filesystem::path& path) {
  openAnswer_ = path.string();
  return model_.BtnINPUTClick();
}

void ScriptedConsole::ShowMessage(std::string_view text, std::string_view /*caption*/) {
  messages_.emplace_back(text);
}

std::optional<std::string> ScriptedConsole::ChooseFile(form::FileDialogKind kind,
                                                       const form::FileDialogState& /*dialog*/) {
  if (kind != form::FileDialogKind::Open) {
    return std::nullopt;
  }
  // The answer is spent on use, so a later open dialog gets none instead of the old name.
  return std::exchange(openAnswer_, std::nullopt);
}

void ScriptedConsole::CloseMainWindow() {}

void ScriptedConsole::FocusEdit(console::EditId /*edit*/) {}

void ScriptedConsole::FocusButton(console::ButtonId /*button*/) {}

LocalDateTime ScriptedConsole::Now() const {
  return {2024, 3, 15, 14, 5, 3};
}

bool ScriptedConsole::Enumerate(std::vector<HidInterface>& out) {
  out.clear();
  return true;
}

bool ScriptedConsole::ReadAttributes(const std::string& /*path*/, HidAttributes& /*out*/) {
  return false;
}

OpenResult ScriptedConsole::Open(const std::string& /*path*/, HidAccess /*access*/) {
  return {OpenStatus::Failed, nullptr, 0, ENODEV};
}

}  // namespace pgm::fuzz
