#pragma once

#include <string_view>

namespace pgm::service {

// The station's page, built into the program: no file is read to serve it.
std::string_view WebPage();

}  // namespace pgm::service
