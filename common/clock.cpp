#include "common/clock.h"

#include <ctime>

namespace pgm {

LocalDateTime SystemClock::Now() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r: the plain localtime shares one static buffer between threads.
  if (::localtime_r(&now, &local) == nullptr) {
    return {};
  }
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace pgm
