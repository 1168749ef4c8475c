#pragma once

#include <string_view>

namespace pgm {

// The answer to a question box.
enum class Answer { Yes, No };

// Modal message boxes: the call returns when the operator has closed the box. Called on the
// user-interface thread only. An empty caption stands for the program's title.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void ShowMessage(std::string_view text, std::string_view caption) = 0;
  void ShowMessage(std::string_view text) { ShowMessage(text, {}); }
  // A question with the buttons Yes and No, No being the default: Enter, Esc and closing the
  // box answer No. A front end that nobody answers gives that default.
  [[nodiscard]] virtual Answer AskYesNo(std::string_view /*question*/,
                                        std::string_view /*caption*/) {
    return Answer::No;
  }
  [[nodiscard]] Answer AskYesNo(std::string_view question) { return AskYesNo(question, {}); }
};

}  // namespace pgm
