/*
 * Compares text with a fixed shape position by position, digits for zeros and exact separators, so
 * a prefix such as "2031-07" passes and "203" fails.
 */
#include "station/record_time.h"

#include <string_view>

namespace pgm::station {

bool IsRecordTime(const std::string& text) {
  static constexpr std::string_view kShape = "0000-00-00T00:00:00.000Z";
  if (text.size() < 4 || text.size() > kShape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace pgm::station
