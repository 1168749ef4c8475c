#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace pgm::form {

// Lines of an information area's text (lines end in CR LF; the last may be open).

// The number of line ends: the index of the line that the next append starts.
std::size_t LineCount(std::string_view text);

// The index of the last line that holds more than blanks, passing over line `skip`.
std::optional<std::size_t> LastTextLine(std::string_view text,
                                        std::optional<std::size_t> skip = std::nullopt);

}  // namespace pgm::form
