/*
 * Keeps a block of progress lines at the bottom of standard error while other text scrolls above
 * it. Write and Bar hold the mutex while they lift the block, make their change and redraw it;
 * LiftBars and DrawBars take no lock themselves.
 */
#include "cli/shared_output.h"

#include <unistd.h>

#include <algorithm>

#include "cli/progress_bar.h"

namespace pgm::cli {

SharedOutput::SharedOutput(std::vector<std::string> slotNames)
    : terminal_(::isatty(STDERR_FILENO) == 1), names_(std::move(slotNames)), bars_(names_.size()) {
  for (const std::string& name : names_) {
    nameWidth_ = std::max(nameWidth_, name.size());
  }
}

void SharedOutput::Write(std::FILE* stream, std::string_view text) {
  std::lock_guard lock(mutex_);
  LiftBars();
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  DrawBars();
}

bool SharedOutput::Bar(std::size_t index, const ops::Progress& progress) {
  if (!terminal_ || index >= bars_.size()) {
    return false;
  }
  std::lock_guard lock(mutex_);
  // Lifting must precede the change to bars_: a slot's first bar raises the count of non-empty
  // entries, and the cursor would go up one line too far.
  LiftBars();
  std::string name = names_[index];
  name.resize(nameWidth_, ' ');
  bars_[index] = name + "  " + ProgressText(progress);
  DrawBars();
  return true;
}

void SharedOutput::EndBars() {
  std::lock_guard lock(mutex_);
  LiftBars();
  std::fill(bars_.begin(), bars_.end(), std::string());
}

// The cursor stands at the start of the line below the bars: it goes up to the first and
// clears the screen from there.
void SharedOutput::LiftBars() {
  if (!drawn_) {
    return;
  }
  const auto shown = std::count_if(bars_.begin(), bars_.end(),
                                   [](const std::string& bar) { return !bar.empty(); });
  // Two bars shown give "\x1b[2F"; drawn_ ensures at least one, as terminals treat 0 as 1.
  std::fprintf(stderr, "\x1b[%ldF\x1b[J", static_cast<long>(shown));
  std::fflush(stderr);
  drawn_ = false;
}

void SharedOutput::DrawBars() {
  if (!terminal_) {
    return;
  }
  for (const std::string& bar : bars_) {
    if (!bar.empty()) {
      std::fprintf(stderr, "%s\x1b[K\n", bar.c_str());
      drawn_ = true;
    }
  }
  std::fflush(stderr);
}

}  // namespace pgm::cli
