#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pgm::cli {

// A JSON object written field by field, in the order given.
class JsonObject {
 public:
  JsonObject& Text(std::string_view name, std::string_view value);
  JsonObject& Number(std::string_view name, std::int64_t value);
  JsonObject& Number(std::string_view name, const std::optional<std::int64_t>& value);  // null
  JsonObject& Bool(std::string_view name, bool value);
  // The object's text, without a line end.
  std::string str() const { return text_ + "}"; }

 private:
  void Name(std::string_view name);
  std::string text_ = "{";
};

// `text` as a JSON string, quotes included. Bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

}  // namespace pgm::cli
