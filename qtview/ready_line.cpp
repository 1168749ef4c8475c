#include "qtview/ready_line.h"

#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <string>

namespace pgm::qtview {

void AnnounceReadyOnceRunning(std::string_view program) {
  if (std::getenv(kReadyLineVariable) == nullptr) {
    return;
  }
  // A zero timer fires from the event loop only: what was shown before it is up by then.
  QTimer::singleShot(0,
                     [line = std::string(program) + ": ready"] { std::cerr << line << std::endl; });
}

}  // namespace pgm::qtview
