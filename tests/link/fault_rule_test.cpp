/*
 * Checks the text form of a fault rule: a kind, then optionally @opcode, #occurrence and =value.
 * Parts left out come back as opcode -1, occurrence 0 and value 1. A text must fit as a whole, or
 * no rule is returned.
 */
#include "sim/fault_rule.h"

#include <gtest/gtest.h>

namespace pgm::sim {
namespace {

TEST(FaultRule, ParsesKindOpcodeOccurrenceAndValue) {
  struct Case {
    const char* text;
    FaultKind kind;
    int opcode;
    int nth;
    std::uint32_t value;
  };
  // Opcodes are hexadecimal with or without the 0x prefix and in either case, so "82" gives 0x82.
  const Case cases[] = {
      {"no-reply@A5", FaultKind::NoReply, 0xA5, 0, 1},
      {"status@82#3=1", FaultKind::Status, 0x82, 3, 1},
      {"status@0x8B=0x80000000", FaultKind::Status, 0x8B, 0, 0x80000000},
      {"disconnect", FaultKind::Disconnect, -1, 0, 1},
      {"short#2", FaultKind::ShortReport, -1, 2, 1},
      {"wrong-echo@e1", FaultKind::WrongEcho, 0xE1, 0, 1},
      {"unsolicited@83", FaultKind::Unsolicited, 0x83, 0, 1},
  };
  for (const Case& c : cases) {
    const auto rule = ParseFaultRule(c.text);
    ASSERT_TRUE(rule.has_value()) << c.text;
    EXPECT_EQ(rule->kind, c.kind) << c.text;
    EXPECT_EQ(rule->opcode, c.opcode) << c.text;
    EXPECT_EQ(rule->nth, c.nth) << c.text;
    EXPECT_EQ(rule->value, c.value) << c.text;
  }
}

TEST(FaultRule, RefusesWhatItCannotRead) {
  for (const char* text :
       {"", "noreply", "status@", "status@1FF", "status@8B#x", "status=", "no-reply@A5junk"}) {
    EXPECT_FALSE(ParseFaultRule(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace pgm::sim
