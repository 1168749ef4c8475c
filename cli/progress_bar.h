#pragma once

#include <cstdio>

#include "form/outcome.h"

namespace pgm::cli {

// A run's progress on one terminal line: a bar, bytes done of the total, the rate and the time
// left. Drawn only when the stream is a terminal; Interrupt ends the line before other output.
class ProgressBar {
 public:
  explicit ProgressBar(std::FILE* stream);

  void Draw(const form::ProgressEvent& progress);
  // Moves past a drawn line, so the next output starts on a line of its own.
  void Interrupt();

 private:
  std::FILE* stream_;
  bool terminal_;
  bool drawn_ = false;
};

}  // namespace pgm::cli
