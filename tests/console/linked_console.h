#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/box_protocol.h"
#include "sim/box_firmware.h"
#include "sim/sim_box.h"
#include "tests/console/console_fixture.h"

namespace pgm::console::testing {

// A console model with a simulated box (served in this process, with the box's firmware) in
// its device folder.
class LinkedConsoleTest : public ConsoleModelTest {
 protected:
  explicit LinkedConsoleTest(LinkKeys keys = DefaultLinkKeys())
      : ConsoleModelTest(std::move(keys)) {}
  ~LinkedConsoleTest() override;

  // Plugs in a box; `answer` may replace the firmware's answer to some requests.
  void PlugBox(sim::BoxFirmware::Config config = {}, std::vector<sim::FaultRule> faults = {},
               std::function<std::optional<ProgrammerReport>(const ProgrammerReport&)> answer = {});
  // The monitor's first tick; message boxes of the start-up (no settings file) are dropped.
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
  std::unique_ptr<sim::SimBox> box;
};

// Splits a message area's text at its CR LF line ends.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace pgm::console::testing
