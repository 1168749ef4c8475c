// The steps that every programming button shares: the reload before a run, the port and model
// it runs for, the image it ships, and the log's fresh start and time lines.
#include <chrono>
#include <optional>
#include <string_view>

#include "common/hex_format.h"
#include "console/model/console_messages.h"
#include "console/model/console_model.h"
#include "form/memo_lines.h"
#include "image/image_placing.h"
#include "ops/attempts.h"

namespace pgm::console {
ConsoleModel::ReloadResult ConsoleModel::ReloadBeforeRun() {
  if (!Checked(CheckBoxId::CheckBoxReload)) {
    return ReloadResult::Ready;
  }
  // A job's image is the one verified at its load: its file must still be that job.
  if (heldJob_) {
    return JobFileUnchanged() ? ReloadResult::Ready : ReloadResult::LoadFailed;
  }
  // The path is always loaded as an image (a toolchain's file by its content, else raw), whatever
  // its ending.
  const std::string path = controls_.statusBar1;
  if (path.empty()) {
    services_.messageBoxes.ShowMessage("文件名为空！");
    return ReloadResult::NameEmpty;
  }
  if (path.find('.') == std::string::npos) {
    services_.messageBoxes.ShowMessage("非法的文件名！");
    return ReloadResult::NameInvalid;
  }
  if (LoadBinaryImage(path, RawNames::Any) != LoadResult::Loaded) {
    return ReloadResult::LoadFailed;
  }
  return ReloadResult::Ready;
}

void ConsoleModel::SelectDefaultPortAndModel() {
  if (controls_.radioGroup1.itemIndex < 0) {
    SetRadioGroup1Index(0);
  }
  if (controls_[ComboBoxId::ComboBoxMCU].itemIndex < 0) {
    SetComboBoxItemIndex(ComboBoxId::ComboBoxMCU, 0);
  }
}

ops::Target ConsoleModel::SelectedTarget() const {
  return {controls_.radioGroup1.itemIndex, controls_[ComboBoxId::ComboBoxMCU].itemIndex,
          Checked(CheckBoxId::ChkBoxPower)};
}

ops::ImageRecord ConsoleModel::ImageForRun() const {
  return pgm::ImageForRun(state_);
}

void ConsoleModel::SetMemo2(std::string_view text) {
  Clear(MemoArea::Memo2);
  Append(MemoArea::Memo2, text);
}

void ConsoleModel::AppendTimeLine(std::string_view text) {
  timeLine_ = form::MemoLine{form::LineCount(controls_.memo2), controls_.memo2Resets};
  Append(MemoArea::Memo2, text);
}

void ConsoleModel::EndRunLog() {
  runLinesAt_ = controls_.memo2Resets;
  // Without the monitor the console connects no box by itself: the run's last line says how.
  // (A box that refused the handshake is there: its line says so, and a new connect fails alike.)
  if (!Checked(CheckBoxId::ChkBoxHIDMonitor) && ops::BoxAbsent(link_) &&
      lastConnection_ != ConnectionResult::HandshakeFailed) {
    AppendLine(MemoArea::Memo2, kReconnectLine);
  }
  closingLine_ = form::ClosingLine(controls_.memo2, controls_.memo2Resets, timeLine_);
}

void ConsoleModel::StartConnectionLines() {
  // Only the reconnection right after a run (the box may reset or be swapped at its end) goes
  // below the run's lines, while the area still holds them; every later one shows its own alone.
  const bool belowRun = runLinesAt_ == controls_.memo2Resets;
  runLinesAt_.reset();
  if (!belowRun) {
    Clear(MemoArea::Memo2);
  }
}

}  // namespace pgm::console
