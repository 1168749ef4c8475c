#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pgm::station {

// Where a station's serial numbers come from. Every number goes through the store, which hands
// each one out once, whatever its source.
struct SerialSourceSpec {
  enum class Kind { Clock, Counter, List };
  Kind kind = Kind::Clock;
  std::uint32_t start = 0;          // a counter's first number ...
  std::uint32_t step = 1;           // ... and the distance to the next
  std::vector<std::uint32_t> list;  // a list's numbers, in the order they are handed out
  // The source's name in the store: "clock", "counter:START:STEP" (hex), "list:from:FIRST" (hex,
  // the list's first number: a list that grows at its end keeps its place). Stations that name
  // the same source share its place; the store hands out no number twice whatever the place.
  std::string key;
};

struct SerialSourceParse {
  std::optional<SerialSourceSpec> spec;
  std::string error;  // why the text was refused
};

// "clock", "counter:START[:STEP]" (decimal, or hex after 0x; STEP 1 by default, at least 1) or
// "list:FILE" (one number a line, 1 to 8 hex digits with or without 0x; blank lines and lines
// starting with # are skipped). A list file is read now.
SerialSourceParse ParseSerialSource(std::string_view text);

}  // namespace pgm::station
