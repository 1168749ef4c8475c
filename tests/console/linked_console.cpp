/*
 * Puts a console model in front of a simulated box and gives tests the means to drive and inspect
 * both. A request that reaches the box goes first to the test's own hook, if there is one, and
 * then to the scripted programmer or the firmware. The box has to be plugged in before Connect(),
 * whose monitor tick finds it and sends three handshakes. Afterwards the helpers read the requests
 * the box recorded, the Memo2 text and the published outcomes.
 */
#include "tests/console/linked_console.h"

namespace pgm::console::testing {

LinkedConsoleTest::~LinkedConsoleTest() {
  // The link's receive thread ends before the box goes away.
  model.link().Shutdown();
  // The box's responder uses `firmware` and `programmer` through this fixture, so the box goes
  // while both still exist.
  box.reset();
}

// An empty `answer`, or one that returns nullopt, lets the request fall through to the firmware. A
// returned report is sent in its place.
void LinkedConsoleTest::PlugBox(
    sim::BoxFirmware::Config config, std::vector<sim::FaultRule> faults,
    std::function<std::optional<ProgrammerReport>(const ProgrammerReport&)> answer) {
  // Created before Plug(), because the responder dereferences it on the first request that
  // `answer` leaves alone.
  firmware = std::make_unique<sim::BoxFirmware>(std::move(config));
  sim::SimBox::Options options{.folder = devices.path(), .faults = std::move(faults)};
  options.responder = [this, answer = std::move(answer)](const ProgrammerReport& request) {
    if (answer) {
      if (auto replaced = answer(request)) {
        return replaced;
      }
    }
    return firmware->Respond(request);
  };
  box = std::make_unique<sim::SimBox>(options);
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_EQ(box->Plug(), 0);
}

void LinkedConsoleTest::PlugScriptedBox(const ScriptedProgrammer::Script& script,
                                        std::vector<sim::FaultRule> faults,
                                        sim::BoxFirmware::Config config,
                                        std::function<void(const ProgrammerReport&)> before) {
  programmer.SetScript(script);
  PlugBox(std::move(config), std::move(faults),
          [this, before = std::move(before)](const ProgrammerReport& request) {
            if (before) {
              before(request);
            }
            return programmer.Answer(request);
          });
}

void LinkedConsoleTest::Connect() {
  // An empty settings file: every key takes its default, and no line about a missing file comes
  // before the connection's lines.
  if (!std::filesystem::exists(File("user") / "user.ini")) {
    std::filesystem::create_directories(File("user"));
    WriteText(File("user") / "user.ini", "");
  }
  model.Timer1Timer();
  host.messages.clear();
}

void LinkedConsoleTest::LoadImageWords(std::size_t words) {
  if (words == 0) {
    return;  // nothing loaded
  }
  WriteBytes(File("image.bin"), CountingBytes(words * 4));
  ASSERT_EQ(Load(File("image.bin")), LoadResult::Loaded);
}

void LinkedConsoleTest::ChooseMultiWire(int mcuModel) {
  model.SetRadioGroup1Index(0);
  model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, mcuModel);
}

std::vector<std::uint32_t> LinkedConsoleTest::Commands() const {
  std::vector<std::uint32_t> commands;
  for (const ProgrammerReport& request : box->Requests()) {
    commands.push_back(request.commandWord);
  }
  return commands;
}

// Compares opcodes only, so packets with different offsets count together.
int LinkedConsoleTest::Count(std::uint32_t opcode) const {
  int count = 0;
  for (const std::uint32_t command : Commands()) {
    count += protocol::OpcodeOf(command) == opcode ? 1 : 0;
  }
  return count;
}

std::vector<std::string> LinkedConsoleTest::Memo2Lines() const {
  return SplitLines(model.controls().memo2);
}

void ScriptedRunTest::Prepare(int port, const std::vector<std::uint8_t>& bytes,
                              const ScriptedProgrammer::Script& script,
                              std::vector<sim::FaultRule> faults, sim::BoxFirmware::Config config,
                              std::function<void(const ProgrammerReport&)> before) {
  PlugScriptedBox(script, std::move(faults), std::move(config), std::move(before));
  Connect();
  if (!bytes.empty()) {
    WriteBytes(File("image.bin"), bytes);
    ASSERT_EQ(Load(File("image.bin")), LoadResult::Loaded);
  }
  model.SetRadioGroup1Index(port);
  model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, 0);
}

// Needs a connection made first: the three commands skipped are its handshakes.
std::vector<std::uint32_t> ScriptedRunTest::RunCommands() const {
  const std::vector<std::uint32_t> all = Commands();
  return {all.begin() + 3, all.end()};
}

// The first match wins, so a repeated command's later parameters are not seen. Without a match the
// test is marked failed and empty words are returned.
ParamWords ScriptedRunTest::WordsOf(std::uint32_t command) const {
  for (const ProgrammerReport& request : box->Requests()) {
    if (request.commandWord == command) {
      return request.paramWords;
    }
  }
  ADD_FAILURE() << std::hex << command << " not sent";
  return {};
}

std::vector<std::string> ScriptedRunTest::Tail(std::size_t count) const {
  const std::vector<std::string> lines = Memo2Lines();
  // The count is capped at the number of lines: asking for 5 of 3 gives 3.
  return {lines.end() - static_cast<std::ptrdiff_t>(std::min(count, lines.size())), lines.end()};
}

form::OperationOutcome ScriptedRunTest::Outcome() const {
  if (operations.outcomes.empty()) {
    ADD_FAILURE() << "no outcome";
    return {};
  }
  return operations.outcomes.back();
}

// Text after the last CR LF is kept as a line, but a closing CR LF adds no empty one:
// "a\r\n\r\nb\r\n" gives "a", "" and "b". Empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

}  // namespace pgm::console::testing
