#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "form/controls.h"

namespace pgm::updater {

enum class ButtonId : std::size_t { BtnInput, BtnVAD, BtnClose };
constexpr std::size_t kButtonCount = 3;

// The identity and file edits of the "Control" column, top to bottom.
enum class EditId : std::size_t { EditIC, EditFW, EditVendor, EditCRC, EditFLEN, EditFNAME };
constexpr std::size_t kEditCount = 6;

enum class WindowPart {
  Memo2,
  ProgressBar1,
  Timer1,
  OpenDialog1,
  Busy,  // an operation started or ended (see UpdaterControls::operationRunning)
};

using ControlId = std::variant<ButtonId, EditId, WindowPart>;

using form::ButtonState;
using form::EditState;
using form::FileDialogState;
using form::TimerState;

// Every control of the updater's window, as plain data.
struct UpdaterControls {
  std::string applicationTitle;
  std::string form1Caption;
  std::string groupBox1Caption;  // the "Control" column
  std::string groupBox2Caption;  // the message area around Memo2
  std::array<ButtonState, kButtonCount> buttons;
  std::array<EditState, kEditCount> edits;
  std::string memo2;
  // Counts the times Memo2 was cleared or replaced: while it stands, the text only grew, so a
  // view appends what is new instead of drawing the whole text again.
  std::uint64_t memo2Resets = 0;
  // The closing line of the last update in Memo2; gone when Memo2 is cleared.
  std::optional<form::RunVerdict> memo2Verdict;
  int progressBar1 = 0;  // 0 to 100
  TimerState timer1;
  FileDialogState openDialog1;
  // An operation runs: the view disables the buttons that start one or load a file; the close
  // button stays live.
  bool operationRunning = false;

  ButtonState& operator[](ButtonId id) { return buttons[static_cast<std::size_t>(id)]; }
  const ButtonState& operator[](ButtonId id) const { return buttons[static_cast<std::size_t>(id)]; }
  EditState& operator[](EditId id) { return edits[static_cast<std::size_t>(id)]; }
  const EditState& operator[](EditId id) const { return edits[static_cast<std::size_t>(id)]; }
};

// The controls as the window is designed, before its construction runs.
UpdaterControls DesignedControls();

}  // namespace pgm::updater
