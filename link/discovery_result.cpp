/*
 * Turns a finished discovery into the lines shown when no box was taken. PassedOverLines picks the
 * form: nothing after a success, one shared line when EveryBoxInUse holds, else a line per box
 * worded through Holder or NotOpenedLine.
 */
#include "link/discovery_result.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pgm {
namespace {

std::string Holder(int pid) {
  return pid != 0 ? " (PID " + std::to_string(pid) + ")" : "";
}

}  // namespace

std::string NotOpenedLine(const std::string& path, int error) {
  std::string line = "Cannot open " + path + ": " + std::strerror(error);
  if (error == EACCES || error == EPERM) {
    line += std::string(" - this user may not use the box: install the udev rule ") +
            std::string(kUdevRule) + " (the pgm-tools package does) and replug the box";
  }
  return line;
}

bool EveryBoxInUse(const DiscoveryResult& result) {
  // The emptiness test is needed because all_of is true for an empty list, which would report
  // boxes in use when none was met.
  return !result.found() && !result.passedOver.empty() &&
         std::all_of(result.passedOver.begin(), result.passedOver.end(),
                     [](const PassedOverBox& box) { return box.status == OpenStatus::InUse; });
}

std::vector<std::string> PassedOverLines(const DiscoveryResult& result) {
  std::vector<std::string> lines;
  if (result.found()) {
    return lines;
  }
  if (EveryBoxInUse(result)) {
    // The shared line has room for one holder, so the first known PID is used: PIDs 0, 412, 97
    // give "(PID 412)".
    const auto named = std::find_if(result.passedOver.begin(), result.passedOver.end(),
                                    [](const PassedOverBox& box) { return box.holderPid != 0; });
    lines.push_back("every programmer box is in use" +
                    Holder(named != result.passedOver.end() ? named->holderPid : 0));
    return lines;
  }
  for (const PassedOverBox& box : result.passedOver) {
    lines.push_back(box.status == OpenStatus::InUse
                        ? box.path + " is in use" + Holder(box.holderPid)
                        : NotOpenedLine(box.path, box.error));
  }
  return lines;
}

}  // namespace pgm
