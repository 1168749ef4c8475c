/*
 * Checks the byte layout of a report and the file names that stand for simulated devices. Pack()
 * and Unpack() must undo each other except for byte 0, which Unpack() ignores and Pack() writes as
 * 0. The file name carries both ids, and parsing must return them or refuse the name.
 */
#include <gtest/gtest.h>

#include "link/box_protocol.h"
#include "link/programmer_report.h"
#include "link/sim_device_name.h"

namespace pgm {
namespace {

TEST(ProgrammerReport, PacksLittleEndianByteByByte) {
  ProgrammerReport report;
  report.commandWord = 0x8B00A1C2;
  report.paramWords[0] = 0x04030201;
  report.paramWords[14] = 0xF0E0D0C0;
  const ReportBytes bytes = report.Pack();
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0xC2);
  EXPECT_EQ(bytes[2], 0xA1);
  EXPECT_EQ(bytes[3], 0x00);
  EXPECT_EQ(bytes[4], 0x8B);  // the opcode is the last command byte
  EXPECT_EQ(bytes[5], 0x01);
  EXPECT_EQ(bytes[8], 0x04);
  EXPECT_EQ(bytes[61], 0xC0);
  EXPECT_EQ(bytes[64], 0xF0);
  // Parameter word k starts at byte 5 + 4k, so the untouched words 1 to 13 fill bytes 9 to 60.
  for (std::size_t i = 9; i < 61; ++i) {
    EXPECT_EQ(bytes[i], 0) << i;
  }
}

TEST(ProgrammerReport, UnpackIgnoresReportIdAndRoundTrips) {
  ReportBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(0x80 + i);  // high bytes must not sign-extend
  }
  const ProgrammerReport report = ProgrammerReport::Unpack(bytes.data());
  // Bytes 1 to 4 hold 81, 82, 83 and 84, lowest first. The top byte, 0x84, is the opcode checked
  // below.
  EXPECT_EQ(report.commandWord, 0x84838281U);
  EXPECT_EQ(report.paramWords[0], 0x88878685U);
  EXPECT_EQ(report.paramWords[14], 0xC0BFBEBDU);
  ReportBytes expected = bytes;
  expected[0] = 0;
  EXPECT_EQ(report.Pack(), expected);
  EXPECT_EQ(protocol::OpcodeOf(report.commandWord), protocol::op::kEndOfProgramming);
}

TEST(SimDeviceName, CarriesTheIdsInTheFileName) {
  EXPECT_EQ(SimDeviceFileName(0x0416, 0xA319, "bench1"), "0416-A319-bench1.sock");
  struct Case {
    const char* name;
    bool valid;
    std::uint16_t vendor;
    std::uint16_t product;
  };
  // Hex digits may be in either case, and the last part may be empty, but each id needs exactly
  // four digits.
  const Case cases[] = {
      {"0416-A319-bench1.sock", true, 0x0416, 0xA319},
      {"0416-a318-x.sock", true, 0x0416, 0xA318},
      {"0416-A319-.sock", true, 0x0416, 0xA319},
      {"0416-A319.sock", false, 0, 0},
      {"0416-G319-x.sock", false, 0, 0},
      {"0416-A319-x.socket", false, 0, 0},
      {"416-A3190-x.sock", false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto ids = ParseSimDeviceFileName(c.name);
    ASSERT_EQ(ids.has_value(), c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(ids->vendorId, c.vendor) << c.name;
      EXPECT_EQ(ids->productId, c.product) << c.name;
    }
  }
}

}  // namespace
}  // namespace pgm
