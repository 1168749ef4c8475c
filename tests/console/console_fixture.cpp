/*
 * Lets a test drive the console model without a window: answers are queued first, a button press
 * on the model takes them, and the test then reads what was recorded. Load and Save pair the two
 * steps, queueing a path and pressing the button whose dialog takes it. The observer joins the
 * model in the fixture's constructor, so outcomes are kept from the first operation on.
 */
#include "tests/console/console_fixture.h"

#include <fstream>

namespace pgm::console::testing {

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::optional<std::string> ScriptedHost::ChooseFile(FileDialogKind kind,
                                                    const FileDialogState& dialog) {
  // The name is recorded before the queue is looked at, so a cancelled dialog leaves its entry
  // too.
  dialogStartNames.push_back(dialog.fileName);
  auto& answers = kind == FileDialogKind::Open ? openAnswers : saveAnswers;
  if (answers.empty()) {
    return std::nullopt;
  }
  std::optional<std::string> answer = answers.front();
  answers.pop_front();
  return answer;
}

Answer ScriptedHost::AskYesNo(std::string_view question, std::string_view /*caption*/) {
  questions.emplace_back(question);
  if (answers.empty()) {
    return Answer::No;
  }
  const Answer answer = answers.front();
  answers.pop_front();
  return answer;
}

void ScriptedHost::CloseMainWindow() {
  events.emplace_back("close window");
  if (closes != nullptr) {
    closes->FormClose();
  }
}

void ScriptedHost::FocusEdit(EditId edit) {
  events.push_back("focus " + std::to_string(static_cast<int>(edit)));
}

void ScriptedHost::FocusButton(ButtonId button) {
  events.push_back("focus button " + std::to_string(static_cast<int>(button)));
}

bool OperationRecorder::Passed(form::Operation operation) const {
  // Searches from the newest outcome back, so a repeated operation is judged by its last run
  // alone.
  for (auto it = outcomes.rbegin(); it != outcomes.rend(); ++it) {
    if (it->operation == operation) {
      return it->passed;
    }
  }
  return false;
}

ConsoleModelTest::ConsoleModelTest(LinkKeys keys, std::string records,
                                   std::optional<station::SerialSourceSpec> serials)
    : model({host, host, host, clock, enumerator, host.loop, host.worker},
            {.workFolder = folder.path(),
             .keys = std::move(keys),
             .records = std::move(records),
             .serialSource = std::move(serials)}) {
  model.AddOperationObserver(operations);
}

LoadResult ConsoleModelTest::Load(const std::filesystem::path& path) {
  // The path goes to the back of the queue: an answer left over from earlier would be taken first.
  host.openAnswers.emplace_back(path.string());
  return model.BtnINPUTClick();
}

SaveResult ConsoleModelTest::Save(const std::filesystem::path& path) {
  host.saveAnswers.emplace_back(path.string());
  return model.BtnSavePRJClick();
}

void ConsoleModelTest::ApplyStartupSettings() {
  model.ReadSettingsFile();
  model.ApplySettingsKeys();
  model.ApplyOptionsToWindow();
  // A failed assertion returns from this helper only; the configuration words are then not built
  // and the calling test goes on.
  ASSERT_EQ(model.ApplyModel(), ModelResult::Applied);
  model.BuildConfigWords();
}

std::vector<std::uint8_t> CountingBytes(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    // The cast keeps the low eight bits, so byte 256 is 0 again and byte 300 is 44.
    bytes[i] = static_cast<std::uint8_t>(i);
  }
  return bytes;
}

}  // namespace pgm::console::testing
