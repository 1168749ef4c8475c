#pragma once

#include <cstdint>
#include <span>

#include "fuzz/property_verdict.h"

namespace pgm::fuzz {

// Reads `input` as a job file, as it is and once more signed again with a key of the harness's
// own (so the reader's checks past the signature meet the input too). A refused file leaves the
// job untouched and says why; an accepted one, made again from what was read, reads back to the
// same manifest and project, keeps the rules of CheckJobTerms for the model it is loaded for, and
// is either refused at load with a reason or made into a unit's image: every patch given a value
// (a counter's last under the limit) that fits it and lands where it says.
Verdict CheckJobRead(std::span<const std::uint8_t> input);

}  // namespace pgm::fuzz
