#pragma once

#include <string>
#include <string_view>

namespace pgm::cli {

// The lines of an information area as a Linux program prints them: the area ends its lines with
// CR LF, standard output with LF alone.
std::string LfLines(std::string_view text);

}  // namespace pgm::cli
