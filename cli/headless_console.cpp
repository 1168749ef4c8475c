/*
 * Drives the console model from the command line by standing in for its window, dialogs and
 * observers. Open and SaveAs store a file name and press the model's button, and ChooseFile then
 * hands that name to the dialog. While the model works it calls back: memo changes are printed,
 * progress is drawn, and ended operations are kept by kind for LastOutcome. Connect runs the
 * model's tick and reads its result from there.
 */
#include "cli/headless_console.h"

#include <iostream>

#include "cli/output_lines.h"
#include "common/file_reason.h"

namespace pgm::cli {

// The model receives this object as its message boxes, file chooser and window host, and refers to
// the clock, waiter and worker. It is the last member declared, so those are built before it and
// destroyed after it.
HeadlessConsole::HeadlessConsole(HidEnumerator* devices, LinkKeys keys,
                                 std::chrono::milliseconds replyLimit)
    : progress_(stderr),
      model_({*this, *this, *this, clock_, devices != nullptr ? *devices : noDevices_, waiter_,
              worker_},
             {.keys = std::move(keys), .replyLimit = replyLimit}) {
  // The observers are added before the default settings are applied, so changes made by that step
  // already reach them.
  model_.AddObserver(*this);
  model_.AddOperationObserver(*this);
  model_.ApplyDefaultSettings();
}

// The observers are removed while this object is still whole, before its members are destroyed.
HeadlessConsole::~HeadlessConsole() {
  model_.RemoveOperationObserver(*this);
  model_.RemoveObserver(*this);
}

console::LoadResult HeadlessConsole::Open(const std::string& path) {
  // The name must be in place before the click, since the model asks for it through ChooseFile
  // during the call.
  nextFileName_ = path;
  const console::LoadResult result = model_.BtnINPUTClick();
  // The load button refuses a name without extension silently; the command line says why.
  if (result == console::LoadResult::NoFileName) {
    std::cerr << "pgm: " << path << ": the name has no extension\n";
  }
  if (!console::IsLoaded(result)) {
    ShowFileFailure();
  }
  return result;
}

bool HeadlessConsole::OpenForUse(const std::string& path, bool acceptChecksumError,
                                 std::string_view use) {
  const console::LoadResult loaded = Open(path);
  if (!console::IsLoaded(loaded)) {
    return false;
  }
  // A damaged project must not reach a target, nor come back with a valid checksum, unattended.
  if (loaded == console::LoadResult::ChecksumMismatch && !acceptChecksumError) {
    std::cerr << "pgm: " << path << ": the stored checksum does not match; --accept-checksum-error "
              << use << " all the same\n";
    return false;
  }
  // Set only after the load, and only for a file that really has a mismatch: accepting checksum
  // errors for a matching file leaves later questions answered No.
  checksumErrorAccepted_ = loaded == console::LoadResult::ChecksumMismatch;
  return true;
}

console::SaveResult HeadlessConsole::SaveAs(const std::string& path) {
  nextFileName_ = path;
  const console::SaveResult result = model_.BtnSavePRJClick();
  if (result != console::SaveResult::Saved) {
    ShowFileFailure();
  }
  return result;
}

void HeadlessConsole::ShowFileFailure() {
  // A refusal that has no recorded file failure prints nothing here.
  if (const auto& failure = model_.lastFileFailure()) {
    progress_.Interrupt();
    std::cerr << "pgm: " << failure->path.string() << ": " << FileReasonText(failure->reason)
              << "\n";
  }
}

bool HeadlessConsole::Connect(std::string_view boxPlace) {
  // The tick's result arrives through OperationEnded, which files it under Connection, where it is
  // read below.
  model_.Timer1Timer();
  const DiscoveryResult& discovery = model_.link().lastDiscovery();
  const auto outcome = LastOutcome(form::Operation::Connection);
  // When every box is in use, the first passed-over line stands for them all.
  if (EveryBoxInUse(discovery)) {
    std::cerr << "pgm: " << PassedOverLines(discovery).front() << "\n";
  } else if (discovery.passedOver.empty() && outcome &&
             outcome->code == static_cast<int>(console::ConnectionResult::NotFound)) {
    // A box passed over has its own line already, naming it and why it could not be used.
    std::cerr << "pgm: no programmer box found (" << boxPlace << ")\n";
  }
  return outcome && outcome->passed;
}

std::optional<form::OperationOutcome> HeadlessConsole::LastOutcome(
    form::Operation operation) const {
  // The outcome is returned as a copy, so it stays valid when a later operation of the same kind
  // replaces the stored one.
  const auto found = outcomes_.find(operation);
  if (found == outcomes_.end()) {
    return std::nullopt;
  }
  return found->second;
}

void HeadlessConsole::ShowMessage(std::string_view text, std::string_view /*caption*/) {
  progress_.Interrupt();
  std::cerr << text;
  // A missing line end is added so that the next output starts on its own line. The caption is not
  // shown.
  if (text.empty() || text.back() != '\n') {
    std::cerr << '\n';
  }
}

Answer HeadlessConsole::AskYesNo(std::string_view /*question*/, std::string_view /*caption*/) {
  return checksumErrorAccepted_ ? Answer::Yes : Answer::No;
}

std::optional<std::string> HeadlessConsole::ChooseFile(console::FileDialogKind,
                                                       const console::FileDialogState&) {
  // The name is handed out once. A moved-from optional still counts as holding a value, so it
  // needs the reset; a second dialog then gets no name.
  std::optional<std::string> name = std::move(nextFileName_);
  nextFileName_.reset();
  return name;
}

void HeadlessConsole::ControlChanged(console::ControlId control) {
  if (control != console::ControlId(console::WindowPart::Memo2)) {
    return;
  }
  const std::string& memo = model_.controls().memo2;
  // Appended text is printed as it arrives; a replaced area is printed from its start.
  const bool appended = memo.compare(0, memo2Printed_.size(), memo2Printed_) == 0;
  // With "A\r\n" already printed, a memo of "A\r\nB\r\n" prints only "B\r\n". A memo that is
  // shorter or begins differently counts as replaced and is printed whole; an emptied one prints
  // nothing.
  const std::string_view fresh =
      appended ? std::string_view(memo).substr(memo2Printed_.size()) : std::string_view(memo);
  if (!fresh.empty()) {
    progress_.Interrupt();
    std::cout << LfLines(fresh) << std::flush;
  }
  // The copy is updated even when nothing was printed, so after the memo is cleared the next text
  // counts as appended to an empty one.
  memo2Printed_ = memo;
}

void HeadlessConsole::OperationEnded(const form::OperationOutcome& outcome) {
  progress_.Interrupt();
  // A later outcome of the same kind overwrites the earlier one, so only the latest is kept for
  // each kind.
  outcomes_[outcome.operation] = outcome;
}

void HeadlessConsole::ProgressMade(const form::ProgressEvent& progress) {
  progress_.Draw(progress);
}

}  // namespace pgm::cli
