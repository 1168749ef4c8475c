#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ops/event.h"

namespace pgm::cli {

// The terminal that the slots of a gang run share: whole lines written one at a time, and, when
// standard error is a terminal, one progress bar per slot kept below the lines.
class SharedOutput {
 public:
  explicit SharedOutput(std::vector<std::string> slotNames);
  SharedOutput(const SharedOutput&) = delete;
  SharedOutput& operator=(const SharedOutput&) = delete;

  // Writes `text` to `stream` in one piece: the bars are lifted and drawn again below it.
  void Write(std::FILE* stream, std::string_view text);
  // The bar of slot `index`; false when there are no bars (standard error is no terminal).
  bool Bar(std::size_t index, const ops::Progress& progress);
  // Takes the bars away for good, before the summary.
  void EndBars();

 private:
  void LiftBars();
  void DrawBars();

  std::mutex mutex_;
  const bool terminal_;
  std::vector<std::string> names_;
  std::vector<std::string> bars_;  // per slot: its last bar, empty before its first progress
  bool drawn_ = false;
  std::size_t nameWidth_ = 0;
};

}  // namespace pgm::cli
