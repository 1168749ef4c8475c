/*
 * Converts a report to and from its 65 bytes: ID at 0, command word at 1 to 4, parameter word k
 * from 5 + 4k.
 */
#include "link/programmer_report.h"

namespace pgm {

ReportBytes ProgrammerReport::Pack() const {
  ReportBytes bytes{};
  bytes[0] = 0;
  WriteLe32(&bytes[1], commandWord);
  for (std::size_t k = 0; k < kParamWordCount; ++k) {
    // The last word, k = 14, fills bytes 61 to 64.
    WriteLe32(&bytes[5 + 4 * k], paramWords[k]);
  }
  return bytes;
}

ProgrammerReport ProgrammerReport::Unpack(const std::uint8_t* bytes) {
  ProgrammerReport report;
  report.commandWord = ReadLe32(&bytes[1]);
  for (std::size_t k = 0; k < kParamWordCount; ++k) {
    report.paramWords[k] = ReadLe32(&bytes[5 + 4 * k]);
  }
  return report;
}

}  // namespace pgm
