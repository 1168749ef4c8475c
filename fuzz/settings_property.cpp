/*
 * Runs a settings file through two console lifetimes in one scratch folder and compares them. The
 * input is put down as user/user.ini, then StartAndClose runs twice: the second run reads what the
 * first one wrote, so their order carries the data. A run records its choices, a range fault, the
 * file text and whether the start was quiet. The checks go from ranges to choices to file text,
 * and the first to fail fills the verdict.
 */
#include "fuzz/settings_property.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/decimal_text.h"
#include "fuzz/scripted_console.h"
#include "support/temp_folder.h"
#include "target/mcu_models.h"

namespace pgm::fuzz {
namespace {

using console::ComboBoxId;
using console::ConsoleModel;
using console::EditId;

// The choices a console takes from its settings file, as its controls show them, and the values
// it carries without a control. (What the file is written from is taken from the controls.)
struct Choices {
  std::array<bool, console::kCheckBoxCount> checked;
  int modelItem;
  int thresholdItem;
  int portItem;
  std::string programmerIdText;
  std::uint8_t pageStartAddr;
  std::uint8_t pageEndAddr;

  friend bool operator==(const Choices&, const Choices&) = default;
};

Choices ChoicesOf(const ConsoleModel& model) {
  const auto& c = model.controls();
  Choices choices{{},
                  c[ComboBoxId::ComboBoxMCU].itemIndex,
                  c[ComboBoxId::ComboBox1].itemIndex,
                  c.radioGroup1.itemIndex,
                  c[EditId::EditPMGID].text,
                  model.state().settingsRead.pageStartAddr,
                  model.state().settingsRead.pageEndAddr};
  for (std::size_t box = 0; box < console::kCheckBoxCount; ++box) {
    choices.checked[box] = c.checkBoxes[box].checked;
  }
  return choices;
}

std::string Describe(const Choices& choices) {
  std::string boxes;
  for (bool checked : choices.checked) {
    boxes += checked ? '1' : '0';
  }
  return "boxes " + boxes + ", model item " + std::to_string(choices.modelItem) +
         ", threshold item " + std::to_string(choices.thresholdItem) + ", port item " +
         std::to_string(choices.portItem) + ", ID \"" + choices.programmerIdText + "\", pages " +
         std::to_string(choices.pageStartAddr) + ".." + std::to_string(choices.pageEndAddr);
}

// With 8 items, 0 to 7 pass; -1 fails, and so does any index into an empty list.
bool WithinItems(int index, std::size_t items) {
  return index >= 0 && static_cast<std::size_t>(index) < items;
}

// Every choice within what the controls offer, and the model and threshold code the state keeps.
std::string CheckRanges(const ConsoleModel& model, const Choices& choices) {
  const auto& c = model.controls();
  const auto& s = model.state();
  if (s.mcuIndex < 0 || s.mcuIndex >= kMcuModelCount ||
      !WithinItems(choices.modelItem, c[ComboBoxId::ComboBoxMCU].items.size())) {
    return "model " + std::to_string(s.mcuIndex) + ", item " + std::to_string(choices.modelItem);
  }
  if (!WithinItems(choices.portItem, c.radioGroup1.items.size())) {
    return "port item " + std::to_string(choices.portItem);
  }
  // Codes 0 to 7 pass, provided the threshold item also exists in its list.
  if (s.cfgPvdLevel > 7 ||
      !WithinItems(choices.thresholdItem, c[ComboBoxId::ComboBox1].items.size())) {
    return "threshold " + std::to_string(s.cfgPvdLevel) + ", item " +
           std::to_string(choices.thresholdItem);
  }
  if (s.vadIdEditable > 1) {
    return "the ID service switch holds " + std::to_string(s.vadIdEditable);
  }
  // Text that does not parse as a number fails just as a negative number does; 0 passes.
  const auto id = ParseDecimal(choices.programmerIdText);
  if (!id || *id < 0) {
    return "programmer ID \"" + choices.programmerIdText + "\"";
  }
  return {};
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One run of the console in `folder`: it starts (its first tick reads the settings), then
// closes. What it chose at the start, what it wrote at the close, and whether it could read
// the file.
struct Run {
  Choices choices;
  std::string rangeFault;
  std::string written;
  bool read;
};

Run StartAndClose(const std::filesystem::path& folder) {
  ScriptedConsole console(folder);
  console.model().Timer1Timer();
  const Choices choices = ChoicesOf(console.model());
  std::string rangeFault = CheckRanges(console.model(), choices);
  // Taken before FormClose, so that a message box shown while closing does not count as a failed
  // read.
  const bool read = console.messages().empty();
  console.model().FormClose();
  // The file text is fetched only after FormClose, which is what writes it.
  return {choices, std::move(rangeFault), ReadText(console.model().SettingsPath()), read};
}

}  // namespace

Verdict CheckSettingsRoundTrip(std::span<const std::uint8_t> input) {
  const test::TempFolder folder;
  if (folder.path().empty()) {
    // Any text in broken makes RunOneInput abort, so a failed setup is not passed over as a
    // refused input.
    return {InputFate::Refused, "no scratch folder"};
  }
  const std::filesystem::path user = std::filesystem::path(folder.path()) / "user";
  std::error_code error;
  // The error is not looked at here: without the folder the stream below fails to open and good()
  // is false.
  std::filesystem::create_directory(user, error);
  {
    // The enclosing braces close the stream, and so flush it, before a console opens the file.
    std::ofstream out(user / "user.ini", std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()),
              static_cast<std::streamsize>(input.size()));
    if (!out.good()) {
      return {InputFate::Refused, "cannot write the settings file"};
    }
  }
  const Run first = StartAndClose(folder.path());
  // A refused input still goes through the checks below, since a console must come up with valid
  // choices after it too.
  const InputFate fate = first.read ? InputFate::Accepted : InputFate::Refused;
  if (!first.rangeFault.empty()) {
    return {fate, "read from the input: " + first.rangeFault};
  }
  const Run second = StartAndClose(folder.path());
  // The first console wrote this file itself, so a message box here breaks the property whatever
  // the input's fate.
  if (!second.read) {
    return {fate, "the written file could not be read"};
  }
  if (!second.rangeFault.empty()) {
    return {fate, "read from the written file: " + second.rangeFault};
  }
  if (second.choices != first.choices) {
    return {fate, "the written file reads back as other choices:\n" + Describe(first.choices) +
                      "\n" + Describe(second.choices) + "\n" + first.written};
  }
  // Comparing the text also catches stored values that Choices does not hold.
  if (second.written != first.written) {
    return {fate, "the file written again differs:\n" + first.written + "---\n" + second.written};
  }
  return {fate, {}};
}

}  // namespace pgm::fuzz
