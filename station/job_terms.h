#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "station/job_file.h"

namespace pgm::station {

// A patch is a field of a unit's data, not a page of it.
inline constexpr std::uint32_t kMaxPatchBytes = 64;
// A job's fields of unit data: a serial number, a MAC address, keys, calibration.
inline constexpr std::size_t kMaxPatches = 64;
// More units than any line makes under one release.
inline constexpr std::int64_t kMaxCountLimit = 1'000'000'000;

// Which of a job's terms broke a rule.
enum class JobTermsResult {
  Ok,
  CountLimit,    // the unit limit
  SerialSource,  // where the serial numbers come from
  Patches,       // a patch, named in the reason
};

// The rules every job keeps, checked where a job is made and again wherever one is read, so a
// job signed by hand meets the same rules as one pgm job create made: a unit limit of 1 to
// kMaxCountLimit; a serial source of clock or counter:START[:STEP]; at most kMaxPatches patches,
// each 1 to kMaxPatchBytes long, inside the flash of `model` (an index of the model table), over
// no other; a serial patch as wide as the 32-bit number; a counter with a step above 0 whose
// values for every unit of the limit (one without a limit) fit its width and the store's 63
// bits; a list with a value for every unit of the limit (one without), each value fitting its
// width. A patch at fault is named in `why`; the unit limit and the serial source are not (the
// caller names the field or the option).
[[nodiscard]] JobTermsResult CheckJobTerms(const JobManifest& manifest, int model,
                                           std::string& why);

}  // namespace pgm::station
