#pragma once

#include <chrono>

namespace pgm::qtview {

// WindowHost::Pause of a window: the time passes in a nested event loop, so the window is
// repainted and its events run meanwhile (the operation guard decides what they may do).
void PauseWithEvents(std::chrono::milliseconds duration);

}  // namespace pgm::qtview
