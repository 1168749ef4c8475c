// The steps that every programming run shares: the attempt loop, the reload before a run, and
// the log's fresh start and time lines.
#include <chrono>
#include <optional>
#include <string_view>

#include "common/hex_format.h"
#include "console/model/console_model.h"
#include "form/memo_lines.h"

namespace pgm::console {
namespace {

constexpr int kAttempts = 3;
constexpr auto kBetweenAttempts = std::chrono::milliseconds(100);

}  // namespace

void ConsoleModel::RunAttempts(AbortRule rule, const std::function<bool()>& attempt) {
  for (int done = 1; done <= kAttempts; ++done) {
    if (!attempt()) {
      return;
    }
    // Another attempt against no box would only fail again, each time with its message box,
    // and wipe the line that says why.
    if (BoxAbsent()) {
      SayWhyNoBox();
      return;
    }
    if (rule == AbortRule::StopOnExit && link_.state().abortWait.load() == 1) {
      return;
    }
    if (done < kAttempts) {
      services_.window.Pause(kBetweenAttempts);
    }
  }
}

ConsoleModel::ReloadResult ConsoleModel::ReloadBeforeRun() {
  if (!Checked(CheckBoxId::CheckBoxReload)) {
    return ReloadResult::Ready;
  }
  // The path is always loaded as a raw image, whatever its ending.
  const std::string path = controls_.statusBar1;
  if (path.empty()) {
    services_.messageBoxes.ShowMessage("文件名为空！");
    return ReloadResult::NameEmpty;
  }
  if (path.find('.') == std::string::npos) {
    services_.messageBoxes.ShowMessage("非法的文件名！");
    return ReloadResult::NameInvalid;
  }
  if (LoadBinaryImage(path) != LoadResult::Loaded) {
    return ReloadResult::LoadFailed;
  }
  return ReloadResult::Ready;
}

bool ConsoleModel::SetUpSelectedPort() {
  if (controls_.radioGroup1.itemIndex < 0) {
    SetRadioGroup1Index(0);
  }
  if (controls_[ComboBoxId::ComboBoxMCU].itemIndex < 0) {
    SetComboBoxItemIndex(ComboBoxId::ComboBoxMCU, 0);
  }
  if (SetupProgrammer(controls_.radioGroup1.itemIndex,
                      controls_[ComboBoxId::ComboBoxMCU].itemIndex) != SetupResult::Done) {
    if (BoxAbsent()) {
      SayWhyNoBox();
    }
    services_.messageBoxes.ShowMessage("Set VadPara error!");
    return false;
  }
  return true;
}

void ConsoleModel::SetMemo2(std::string_view text) {
  Clear(MemoArea::Memo2);
  Append(MemoArea::Memo2, text);
}

void ConsoleModel::AppendTimeLine() {
  const LocalDateTime now = services_.clock.Now();
  timeLine_ = form::MemoLine{form::LineCount(controls_.memo2), controls_.memo2Resets};
  AppendLine(MemoArea::Memo2,
             "Timer:" + Decimal(now.hour) + ":" + Decimal(now.minute) + ":" + Decimal(now.second));
}

void ConsoleModel::EndRunLog() {
  runLinesShown_ = true;
  closingLine_ = form::ClosingLine(controls_.memo2, controls_.memo2Resets, timeLine_);
}

void ConsoleModel::StartConnectionLines() {
  if (!runLinesShown_) {
    Clear(MemoArea::Memo2);
  }
}

bool ConsoleModel::BoxAbsent() const {
  return link_.state().deviceOpen.load() == 0 || link_.state().deviceLost.load() == 1;
}

void ConsoleModel::SayWhyNoBox() {
  std::string_view line = kBoxGoneLine;
  if (link_.state().deviceLost.load() == 0) {
    line = lastConnection_ == ConnectionResult::HandshakeFailed ? "Connect error! \r\n"
                                                                : "Remove a programmer!\r\n";
  }
  if (!controls_.memo2.ends_with(line)) {
    Append(MemoArea::Memo2, line);
  }
}

}  // namespace pgm::console
