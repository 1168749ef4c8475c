#include "cli/headless_console.h"

#include <iostream>
#include <thread>

namespace pgm::cli {

HeadlessConsole::HeadlessConsole() : model_({*this, *this, *this, *this, clock_}, {}) {
  model_.AddObserver(*this);
  // The first tick's settings steps, with no settings file: pgm never reads or writes the
  // operator's user.ini, so every key takes its default.
  model_.ApplySettingsKeys();
  model_.ApplyOptionsToWindow();
  model_.ApplyModel();
  model_.BuildConfigWords();
}

HeadlessConsole::~HeadlessConsole() {
  model_.RemoveObserver(*this);
}

int HeadlessConsole::Open(const std::string& path) {
  nextFileName_ = path;
  return model_.BtnINPUTClick();
}

int HeadlessConsole::SaveAs(const std::string& path) {
  nextFileName_ = path;
  return model_.BtnSavePRJClick();
}

void HeadlessConsole::ShowMessage(std::string_view text) {
  messageShown_ = true;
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
  if (control != console::ControlId(console::WindowPart::Memo2)) {
    return;
  }
  const std::string& memo = model_.controls().memo2;
  // A cleared or replaced area starts over; appended text is printed as it arrives.
  if (memo.size() < memo2Printed_) {
    memo2Printed_ = 0;
  }
  std::cout << std::string_view(memo).substr(memo2Printed_) << std::flush;
  memo2Printed_ = memo.size();
}

}  // namespace pgm::cli
