// The control plumbing of the console model: observers, the setters that the view and the
// handlers share, and the two message areas.
#include "console/model/console_model.h"

#include <algorithm>

#include "console/model/console_messages.h"
#include "form/line_wrap.h"

namespace pgm::console {

void ConsoleModel::Notify(ControlId control) {
  controlObservers_.Notify(
      [control](ControlObserver& observer) { observer.ControlChanged(control); });
}

// Ends an operation for the observers. For the three run kinds it first marks the closing line in
// Memo2 as pass or fail, and a run whose records could not be written is no pass.
void ConsoleModel::Publish(const form::OperationOutcome& outcome) {
  const bool run = outcome.operation == form::Operation::MultiWireRun ||
                   outcome.operation == form::Operation::SwdRun ||
                   outcome.operation == form::Operation::Download;
  // The closing line was taken when the run ended; lines a held reconnection added since then
  // sit below it and do not move it.
  if (run && closingLine_ && closingLine_->resets == controls_.memo2Resets) {
    controls_.memo2Verdict =
        form::RunVerdict{closingLine_->line, outcome.passed && !recordsFailed_};
    Notify(WindowPart::Memo2);
  }
  // Dropped after each outcome, so a later operation cannot colour an old line.
  closingLine_.reset();
  operationObservers_.Notify(
      [&outcome](form::OperationObserver& observer) { observer.OperationEnded(outcome); });
}

void ConsoleModel::PublishProgress(const form::ProgressEvent& event) {
  operationObservers_.Notify(
      [&event](form::OperationObserver& observer) { observer.ProgressMade(event); });
}

void ConsoleModel::SetChecked(CheckBoxId box, bool checked) {
  // The comparison comes first, so setting a box to the value it has neither reaches the lock
  // check nor runs the handler.
  if (controls_[box].checked == checked || RefuseLocked(box, OptionName(box))) {
    return;
  }
  controls_[box].checked = checked;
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
    case CheckBoxId::ChkBoxHIDMonitor:
      ChkBoxHIDMonitorClick();
      break;
    case CheckBoxId::ChkBoxAutoMakeID:
      // No handler of its own: the serial box shows what the next run writes now.
      ShowNextSerialNumber();
      break;
    default:
      // The other boxes are only read when an operation runs.
      break;
  }
}

void ConsoleModel::SetRadioGroup1Index(int index) {
  RadioGroupState& group = controls_.radioGroup1;
  // An index outside the list becomes -1, no selection; if that is a change, the handler still
  // runs.
  if (index < -1 || index >= static_cast<int>(group.items.size())) {
    index = -1;
  }
  if (group.itemIndex == index || RefuseLocked(WindowPart::RadioGroup1, "The port")) {
    return;
  }
  group.itemIndex = index;
  Notify(WindowPart::RadioGroup1);
  RadioGroup1Click();
}

// A running operation is reported before the lock is looked at. The index is set before
// ComboBoxMCUSelect runs, and any result of it but Applied is returned as ImageTooLong.
SelectResult ConsoleModel::SelectComboBoxItem(ComboBoxId box, int index) {
  if (OperationRunning()) {
    return SelectResult::Busy;  // the model and configuration stay as the operation found them
  }
  if (RefuseLocked(box, box == ComboBoxId::ComboBoxMCU ? "The model" : "The configuration")) {
    return SelectResult::LockedByJob;
  }
  SetComboBoxItemIndex(box, index);
  if (box == ComboBoxId::ComboBoxMCU && ComboBoxMCUSelect() != ModelResult::Applied) {
    return SelectResult::ImageTooLong;
  }
  return SelectResult::Selected;
}

// Changes the selection without running ComboBoxMCUSelect; a caller that needs the model applied
// must do that itself, as SelectComboBoxItem does.
void ConsoleModel::SetComboBoxItemIndex(ComboBoxId box, int index) {
  ComboBoxState& combo = controls_[box];
  // A selection outside the list selects nothing.
  if (index < -1 || index >= static_cast<int>(combo.items.size())) {
    index = -1;
  }
  if (form::Change(combo.itemIndex, index)) {
    Notify(box);
  }
}

