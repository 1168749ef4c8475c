/*
 * Turns short fault texts into structs, giving nothing as soon as a part cannot be read. Link
 * faults have a parser of their own, since they also take an opcode and a value. Target and
 * boot-loader faults share one template and differ in the table of kinds and the struct it fills.
 * Fields the text leaves out keep the struct's defaults.
 */
#include "sim/fault_rule.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "common/decimal_text.h"

namespace pgm::sim {
namespace {

// Parses KIND[#NTH] with the kinds of `kinds` into a fault with `kind` and `nth`.
template <typename Fault, typename Kinds>
std::optional<Fault> ParseCountedFault(std::string_view text, const Kinds& kinds) {
  const auto nthAt = text.find('#');
  // Without a '#', nthAt is npos and the whole text is the kind; nth then stays 0, which means
  // every occurrence.
  const std::string_view kindText = text.substr(0, nthAt);
  const auto known = std::find_if(std::begin(kinds), std::end(kinds),
                                  [&](const auto& entry) { return entry.first == kindText; });
  if (known == std::end(kinds)) {
    return std::nullopt;
  }
  Fault fault;
  fault.kind = known->second;
  if (nthAt != std::string_view::npos) {
    const auto nth = ParseUnsigned32(text.substr(nthAt + 1), 10);
    // The largest int, so the cast below cannot turn the count negative.
    if (!nth || *nth > 0x7FFFFFFF) {
      return std::nullopt;
    }
    fault.nth = static_cast<int>(*nth);
  }
  return fault;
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
  // substr throws when it starts at npos, so a text without tags needs its own case.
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
  // Each turn takes one tag and the text up to the next, so tags may come in any order and a
  // repeated one overwrites the earlier. "status@82#3=1" enters with "@82#3=1" and ends with
  // opcode 0x82, nth 3 and value 1.
  while (!rest.empty()) {
    const char tag = rest[0];
    rest.remove_prefix(1);
    const auto end = rest.find_first_of("@#=");
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // Only the opcode is hex by default: "@10" is 16, but "#10" is ten.
    const auto number = ParseUnsigned32(field, tag == '@' ? 16 : 10);
    if (!number) {
      return std::nullopt;
    }
    if (tag == '@') {
      // An opcode is one byte, so a larger number could match no request.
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

std::optional<TargetFault> ParseTargetFault(const std::string& text) {
  static const std::pair<std::string_view, TargetFaultKind> kKinds[] = {
      {"id-code", TargetFaultKind::WrongIdCode},
      {"memory-test", TargetFaultKind::FailedMemoryTest},
      {"run-code", TargetFaultKind::WrongRunCode},
      {"erase", TargetFaultKind::FailingErase},
      {"page", TargetFaultKind::RefusedPage},
      {"sum", TargetFaultKind::WrongSum},
      {"store-page", TargetFaultKind::RefusedStorePage},
  };
  return ParseCountedFault<TargetFault>(text, kKinds);
}

std::optional<BootFault> ParseBootFault(const std::string& text) {
  static const std::pair<std::string_view, BootFaultKind> kKinds[] = {
      {"block", BootFaultKind::RefusedBlock},
      {"check", BootFaultKind::FailedCheck},
  };
  return ParseCountedFault<BootFault>(text, kKinds);
}

}  // namespace pgm::sim
