#pragma once

#include <string_view>

namespace pgm::qtview {

// The environment variable that asks a window program for its readiness line.
inline constexpr const char* kReadyLineVariable = "PGM_READY_LINE";

// With PGM_READY_LINE set, "<program>: ready" goes to standard error once the event loop runs
// what is shown by then (the window, or a box shown before it), so a harness that drives the
// program from outside knows when a stop signal meets it; nothing otherwise.
void AnnounceReadyOnceRunning(std::string_view program);

}  // namespace pgm::qtview
