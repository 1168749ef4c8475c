#pragma once

#include <string>
#include <string_view>

#include "station/attempt_record.h"

namespace pgm::station {

// The text as a store keeps it: valid UTF-8 without NUL stays as it is; any other byte (a file
// name in another encoding, a stray byte in a box's answer) becomes \xHH, so that every
// database takes it and no byte is lost from sight.
std::string StorableText(std::string_view text);

// The record with every text field made storable: what is written, and what its hash covers.
AttemptRecord StorableRecord(const AttemptRecord& record);

}  // namespace pgm::station
