#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pgm::form {

// The state of the standard controls, as plain data that a model owns and a view draws.

struct CheckBoxState {
  std::string caption;
  bool checked = false;
  bool enabled = true;
  bool visible = true;

  friend bool operator==(const CheckBoxState&, const CheckBoxState&) = default;
};

struct ButtonState {
  std::string caption;
  bool enabled = true;
  bool visible = true;

  friend bool operator==(const ButtonState&, const ButtonState&) = default;
};

struct EditState {
  std::string label;  // the caption of the label beside it
  std::string text;
  bool enabled = true;
  bool readOnly = false;
  bool digitsOnly = false;  // the edit refuses every key but a digit

  friend bool operator==(const EditState&, const EditState&) = default;
};

struct ComboBoxState {
  std::string label;
  std::vector<std::string> items;
  int itemIndex = -1;  // -1: nothing selected
  bool enabled = true;

  friend bool operator==(const ComboBoxState&, const ComboBoxState&) = default;
};

struct RadioGroupState {
  std::string caption;
  std::vector<std::string> items;
  int itemIndex = -1;

  friend bool operator==(const RadioGroupState&, const RadioGroupState&) = default;
};

struct TimerState {
  bool enabled = false;
  int intervalMs = 0;

  friend bool operator==(const TimerState&, const TimerState&) = default;
};

// An open or save dialog keeps the name chosen last; running it again starts from that name.
struct FileDialogState {
  std::string fileName;
  std::string filter;

  friend bool operator==(const FileDialogState&, const FileDialogState&) = default;
};

// The line of an information area that closed a run, and whether the run passed: a view draws it
// in the colour of the result, so pass or fail shows at a glance.
struct RunVerdict {
  std::size_t line = 0;  // counted from 0, as the area's text lines
  bool passed = false;

  friend bool operator==(const RunVerdict&, const RunVerdict&) = default;
};

// The change check of every setter: assigns and says whether anything changed, so a model
// notifies its observers of real changes only.
template <typename T, typename U>
[[nodiscard]] bool Change(T& field, U&& value) {
  if (field == value) {
    return false;
  }
  field = std::forward<U>(value);
  return true;
}

}  // namespace pgm::form
