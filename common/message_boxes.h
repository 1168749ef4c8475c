#pragma once

#include <string_view>

namespace pgm {

// Modal message boxes: the call returns when the operator has closed the box. Declared here,
// below the link, because the updater's receive thread shows boxes too; a front end supplies one
// implementation for both. An empty caption stands for the program's title.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void ShowMessage(std::string_view text, std::string_view caption) = 0;
  void ShowMessage(std::string_view text) { ShowMessage(text, {}); }
};

}  // namespace pgm
