// The operations' events as the console shows them.
#include <atomic>
#include <memory>
#include <string>

#include "common/hex_format.h"
#include "console/model/console_model.h"
#include "console/model/run_events.h"

namespace pgm::console {
namespace {

MemoArea MemoOf(ops::Area area) {
  return area == ops::Area::Code ? MemoArea::Memo1 : MemoArea::Memo2;
}

}  // namespace

void RunEvents::Append(ops::Area area, std::string_view text) {
  worker_.Post(
      [&model = model_, area, text = std::string(text)] { model.Append(MemoOf(area), text); });
}

void RunEvents::AppendUnlessLast(ops::Area area, std::string_view text) {
  worker_.Post([&model = model_, area, text = std::string(text)] {
    const std::string& memo =
        area == ops::Area::Code ? model.controls().memo1 : model.controls().memo2;
    if (!memo.ends_with(text)) {
      model.Append(MemoOf(area), text);
    }
  });
}

void RunEvents::Clear(ops::Area area) {
  worker_.Post([&model = model_, area] { model.Clear(MemoOf(area)); });
}

void RunEvents::TimeLine(std::string_view line) {
  worker_.Post([&model = model_, line = std::string(line)] { model.AppendTimeLine(line); });
}

void RunEvents::ProgressMade(const ops::Progress& progress) {
  worker_.Post([&model = model_, progress] { model.PublishProgress(progress); });
}

void RunEvents::CountShown(std::int64_t bytes) {
  worker_.Post([&model = model_, bytes] { model.SetEditText(EditId::EditPNUM, Decimal(bytes)); });
}

void RunEvents::ShowMessage(std::string_view text) {
  static_cast<void>(worker_.Call([&model = model_, text = std::string(text)] {
    model.services_.messageBoxes.ShowMessage(text);
  }));
}

std::optional<std::uint32_t> RunEvents::NextSerialNumber() {
  // A stopped operation sends nothing more, so the number it would get is never written; the
  // task may still run after the operation has gone on without it.
  auto drawn = std::make_shared<std::atomic<std::uint32_t>>(0);
  static_cast<void>(
      worker_.Call([&model = model_, drawn] { *drawn = model.GenerateSerialNumber(); }));
  return drawn->load();
}

}  // namespace pgm::console
