// The operations' events as the console shows them.
#include <atomic>
#include <memory>
#include <type_traits>
#include <variant>

#include "common/hex_format.h"
#include "console/model/console_model.h"
#include "console/model/generator_serials.h"

namespace pgm::console {
namespace {

MemoArea MemoOf(ops::Area area) {
  return area == ops::Area::Code ? MemoArea::Memo1 : MemoArea::Memo2;
}

}  // namespace

void ConsoleModel::ApplyEvent(const ops::Event& event) {
  std::visit(
      [this](const auto& shown) {
        using Shown = std::decay_t<decltype(shown)>;
        if constexpr (std::is_same_v<Shown, ops::Line>) {
          if (shown.timeStamp) {
            AppendTimeLine(shown.text);
          } else {
            Append(MemoOf(shown.area), shown.text);
          }
        } else if constexpr (std::is_same_v<Shown, ops::Cleared>) {
          Clear(MemoOf(shown.area));
        } else if constexpr (std::is_same_v<Shown, ops::Progress>) {
          PublishProgress(shown);
        } else if constexpr (std::is_same_v<Shown, ops::Counted>) {
          SetEditText(EditId::EditPNUM, Decimal(shown.bytes));
        } else if constexpr (std::is_same_v<Shown, ops::Message>) {
          services_.messageBoxes.ShowMessage(shown.text);
        }
        // The attempts of a run show as their lines do.
      },
      event);
}

std::optional<std::uint32_t> GeneratorSerials::NextSerialNumber() {
  // A stopped operation sends nothing more, so the number it would get is never written; the
  // task may still run after the operation has gone on without it.
  auto drawn = std::make_shared<std::atomic<std::uint32_t>>(0);
  static_cast<void>(
      worker_.Call([&model = model_, drawn] { *drawn = model.GenerateSerialNumber(); }));
  return drawn->load();
}

}  // namespace pgm::console
