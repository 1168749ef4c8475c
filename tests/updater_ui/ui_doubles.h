#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/message_boxes.h"
#include "form/front_end.h"

namespace pgm::test {

// A file dialog that answers with the name it was given, or cancels.
class ScriptedFileChooser final : public form::FileChooser {
 public:
  std::optional<std::string> answer;

  std::optional<std::string> ChooseFile(form::FileDialogKind,
                                        const form::FileDialogState&) override {
    return answer;
  }
};

// Records message boxes; the receive thread may show one too.
class RecordedMessageBoxes final : public MessageBoxes {
 public:
  void ShowMessage(std::string_view text, std::string_view) override {
    std::lock_guard lock(mutex_);
    texts_.emplace_back(text);
  }
  using MessageBoxes::ShowMessage;

  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

}  // namespace pgm::test
