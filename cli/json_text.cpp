/*
 * Builds JSON text piece by piece. JsonString quotes and escapes a string, and JsonObject appends
 * members to text_, passing names and text values through it. Each adding method returns the
 * object, so calls can be chained.
 */
#include "cli/json_text.h"

#include <cstdio>

namespace pgm::cli {
namespace {

// The length of the UTF-8 sequence that starts `text`, 0 when it is not one.
std::size_t Utf8Length(std::string_view text) {
  // The text must not be empty; the loop in JsonString ensures that.
  const auto first = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  if (first < 0x80) {
    return 1;
  }
  // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 would pass
  // U+10FFFF.
  if ((first & 0xE0) == 0xC0 && first >= 0xC2) {
    length = 2;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3;
  } else if ((first & 0xF8) == 0xF0 && first <= 0xF4) {
    length = 4;
  } else {
    return 0;
  }
  // A sequence cut off by the end is refused: E2 82 needs a third byte.
  if (text.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const char c = text.front();
    const std::size_t length = Utf8Length(text);
    if (length == 0) {
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    if (length > 1) {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
    text.remove_prefix(1);
  }
  return out + "\"";
}

void JsonObject::Name(std::string_view name) {
  // A length of at most one means no member yet, so the first gets no comma.
  if (text_.size() > 1) {
    text_ += ",";
  }
  text_ += JsonString(name) + ":";
}

JsonObject& JsonObject::Text(std::string_view name, std::string_view value) {
  Name(name);
  text_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Number(std::string_view name, std::int64_t value) {
  Name(name);
  text_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Number(std::string_view name, const std::optional<std::int64_t>& value) {
  Name(name);
  // An empty optional keeps its member, with null as the value.
  text_ += value ? std::to_string(*value) : "null";
  return *this;
}

JsonObject& JsonObject::Bool(std::string_view name, bool value) {
  Name(name);
  text_ += value ? "true" : "false";
  return *this;
}

}  // namespace pgm::cli
