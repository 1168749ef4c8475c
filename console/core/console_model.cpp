// The control plumbing of the console model: observers, the setters that the view and the
// handlers share, and the two message areas.
#include "console/core/console_model.h"

#include <algorithm>

namespace pgm::console {

// Keeps a pointer without owning the observer, which must be removed before it is destroyed. One
// added twice is told twice.
void ConsoleModel::AddObserver(ControlObserver& observer) {
  observers_.push_back(&observer);
}

void ConsoleModel::RemoveObserver(ControlObserver& observer) {
  std::erase(observers_, &observer);
}

void ConsoleModel::Notify(ControlId control) {
  // Observers are told in the order they were added. ControlChanged must not add or remove
  // observers, since that would invalidate this loop's iterators.
  for (ControlObserver* observer : observers_) {
    observer->ControlChanged(control);
  }
}

void ConsoleModel::SetChecked(CheckBoxId box, bool checked) {
  CheckBoxState& state = controls_[box];
  // Setting the value a box already has does nothing, so a handler that sets its own box to the
  // same value again does not loop.
  if (state.checked == checked) {
    return;
  }
  // The order matters: the state changes first, so that observers and then the handler read the
  // new value.
  state.checked = checked;
  Notify(box);
  RunCheckBoxHandler(box);
}

void ConsoleModel::RunCheckBoxHandler(CheckBoxId box) {
  switch (box) {
    case CheckBoxId::ChkBoxVadSeries:
      ChkBoxVadSeriesClick();
      break;
    case CheckBoxId::ChkBoxInputVezad:
      ChkBoxInputVezadClick();
      break;
    case CheckBoxId::CheckBoxENPVD:
      CheckBoxENPVDClick();
      break;
    case CheckBoxId::ChkBoxOTP:
      ChkBoxOTPClick();
      break;
    default:
      // The other boxes are only read when an operation runs.
      break;
  }
}

void ConsoleModel::SetRadioGroup1Index(int index) {
  RadioGroupState& group = controls_.radioGroup1;
  // With three items the valid indexes are 0 to 2, and 3 falls back to -1, no selection. The cast
  // to int keeps the comparison signed, so -1 is not turned into a huge number.
  if (index < -1 || index >= static_cast<int>(group.items.size())) {
    index = -1;
  }
  if (group.itemIndex == index) {
    return;
  }
  group.itemIndex = index;
  Notify(WindowPart::RadioGroup1);
  RadioGroup1Click();
}

void ConsoleModel::SelectComboBoxItem(ComboBoxId box, int index) {
  if (OperationRunning()) {
    return;  // the model and the configuration stay as the running operation found them
  }
  // An unchanged index sends no notification, yet for ComboBoxMCU the handler below still runs, so
  // picking the same model again applies it again.
  SetComboBoxItemIndex(box, index);
  if (box == ComboBoxId::ComboBoxMCU) {
    ComboBoxMCUSelect();
  }
}

void ConsoleModel::SetComboBoxItemIndex(ComboBoxId box, int index) {
  ComboBoxState& combo = controls_[box];
  // A selection outside the list selects nothing.
  if (index < -1 || index >= static_cast<int>(combo.items.size())) {
    index = -1;
  }
  if (combo.itemIndex == index) {
    return;
  }
  combo.itemIndex = index;
  Notify(box);
}

void ConsoleModel::SetComboBoxItems(ComboBoxId box, std::vector<std::string> items) {
  ComboBoxState& combo = controls_[box];
  // Equal items alone are not enough to return: if something is still selected, the selection has
  // to be cleared and the view told.
  if (combo.items == items && combo.itemIndex == -1) {
    return;
  }
  // Refilling a list clears its selection.
  combo.items = std::move(items);
  combo.itemIndex = -1;
  Notify(box);
}

void ConsoleModel::SetEditText(EditId edit, std::string text) {
  EditState& state = controls_[edit];
  if (state.text == text) {
    return;
  }
  state.text = std::move(text);
  Notify(edit);
}

void ConsoleModel::SetTimer(WindowPart timer, TimerState state) {
  // Whatever is not Timer1 lands in timer2, while the notification names the part passed in, so
  // callers must pass Timer1 or Timer2.
  TimerState& current = timer == WindowPart::Timer1 ? controls_.timer1 : controls_.timer2;
  if (current.enabled == state.enabled && current.intervalMs == state.intervalMs) {
    return;
  }
  current = state;
  Notify(timer);
}

void ConsoleModel::SetForm2Visible(bool visible) {
  if (controls_.form2Visible != visible) {
    controls_.form2Visible = visible;
    Notify(WindowPart::Form2);
  }
}

void ConsoleModel::SetStatusBar(std::string text) {
  if (controls_.statusBar1 != text) {
    controls_.statusBar1 = std::move(text);
    Notify(WindowPart::StatusBar1);
  }
}

void ConsoleModel::SetListBox2(std::vector<std::string> lines) {
  if (controls_.listBox2 != lines) {
    controls_.listBox2 = std::move(lines);
    Notify(WindowPart::ListBox2);
  }
}

// Returns a reference to the name kept in the dialog's state, which the next dialog of the same
// kind may change. A cancel and choosing the old name again look the same to the caller.
const std::string& ConsoleModel::RunFileDialog(FileDialogKind kind) {
  const bool open = kind == FileDialogKind::Open;
  FileDialogState& dialog = open ? controls_.openDialog1 : controls_.saveDialog1;
  if (auto chosen = services_.files.ChooseFile(kind, dialog);
      chosen && *chosen != dialog.fileName) {
    dialog.fileName = std::move(*chosen);
    Notify(open ? WindowPart::OpenDialog1 : WindowPart::SaveDialog1);
  }
  return dialog.fileName;
}

void ConsoleModel::Append(MemoArea area, std::string_view text) {
  // Empty text changes nothing, so observers are not made to redraw for it.
  if (text.empty()) {
    return;
  }
  const bool code = area == MemoArea::Memo1;
  (code ? controls_.memo1 : controls_.memo2).append(text);
  Notify(code ? WindowPart::Memo1 : WindowPart::Memo2);
}

void ConsoleModel::Clear(MemoArea area) {
  const bool code = area == MemoArea::Memo1;
  std::string& memo = code ? controls_.memo1 : controls_.memo2;
  if (!memo.empty()) {
    memo.clear();
    Notify(code ? WindowPart::Memo1 : WindowPart::Memo2);
  }
}

void ConsoleModel::AppendLine(MemoArea area, std::string_view line) {
  // Joining the line end first gives observers one notification per line. It also lets an empty
  // line through Append, which would drop empty text.
  std::string text(line);
  text += "\r\n";
  Append(area, text);
}

}  // namespace pgm::console
