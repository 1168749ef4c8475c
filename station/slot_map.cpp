/*
 * Turns a text file of slot names and labels into a map, all or nothing: the first bad line ends
 * the read with an error and no map. LookUpSlotMap picks the file and hands it to ReadSlotMap,
 * which trims each line, splits it and stores the pair. An absent default file gives an empty map
 * and counts as success, so failure shows only as a missing map.
 */
#include "station/slot_map.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "common/file_access.h"
#include "common/file_reason.h"

namespace pgm::station {
namespace {

constexpr std::size_t kMaxSlotMapBytes = 1 << 20;

std::string Trimmed(const std::string& text) {
  // Carriage returns count as blanks, so a file with CRLF line ends reads the same.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string SlotMap::Label(const std::string& slot) const {
  const auto found = labels.find(slot);
  return found != labels.end() ? found->second : std::string();
}

SlotMapRead ReadSlotMap(const std::string& file) {
  std::vector<std::uint8_t> bytes;
  if (const FileReadResult read = ReadWholeFile(file, kMaxSlotMapBytes, bytes);
      read.status != FileReadStatus::Ok) {
    return {std::nullopt, file + ": " + FileReasonText(read.reason)};
  }
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  SlotMap map;
  std::string line;
  for (int number = 1; std::getline(text, line); ++number) {
    const std::string content = Trimmed(line);
    if (content.empty() || content[0] == '#' || content[0] == ';') {
      continue;
    }
    // The first '=' splits the line, so a label may hold others: "a = b = c" gives slot "a" and
    // label "b = c".
    const auto equals = content.find('=');
    const std::string where = file + ":" + std::to_string(number) + ": ";
    if (equals == std::string::npos) {
      return {std::nullopt, where + "not \"slot name = label\""};
    }
    const std::string slot = Trimmed(content.substr(0, equals));
    const std::string label = Trimmed(content.substr(equals + 1));
    if (slot.empty() || label.empty()) {
      return {std::nullopt, where + (slot.empty() ? "no slot name" : "no label")};
    }
    // A repeat leaves the map as it was and yields false; names are compared trimmed and
    // case-sensitively.
    if (!map.labels.emplace(slot, label).second) {
      return {std::nullopt, where + slot + " is named twice"};
    }
  }
  return {std::move(map), {}};
}

SlotMapRead LookUpSlotMap(const std::string& named) {
  if (!named.empty()) {
    return ReadSlotMap(named);
  }
  std::error_code error;
  if (!std::filesystem::exists("slots.ini", error)) {
    return {SlotMap{}, {}};
  }
  return ReadSlotMap("slots.ini");
}

}  // namespace pgm::station
