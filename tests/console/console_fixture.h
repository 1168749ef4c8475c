#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "console/model/console_model.h"
#include "form/worker.h"
#include "link/hid_sim.h"
#include "station/serial_source.h"
#include "support/temp_folder.h"
#include "support/test_ui_loop.h"
#include "tests/support/files.h"

namespace pgm::console::testing {

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void WriteText(const std::filesystem::path& path, const std::string& text);
using test::ReadBytes;
using test::ReadText;

// The front end as a script: the dialogs answer from queues (an empty queue cancels), message
// boxes and window calls are recorded in order; window messages are tasks posted to `loop`.
class ScriptedHost : public MessageBoxes, public FileChooser, public WindowHost {
 public:
  void ShowMessage(std::string_view text, std::string_view /*caption*/) override {
    messages.emplace_back(text);
  }
  // Answers from `answers`; an empty queue gives the default, No.
  Answer AskYesNo(std::string_view question, std::string_view /*caption*/) override;
  std::optional<std::string> ChooseFile(FileDialogKind kind,
                                        const FileDialogState& dialog) override;
  void CloseMainWindow() override;
  void FocusEdit(EditId edit) override;
  void FocusButton(ButtonId button) override;

  test::TestUiLoop loop;
  // The operations run inside the press that starts them, so a test reads their end at once.
  form::InlineWorker worker;
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  std::deque<Answer> answers;
  std::deque<std::optional<std::string>> openAnswers;
  std::deque<std::optional<std::string>> saveAnswers;
  std::vector<std::string> dialogStartNames;  // the name each dialog started from
  std::vector<std::string> events;
  ConsoleModel* closes = nullptr;  // the model whose FormClose a window close runs
};

}  // namespace pgm::console::testing

namespace pgm::console {

// Reaches the window's state record directly, for tests that need a state the window reaches
// only by long paths.
class StateRecordPeer {
 public:
  static StateRecord& Of(ConsoleModel& model) { return model.state_; }
};

}  // namespace pgm::console

namespace pgm::console::testing {

// Keeps the outcomes and progress events that a model publishes.
class OperationRecorder final : public form::OperationObserver {
 public:
  void OperationEnded(const form::OperationOutcome& outcome) override {
    outcomes.push_back(outcome);
  }
  void ProgressMade(const form::ProgressEvent& event) override { progress.push_back(event); }
  // Whether the last outcome of `operation` passed; false when none ended.
  bool Passed(form::Operation operation) const;

  std::vector<form::OperationOutcome> outcomes;
  std::vector<form::ProgressEvent> progress;
};

class PinnedClock : public Clock {
 public:
  LocalDateTime Now() const override { return now; }
  LocalDateTime now{2024, 3, 15, 14, 5, 3};
};

// A console model on a scripted host, working in a private folder, keeping no records; its
// simulated devices are those in `devices` (none unless a test plugs one in).
class ConsoleModelTest : public ::testing::Test {
 protected:
  // `records`: the store, "none" unless a test keeps records; `serials`: the source of its
  // generated numbers (none: the clock).
  explicit ConsoleModelTest(LinkKeys keys = DefaultLinkKeys(), std::string records = "none",
                            std::optional<station::SerialSourceSpec> serials = std::nullopt);

  std::filesystem::path File(const std::string& name) const {
    return std::filesystem::path(folder.path()) / name;
  }
  // Chooses `path` in the open dialog and presses the load button.
  LoadResult Load(const std::filesystem::path& path);
  // Chooses `path` in the save dialog and presses the save button.
  SaveResult Save(const std::filesystem::path& path);
  // The tick's first steps: settings read and applied, model applied, words built.
  void ApplyStartupSettings();
  std::uint32_t Word(std::size_t index) const { return model.state().imageWords[index]; }
  bool Checked(CheckBoxId box) const { return model.controls()[box].checked; }
  bool Enabled(CheckBoxId box) const { return model.controls()[box].enabled; }
  const std::string& Text(EditId edit) const { return model.controls()[edit].text; }

  test::TempFolder folder;
  test::TempFolder devices;
  ScriptedHost host;
  OperationRecorder operations;
  PinnedClock clock;
  SimHidEnumerator enumerator{devices.path()};
  ConsoleModel model;
};

inline StateRecord& StateOf(ConsoleModel& model) {
  return StateRecordPeer::Of(model);
}

// Bytes 0, 1, 2, ... (mod 256) of the given length.
std::vector<std::uint8_t> CountingBytes(std::size_t length);

}  // namespace pgm::console::testing
