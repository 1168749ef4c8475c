// The operations' events as the console shows them.
#include "common/hex_format.h"
#include "console/model/console_model.h"
#include "console/model/run_events.h"
#include "form/memo_lines.h"

namespace pgm::console {
namespace {

MemoArea MemoOf(ops::Area area) {
  return area == ops::Area::Code ? MemoArea::Memo1 : MemoArea::Memo2;
}

}  // namespace

void RunEvents::Append(ops::Area area, std::string_view text) {
  model_.Append(MemoOf(area), text);
}

void RunEvents::AppendUnlessLast(ops::Area area, std::string_view text) {
  const std::string& memo =
      area == ops::Area::Code ? model_.controls().memo1 : model_.controls().memo2;
  if (!memo.ends_with(text)) {
    model_.Append(MemoOf(area), text);
  }
}

void RunEvents::Clear(ops::Area area) {
  model_.Clear(MemoOf(area));
}

void RunEvents::TimeLine(std::string_view line) {
  model_.AppendTimeLine(line);
}

void RunEvents::ProgressMade(const ops::Progress& progress) {
  model_.PublishProgress({operation_, progress.done, progress.total, progress.elapsed});
}

void RunEvents::CountShown(std::int64_t bytes) {
  model_.SetEditText(EditId::EditPNUM, Decimal(bytes));
}

void RunEvents::ShowMessage(std::string_view text) {
  model_.services_.messageBoxes.ShowMessage(text);
}

std::uint32_t RunEvents::NextSerialNumber() {
  return model_.GenerateSerialNumber();
}

}  // namespace pgm::console
