#include "sim/fault_rule.h"

#include <charconv>
#include <string_view>
#include <utility>

namespace pgm::sim {
namespace {

std::optional<std::uint32_t> ParseNumber(std::string_view text, int base) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<FaultRule> ParseFaultRule(const std::string& text) {
  static const std::pair<std::string_view, FaultKind> kKinds[] = {
      {"no-reply", FaultKind::NoReply},        {"wrong-echo", FaultKind::WrongEcho},
      {"status", FaultKind::Status},           {"short", FaultKind::ShortReport},
      {"unsolicited", FaultKind::Unsolicited}, {"disconnect", FaultKind::Disconnect},
  };
  std::string_view rest(text);
  const auto kindEnd = rest.find_first_of("@#=");
  const std::string_view kindText = rest.substr(0, kindEnd);
  rest = kindEnd == std::string_view::npos ? std::string_view() : rest.substr(kindEnd);

  FaultRule rule;
  bool known = false;
  for (const auto& [name, kind] : kKinds) {
    if (kindText == name) {
      rule.kind = kind;
      known = true;
    }
  }
  if (!known) {
    return std::nullopt;
  }
  while (!rest.empty()) {
    const char tag = rest[0];
    rest.remove_prefix(1);
    const auto end = rest.find_first_of("@#=");
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    const auto number = ParseNumber(field, tag == '@' ? 16 : 10);
    if (!number) {
      return std::nullopt;
    }
    if (tag == '@') {
      if (*number > 0xFF) {
        return std::nullopt;
      }
      rule.opcode = static_cast<int>(*number);
    } else if (tag == '#') {
      rule.nth = static_cast<int>(*number);
    } else {
      rule.value = *number;
    }
  }
  return rule;
}

}  // namespace pgm::sim
