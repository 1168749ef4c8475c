/*
 * Turns the text naming a serial source into a SerialSourceSpec, or into a message saying why not.
 * The prefix chooses the branch: clock needs nothing more, counter is split at its colon, and list
 * opens the file and reads it line by line. Besides the numbers, a spec carries the key under
 * which the store keeps its place, so changing how a key is built would start existing sources
 * afresh.
 */
#include "station/serial_source.h"

#include <fstream>

#include "common/decimal_text.h"
#include "common/hex_format.h"

namespace pgm::station {
namespace {

// 1 to 8 hex digits, with or without 0x.
std::optional<std::uint32_t> ParseListNumber(std::string_view text) {
  const bool prefixed = text.starts_with("0x") || text.starts_with("0X");
  const std::size_t digits = prefixed ? text.size() - 2 : text.size();
  // The prefix is not counted: 0x0012ABCD has eight digits and passes the length test, while
  // 000000001 has nine and is refused although its value is small.
  return digits <= 8 ? ParseUnsigned32(text, 16) : std::nullopt;
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

SerialSourceParse Refuse(std::string error) {
  return {std::nullopt, std::move(error)};
}

SerialSourceParse ParseList(const std::string& path) {
  std::ifstream file(path);
  if (!file) {
    return Refuse(path + ": cannot be read");
  }
  SerialSourceSpec spec;
  spec.kind = SerialSourceSpec::Kind::List;
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    // Counted before blank and comment lines are skipped, so the message's line number matches the
    // file.
    ++number;
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') {
      continue;
    }
    const auto value = ParseListNumber(text);
    if (!value) {
      return Refuse(path + ":" + std::to_string(number) + ": not a serial number of 1 to 8 hex " +
                    "digits: '" + std::string(text) + "'");
    }
    spec.list.push_back(*value);
  }
  if (spec.list.empty()) {
    return Refuse(path + ": holds no serial number");
  }
  // Named by where it starts, so that numbers appended to the file keep the list's place.
  spec.key = "list:from:" + Hex8(spec.list.front());
  return {std::move(spec), {}};
}

}  // namespace

SerialSourceParse ParseSerialSource(std::string_view text) {
  if (text == "clock") {
    SerialSourceSpec spec;
    spec.key = "clock";
    return {std::move(spec), {}};
  }
  if (text.starts_with("list:")) {
    return ParseList(std::string(text.substr(5)));
  }
  if (text.starts_with("counter:")) {
    std::string_view rest = text.substr(8);
    const auto colon = rest.find(':');
    // Without a second colon, find gives npos and substr takes the whole rest. counter:100:5 gives
    // start 100 and step 5; counter:100 gives step 1.
    const auto start = ParseUnsigned32(rest.substr(0, colon), 10);
    const auto step = colon == std::string_view::npos ? std::optional<std::uint32_t>(1)
                                                      : ParseUnsigned32(rest.substr(colon + 1), 10);
    if (!start || !step || *step == 0) {
      return Refuse(
          "counter:START[:STEP] takes numbers (decimal, or hex after 0x), STEP at least "
          "1");
    }
    SerialSourceSpec spec;
    spec.kind = SerialSourceSpec::Kind::Counter;
    spec.start = *start;
    spec.step = *step;
    spec.key = "counter:" + Hex8(*start) + ":" + Hex8(*step);
    return {std::move(spec), {}};
  }
  return Refuse("a serial source is clock, counter:START[:STEP] or list:FILE");
}

}  // namespace pgm::station
