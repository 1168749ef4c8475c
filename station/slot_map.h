#pragma once

#include <map>
#include <optional>
#include <string>

namespace pgm::station {

// The names a bench gives its fixture positions: slot name -> label ("usb-1.4.2 = left front").
struct SlotMap {
  std::map<std::string, std::string> labels;

  // The slot's label, or empty when the map names none.
  std::string Label(const std::string& slot) const;
};

struct [[nodiscard]] SlotMapRead {
  std::optional<SlotMap> map;  // nothing when the file could not be used
  std::string error;           // the file, the line and what is wrong
};

// Reads a slot map file: lines "slot name = label"; blank lines and lines starting with '#' or ';'
// are passed over. A line without '=', with an empty name or label, or naming a slot twice is
// refused with its number, so a fixture is never labelled wrongly.
SlotMapRead ReadSlotMap(const std::string& file);

// The slot map a program uses: the file named (which must be there), else slots.ini in the
// current folder when it exists, else none.
SlotMapRead LookUpSlotMap(const std::string& named);

}  // namespace pgm::station
