/*
 * Formats a run's progress as one line of text and redraws it in place on a terminal. Draw notes
 * that a line is on the screen and Interrupt clears it only then, so neither writes to a stream
 * that is no terminal.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace pgm::cli {
namespace {

constexpr int kBarWidth = 30;

}  // namespace

ProgressBar::ProgressBar(std::FILE* stream)
    : stream_(stream), terminal_(::isatty(::fileno(stream)) == 1) {}

std::string ProgressText(const ops::Progress& progress) {
  const std::int64_t bytesTotal = progress.total;
  // At least 1, so a total of 0 does not divide by zero.
  const double total = static_cast<double>(std::max<std::int64_t>(bytesTotal, 1));
  const double done = static_cast<double>(std::clamp<std::int64_t>(progress.done, 0, bytesTotal));
  // 512 of 1024 bytes gives 30 * 512 / 1024 = 15 '#', and the resize adds 15 '.'.
  const auto filled = static_cast<int>(kBarWidth * done / total);
  const double seconds = std::chrono::duration<double>(progress.elapsed).count();
  const double rate = seconds > 0 ? done / seconds : 0;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  std::string left = "--";
  if (rate > 0) {
    // Adding 0.5 rounds to the nearest second: 2.56 becomes 3.
    left = std::to_string(static_cast<long>((total - done) / rate + 0.5)) + " s";
  }
  char text[256];
  std::snprintf(text, sizeof text, "%s [%s] %lld / %lld bytes, %.1f KiB/s, %s left",
                std::string(ops::OperationName(progress.operation)).c_str(), bar.c_str(),
                static_cast<long long>(done), static_cast<long long>(bytesTotal), rate / 1024.0,
                left.c_str());
  return text;
}

void ProgressBar::Draw(const ops::Progress& progress) {
  if (!terminal_) {
    return;
  }
  // The erase after the text removes the tail of a longer earlier line.
  std::fprintf(stream_, "\r%s\x1b[K", ProgressText(progress).c_str());
  std::fflush(stream_);
  drawn_ = true;
}

void ProgressBar::Interrupt() {
  if (drawn_) {
    // The line is cleared, not left behind: the next output takes its place, and the bar comes
    // back below it with the next progress.
    std::fputs("\r\x1b[K", stream_);
    std::fflush(stream_);
    drawn_ = false;
  }
}

}  // namespace pgm::cli
