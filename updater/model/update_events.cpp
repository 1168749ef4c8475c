// The operations' and the link's events as the updater shows them.
#include "updater/model/update_events.h"

#include <string>
#include <type_traits>
#include <variant>

#include "updater/model/updater_model.h"

namespace pgm::updater {

void UpdaterModel::ApplyEvent(const ops::Event& event) {
  // The updater has one message area: both areas of an operation are Memo2.
  std::visit(
      [this](const auto& shown) {
        using Shown = std::decay_t<decltype(shown)>;
        if constexpr (std::is_same_v<Shown, ops::Line>) {
          AppendMemo2(shown.text);
        } else if constexpr (std::is_same_v<Shown, ops::Cleared>) {
          SetMemo2({});
        } else if constexpr (std::is_same_v<Shown, ops::Progress>) {
          // The bar follows the share of the image written.
          SetProgress(shown.total > 0 ? static_cast<int>(100 * shown.done / shown.total) : 0);
          operationObservers_.Notify(
              [&shown](form::OperationObserver& observer) { observer.ProgressMade(shown); });
        } else if constexpr (std::is_same_v<Shown, ops::Message>) {
          services_.messageBoxes.ShowMessage(shown.text);
        }
      },
      event);
}

void UpdateLinkEvents::Report(const LinkEvent& event) {
  if (const std::optional<std::string_view> trouble = ops::ReadTroubleText(event.kind)) {
    worker_.Post([&model = model_, text = *trouble] {
      model.services_.messageBoxes.ShowMessage(text, ops::kReadTroubleCaption);
    });
    return;
  }
  lines_.Report(event);
}

}  // namespace pgm::updater
