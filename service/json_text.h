#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace pgm::service {

// pgm's JSON: an object's fields stay in the order they were written.
using Json = nlohmann::ordered_json;

// `json` as text on one line. Bytes that are not UTF-8 become U+FFFD, so a file name or a
// box's line of any bytes never stops an event.
std::string JsonText(const Json& json);

// The value, or null.
template <typename T>
Json OrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace pgm::service
