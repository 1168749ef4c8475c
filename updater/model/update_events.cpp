// The operations' and the link's events as the updater shows them.
#include "updater/model/update_events.h"

#include <string>

#include "updater/model/updater_model.h"

namespace pgm::updater {

void UpdateEvents::Append(ops::Area /*area*/, std::string_view text) {
  worker_.Post([&model = model_, text = std::string(text)] { model.AppendMemo2(text); });
}

void UpdateEvents::AppendUnlessLast(ops::Area /*area*/, std::string_view text) {
  worker_.Post([&model = model_, text = std::string(text)] {
    if (!model.controls().memo2.ends_with(text)) {
      model.AppendMemo2(text);
    }
  });
}

void UpdateEvents::Clear(ops::Area /*area*/) {
  worker_.Post([&model = model_] { model.SetMemo2({}); });
}

void UpdateEvents::TimeLine(std::string_view line) {
  AppendLine(ops::Area::Info, line);
}

void UpdateEvents::ProgressMade(const ops::Progress& progress) {
  worker_.Post([&model = model_, progress] {
    // The bar follows the share of the image written.
    model.SetProgress(progress.total > 0 ? static_cast<int>(100 * progress.done / progress.total)
                                         : 0);
    model.operationObservers_.Notify(
        [&progress](form::OperationObserver& observer) { observer.ProgressMade(progress); });
  });
}

void UpdateEvents::ShowMessage(std::string_view text) {
  static_cast<void>(worker_.Call([&model = model_, text = std::string(text)] {
    model.services_.messageBoxes.ShowMessage(text);
  }));
}

void UpdateEvents::Report(const LinkEvent& event) {
  if (const std::optional<std::string_view> trouble = ops::ReadTroubleText(event.kind)) {
    worker_.Post([&model = model_, text = *trouble] {
      model.services_.messageBoxes.ShowMessage(text, ops::kReadTroubleCaption);
    });
    return;
  }
  lines_.Report(event);
}

}  // namespace pgm::updater
