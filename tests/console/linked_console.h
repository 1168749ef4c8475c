#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/box_protocol.h"
#include "sim/box_firmware.h"
#include "sim/sim_box.h"
#include "tests/console/console_fixture.h"
#include "tests/console/scripted_programmer.h"

namespace pgm::console::testing {

// A console model with a simulated box (served in this process, with the box's firmware) in
// its device folder.
class LinkedConsoleTest : public ConsoleModelTest {
 protected:
  explicit LinkedConsoleTest(LinkKeys keys = DefaultLinkKeys(), std::string records = "none",
                             std::optional<station::SerialSourceSpec> serials = std::nullopt)
      : ConsoleModelTest(std::move(keys), std::move(records), std::move(serials)) {}
  ~LinkedConsoleTest() override;

  // Plugs in a box; `answer` may replace the firmware's answer to some requests.
  void PlugBox(sim::BoxFirmware::Config config = {}, std::vector<sim::FaultRule> faults = {},
               std::function<std::optional<ProgrammerReport>(const ProgrammerReport&)> answer = {});
  // Plugs in a box whose SWD target and project store are `programmer`, scripted by `script`;
  // `before` sees every request first (to press a button while the box works on it, say).
  void PlugScriptedBox(const ScriptedProgrammer::Script& script,
                       std::vector<sim::FaultRule> faults = {},
                       sim::BoxFirmware::Config config = {},
                       std::function<void(const ProgrammerReport&)> before = {});
  // The monitor's first tick with the settings file's defaults; its message boxes are dropped.
  void Connect();
  // A .bin of `words` words (bytes 0, 1, 2, ...) loaded with the load button.
  void LoadImageWords(std::size_t words);
  // The multi-wire port and model `model`, chosen as the operator does.
  void ChooseMultiWire(int model = 0);

  // The command words the box received, in order, and how many had `opcode`.
  std::vector<std::uint32_t> Commands() const;
  int Count(std::uint32_t opcode) const;
  std::vector<std::string> Memo2Lines() const;

  std::unique_ptr<sim::BoxFirmware> firmware;
  ScriptedProgrammer programmer;
  std::unique_ptr<sim::SimBox> box;
};

// A connected box scripted for the SWD run and the download, and an image loaded.
class ScriptedRunTest : public LinkedConsoleTest {
 protected:
  // Plugs in and connects the box, loads `bytes` as a .bin (nothing when empty), and selects
  // `port` and model 0 as the operator does.
  void Prepare(int port, const std::vector<std::uint8_t>& bytes,
               const ScriptedProgrammer::Script& script = {},
               std::vector<sim::FaultRule> faults = {}, sim::BoxFirmware::Config config = {},
               std::function<void(const ProgrammerReport&)> before = {});
  // The commands after the three handshakes.
  std::vector<std::uint32_t> RunCommands() const;
  // The parameter words of the first request with `command`.
  ParamWords WordsOf(std::uint32_t command) const;
  // The last `count` lines of Memo2.
  std::vector<std::string> Tail(std::size_t count) const;
  // The last outcome published.
  form::OperationOutcome Outcome() const;
};

// Records every text that an edit shows.
class EditRecorder final : public ControlObserver {
 public:
  EditRecorder(const ConsoleModel& model, EditId edit) : model_(model), edit_(edit) {}
  void ControlChanged(ControlId control) override {
    if (control == ControlId(edit_)) {
      shown.push_back(model_.controls()[edit_].text);
    }
  }
  std::vector<std::string> shown;

 private:
  const ConsoleModel& model_;
  EditId edit_;
};

// Presses the exit button as the edit comes to show `text`: between two steps of a run, where
// the run takes it up at its next check.
class ExitButtonAt final : public ControlObserver {
 public:
  ExitButtonAt(ConsoleModel& model, EditId edit, std::string text)
      : model_(model), edit_(edit), text_(std::move(text)) {}
  void ControlChanged(ControlId control) override {
    if (control == ControlId(edit_) && model_.controls()[edit_].text == text_) {
      model_.BtnCloseClick();
    }
  }

 private:
  ConsoleModel& model_;
  EditId edit_;
  std::string text_;
};

// Splits a message area's text at its CR LF line ends.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace pgm::console::testing