void ConsoleModel::SetComboBoxItems(ComboBoxId box, std::vector<std::string> items) {
  ComboBoxState& combo = controls_[box];
  // The same items with a selection still go on, because the selection has to be cleared.
  if (combo.items == items && combo.itemIndex == -1) {
    return;
  }
  // Refilling a list clears its selection.
  combo.items = std::move(items);
  combo.itemIndex = -1;
  Notify(box);
}

void ConsoleModel::SetEditText(EditId edit, std::string text) {
  if (form::Change(controls_[edit].text, std::move(text))) {
    Notify(edit);
  }
}

void ConsoleModel::SetTimer(WindowPart timer, TimerState state) {
  // Any part other than Timer1 is taken as Timer2.
  if (form::Change(timer == WindowPart::Timer1 ? controls_.timer1 : controls_.timer2, state)) {
    Notify(timer);
  }
}

void ConsoleModel::SetForm2Visible(bool visible) {
  if (form::Change(controls_.form2Visible, visible)) {
    Notify(WindowPart::Form2);
  }
}

void ConsoleModel::SetStatusBar(std::string text, std::string note) {
  const bool path = form::Change(controls_.statusBar1, std::move(text));
  // The path is changed in its own statement and the note's change stands left of the ||, so both
  // are stored even when the first has changed, and observers hear of it once.
  if (form::Change(controls_.statusBar1Note, std::move(note)) || path) {
    Notify(WindowPart::StatusBar1);
  }
}

void ConsoleModel::SetListBox2(std::vector<std::string> lines) {
  if (form::Change(controls_.listBox2, std::move(lines))) {
    Notify(WindowPart::ListBox2);
  }
}

// Returns the name the dialog holds, so after a cancel the caller gets the previous name and
// cannot tell the two apart. The reference is to the control's own field and changes with the next
// choice.
const std::string& ConsoleModel::RunFileDialog(FileDialogKind kind) {
  const bool open = kind == FileDialogKind::Open;
  FileDialogState& dialog = open ? controls_.openDialog1 : controls_.saveDialog1;
  if (auto chosen = services_.files.ChooseFile(kind, dialog);
      chosen && form::Change(dialog.fileName, std::move(*chosen))) {
    Notify(open ? WindowPart::OpenDialog1 : WindowPart::SaveDialog1);
  }
  return dialog.fileName;
}

void ConsoleModel::Append(MemoArea area, std::string_view text) {
  if (text.empty()) {
    return;
  }
  const bool code = area == MemoArea::Memo1;
  (code ? controls_.memo1 : controls_.memo2).append(text);
  Notify(code ? WindowPart::Memo1 : WindowPart::Memo2);
}

// The count rises only when text is really removed, which lets Publish trust it. The verdict
// refers to a line of Memo2, so it goes with the text.
void ConsoleModel::Clear(MemoArea area) {
  const bool code = area == MemoArea::Memo1;
  std::string& memo = code ? controls_.memo1 : controls_.memo2;
  if (!memo.empty()) {
    memo.clear();
    ++(code ? controls_.memo1Resets : controls_.memo2Resets);
    if (!code) {
      controls_.memo2Verdict.reset();
    }
    Notify(code ? WindowPart::Memo1 : WindowPart::Memo2);
  }
}

// The line and its end are joined first, so observers are notified once and never see a line
// without its CR LF.
void ConsoleModel::AppendLine(MemoArea area, std::string_view line) {
  std::string text(line);
  text += "\r\n";
  Append(area, text);
}

// Breaks the line at kInfoAreaColumns, ends each part with CR LF and appends them together, for a
// single notification.
void ConsoleModel::AppendWrapped(std::string_view line) {
  std::string text;
  for (const std::string& part : form::WrapLine(line, kInfoAreaColumns, "  ")) {
    text += part + "\r\n";
  }
  Append(MemoArea::Memo2, text);
}

}  // namespace pgm::console
