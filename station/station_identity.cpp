#include "station/station_identity.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>

namespace pgm::station {
namespace {

std::string HostName() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) {
    return "localhost";
  }
  return name.data();
}

// The start time of process `pid` in clock ticks after boot (field 22 of its stat), empty when
// there is no such process.
std::string StartTime(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  if (!std::getline(stat, text)) {
    return {};
  }
  // The command name may hold blanks and parentheses: the fields after it are counted from the
  // last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) {
    return {};
  }
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 22) {
      return field;
    }
  }
  return {};
}

}  // namespace

StationIdentity ThisStation(std::string name) {
  const std::string host = HostName();
  const std::string pid = std::to_string(::getpid());
  return {name.empty() ? host : std::move(name), host + ":" + pid + ":" + StartTime(pid)};
}

bool HolderIsGoneHere(const std::string& holder) {
  const auto last = holder.rfind(':');
  const auto middle = last == std::string::npos ? std::string::npos : holder.rfind(':', last - 1);
  if (middle == std::string::npos || holder.substr(0, middle) != HostName()) {
    return false;
  }
  const std::string pid = holder.substr(middle + 1, last - middle - 1);
  return StartTime(pid) != holder.substr(last + 1);
}

}  // namespace pgm::station
