#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pgm::form {

// Lines of an information area's text (lines end in CR LF; the last may be open).

// The number of line ends: the index of the line that the next append starts.
std::size_t LineCount(std::string_view text);

// The index of the last line that holds more than blanks, passing over line `skip`.
std::optional<std::size_t> LastTextLine(std::string_view text,
                                        std::optional<std::size_t> skip = std::nullopt);

// A line of an area, valid while the area was not cleared since: `resets` is the count of its
// clears when the line was taken.
struct MemoLine {
  std::size_t line = 0;
  std::uint64_t resets = 0;
};

// The closing line of a run in `text`, cleared `resets` times so far: the last line with text,
// passing over `skip` (a time stamp after it) when that is still valid.
std::optional<MemoLine> ClosingLine(std::string_view text, std::uint64_t resets,
                                    std::optional<MemoLine> skip = std::nullopt);

}  // namespace pgm::form
