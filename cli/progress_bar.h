#pragma once

#include <cstdio>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ops/event.h"

namespace pgm::cli {

// A run's progress as a bar shows it: the operation, a bar, bytes done of the total, the rate and
// the time left.
std::string ProgressText(const ops::Progress& progress);

// A run's progress on one terminal line: a bar, bytes done of the total, the rate and the time
// left. Drawn only when the stream is a terminal; Interrupt clears the line before other output.
class ProgressBar {
 public:
  explicit ProgressBar(std::FILE* stream);

  void Draw(const ops::Progress& progress);
  // Clears a drawn line and puts the cursor at its start, so the next output takes its place.
  void Interrupt();

 private:
  std::FILE* stream_;
  bool terminal_;
  bool drawn_ = false;
};

}  // namespace pgm::cli
