// The operations' and the link's events as the updater shows them.
#include "updater/model/update_events.h"

#include <string>

#include "updater/model/updater_model.h"

namespace pgm::updater {

void UpdateEvents::Append(ops::Area /*area*/, std::string_view text) {
  model_.AppendMemo2(text);
}

void UpdateEvents::AppendUnlessLast(ops::Area /*area*/, std::string_view text) {
  if (!model_.controls().memo2.ends_with(text)) {
    model_.AppendMemo2(text);
  }
}

void UpdateEvents::Clear(ops::Area /*area*/) {
  model_.SetMemo2({});
}

void UpdateEvents::TimeLine(std::string_view line) {
  AppendLine(ops::Area::Info, line);
}

void UpdateEvents::ProgressMade(const ops::Progress& progress) {
  // The bar follows the share of the image written.
  model_.SetProgress(progress.total > 0 ? static_cast<int>(100 * progress.done / progress.total)
                                        : 0);
  const form::ProgressEvent event{form::Operation::Update, progress.done, progress.total,
                                  progress.elapsed};
  model_.operationObservers_.Notify(
      [&event](form::OperationObserver& observer) { observer.ProgressMade(event); });
}

void UpdateEvents::ShowMessage(std::string_view text) {
  model_.services_.messageBoxes.ShowMessage(text);
}

void UpdateEvents::Report(const LinkEvent& event) {
  const std::optional<std::string_view> trouble = ops::ReadTroubleText(event.kind);
  if (!trouble) {
    lines_.Report(event);  // on the requesting thread, which is this model's
    return;
  }
  if (std::this_thread::get_id() == uiThread_) {
    model_.services_.messageBoxes.ShowMessage(*trouble, ops::kReadTroubleCaption);
    return;
  }
  // The receive thread goes on reading at once; the box waits for the user-interface thread.
  model_.services_.uiTasks.Post([this, text = *trouble] {
    model_.services_.messageBoxes.ShowMessage(text, ops::kReadTroubleCaption);
  });
}

}  // namespace pgm::updater
