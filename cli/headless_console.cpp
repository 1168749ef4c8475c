#include "cli/headless_console.h"

#include <unistd.h>

#include <iostream>
#include <thread>

namespace pgm::cli {

HeadlessConsole::HeadlessConsole(HidEnumerator* devices, LinkKeys keys)
    : model_({*this, *this, *this, clock_, devices != nullptr ? *devices : noDevices_, waiter_},
             {.keys = std::move(keys)}) {
  model_.AddObserver(*this);
  // The first tick's settings steps, with no settings file: pgm never reads or writes the
  // operator's user.ini, so every key takes its default, and a later tick does not read it.
  model_.ApplySettingsKeys();
  model_.ApplyOptionsToWindow();
  model_.ApplyModel();
  model_.BuildConfigWords();
  model_.state().startupPending = 0;
}

HeadlessConsole::~HeadlessConsole() {
  model_.RemoveObserver(*this);
}

int HeadlessConsole::Open(const std::string& path) {
  nextFileName_ = path;
  const int messagesBefore = messagesShown_;
  const int result = model_.BtnINPUTClick();
  // The load button refuses a name without extension silently; the command line says why.
  if (result != 0 && messagesShown_ == messagesBefore) {
    std::cerr << "pgm: " << path << ": the name has no extension\n";
  }
  return result;
}

int HeadlessConsole::SaveAs(const std::string& path) {
  nextFileName_ = path;
  return model_.BtnSavePRJClick();
}

bool HeadlessConsole::Connect() {
  model_.Timer1Timer();
  return model_.link().state().deviceOpen.load() == 1;
}

void HeadlessConsole::ShowMessage(std::string_view text) {
  lastMessage_ = text;
  ++messagesShown_;
  if (progressShown_) {
    std::cerr << '\n';
    progressShown_ = false;
  }
  std::cerr << text;
  if (text.empty() || text.back() != '\n') {
    std::cerr << '\n';
  }
}

std::optional<std::string> HeadlessConsole::ChooseFile(console::FileDialogKind,
                                                       const console::FileDialogState&) {
  std::optional<std::string> name = std::move(nextFileName_);
  nextFileName_.reset();
  return name;
}

void HeadlessConsole::Pause(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

void HeadlessConsole::ControlChanged(console::ControlId control) {
  if (control == console::ControlId(console::EditId::EditPNUM) && ::isatty(STDERR_FILENO) == 1) {
    const auto total = static_cast<long>(model_.state().imageLengthWords) * 4;
    std::cerr << "\rprogramming: " << model_.controls()[console::EditId::EditPNUM].text << " / "
              << total << " bytes" << std::flush;
    progressShown_ = true;
    return;
  }
  if (control != console::ControlId(console::WindowPart::Memo2)) {
    return;
  }
  const std::string& memo = model_.controls().memo2;
  // Appended text is printed as it arrives; a replaced area is printed from its start.
  const bool appended = memo.compare(0, memo2Printed_.size(), memo2Printed_) == 0;
  const std::string_view fresh =
      appended ? std::string_view(memo).substr(memo2Printed_.size()) : std::string_view(memo);
  if (!fresh.empty()) {
    if (progressShown_) {
      std::cerr << '\n';
      progressShown_ = false;
    }
    std::cout << fresh << std::flush;
  }
  memo2Printed_ = memo;
}

}  // namespace pgm::cli
