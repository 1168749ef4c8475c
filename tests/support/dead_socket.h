#pragma once

#include <string>

namespace pgm::test {

// Leaves a socket file as a box that died does: bound, then closed without removing the file, so
// nobody serves it. False when the file could not be made.
[[nodiscard]] bool LeaveDeadSocket(const std::string& path);

}  // namespace pgm::test
