#pragma once

#include <string>

namespace pgm::station {

// Whether `text` is a time the records can be compared with: a prefix of
// "YYYY-MM-DDTHH:MM:SS.mmmZ" of at least the year (records keep their times so, in UTC).
bool IsRecordTime(const std::string& text);

}  // namespace pgm::station
