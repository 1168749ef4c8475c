/*
 * Drives the updater model from the command line, with this one object serving as its window, file
 * dialog, message boxes and observer. Connect and Open trigger the same handlers a window would,
 * and the model calls back into the private overrides while they run. OperationEnded keeps the
 * outcomes that Connect and Passed read afterwards. printedResets_ and printedLength_ mark how
 * much of the message area has been dealt with, so ControlChanged prints just what is new.
 */
#include "cli/headless_updater.h"

#include <iostream>
#include <thread>

#include "cli/output_lines.h"
#include "common/file_reason.h"

namespace pgm::cli {

HeadlessUpdater::HeadlessUpdater(HidEnumerator& devices, std::chrono::milliseconds replyLimit)
    : progress_(stderr),
      model_({*this, *this, *this, devices, waiter_, *this}, {.replyLimit = replyLimit}) {
  // Text the model already holds counts as printed, and the marks are set before the observers are
  // attached.
  printedResets_ = model_.controls().memo2Resets;
  printedLength_ = model_.controls().memo2.size();
  model_.AddObserver(*this);
  model_.AddOperationObserver(*this);
}

HeadlessUpdater::~HeadlessUpdater() {
  model_.RemoveOperationObserver(*this);
  model_.RemoveObserver(*this);
}

bool HeadlessUpdater::Connect() {
  model_.Timer1Timer();
  if (EveryBoxInUse(model_.link().lastDiscovery())) {
    progress_.Interrupt();
    std::cerr << "pgm: " << PassedOverLines(model_.link().lastDiscovery()).front() << "\n";
  }
  return lastConnection_ && lastConnection_->passed;
}

updater::LoadResult HeadlessUpdater::Open(const std::string& path) {
  nextFileName_ = path;
  // While this is set ControlChanged returns early and leaves the marks alone, so they have to be
  // moved by hand after the click.
  loading_ = true;
  const updater::LoadResult result = model_.BtnInputClick();
  loading_ = false;
  // The listing is not printed, a refusal's line is: start the next lines after either.
  if (result != updater::LoadResult::Loaded) {
    std::cout << LfLines(model_.controls().memo2) << std::flush;
  }
  printedResets_ = model_.controls().memo2Resets;
  printedLength_ = model_.controls().memo2.size();
  if (result == updater::LoadResult::NoExtension) {
    std::cerr << "pgm: " << path << ": the name has no extension\n";
  }
  if (const auto& failure = model_.lastFileFailure()) {
    std::cerr << "pgm: " << failure->path.string() << ": " << FileReasonText(failure->reason)
              << "\n";
  }
  return result;
}

bool HeadlessUpdater::Passed(form::Operation operation) const {
  const auto& outcome = operation == form::Operation::Update ? lastUpdate_ : lastConnection_;
  return outcome && outcome->passed;
}

void HeadlessUpdater::ShowMessage(std::string_view text, std::string_view /*caption*/) {
  progress_.Interrupt();
  std::cerr << text;
  if (text.empty() || text.back() != '\n') {
    std::cerr << '\n';
  }
}

std::optional<std::string> HeadlessUpdater::ChooseFile(form::FileDialogKind,
                                                       const form::FileDialogState&) {
  // A moved-from optional still holds a value, so the reset is what makes a second question answer
  // with no file.
  std::optional<std::string> name = std::move(nextFileName_);
  nextFileName_.reset();
  return name;
}

void HeadlessUpdater::Pause(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

void HeadlessUpdater::ControlChanged(updater::ControlId control) {
  if (control != updater::ControlId(updater::WindowPart::Memo2) || loading_) {
    return;
  }
  const updater::UpdaterControls& controls = model_.controls();
  // Appended text is printed as it arrives; a replaced area is printed from its start.
  const bool appended =
      controls.memo2Resets == printedResets_ && controls.memo2.size() >= printedLength_;
  // With 10 characters printed and 14 now held under the same reset count, the last 4 are printed;
  // after a reset all 14 are.
  const std::string_view fresh =
      std::string_view(controls.memo2).substr(appended ? printedLength_ : 0);
  if (!fresh.empty()) {
    progress_.Interrupt();
    std::cout << LfLines(fresh) << std::flush;
  }
  printedResets_ = controls.memo2Resets;
  printedLength_ = controls.memo2.size();
}

void HeadlessUpdater::OperationEnded(const form::OperationOutcome& outcome) {
  progress_.Interrupt();
  if (outcome.operation == form::Operation::Update) {
    lastUpdate_ = outcome;
  } else if (outcome.operation == form::Operation::Connection) {
    lastConnection_ = outcome;
  }
}

void HeadlessUpdater::ProgressMade(const form::ProgressEvent& progress) {
  progress_.Draw(progress);
}

}  // namespace pgm::cli
