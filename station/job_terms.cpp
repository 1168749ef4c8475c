/*
 * Checks a job's terms in a fixed order: the unit limit, the serial source, the number of patches,
 * then each patch. The order matters, because the limit, once known to lie in range, becomes the
 * unit count that the counter and list checks divide by and compare with. Each patch is first
 * judged alone for width, place in flash and source, then against the patches before it. The first
 * broken rule ends the check, its reason in `why`; nothing is written there when the terms hold.
 */
#include "station/job_terms.h"

#include <limits>
#include <set>
#include <vector>

#include "station/serial_source.h"
#include "station/unit_terms.h"
#include "target/mcu_models.h"

namespace pgm::station {
namespace {

// The store keeps a counter's place as a signed 64-bit number.
constexpr std::uint64_t kStoreLargest = std::numeric_limits<std::int64_t>::max();

std::string Refused(const JobPatch& patch, const std::string& what) {
  return "patch " + PatchText(patch) + ": " + what;
}

std::string Units(std::uint64_t units) {
  return std::to_string(units) + (units == 1 ? " unit" : " units");
}

// The units a counter or list must serve: every unit of the limit, or at least one.
std::uint64_t UnitsServed(const JobManifest& manifest) {
  return manifest.countLimit ? static_cast<std::uint64_t>(*manifest.countLimit) : 1;
}

// Needs `units` of at least 1, as it divides by it and subtracts 1 from it. Values rise with each
// unit, so the last one stands for them all: start 250, step 1 and 6 units end at 255, which fits
// one byte, while a 7th unit would need 256.
bool CounterFits(const JobPatch& patch, std::uint64_t units, std::string& why) {
  if (patch.step == 0) {
    why = Refused(patch, "a counter steps by 1 or more");
    return false;
  }
  // The store moves past each value it hands out: the place after the last unit's is kept too.
  if (patch.start > kStoreLargest || patch.step > (kStoreLargest - patch.start) / units) {
    why = Refused(patch, "the counter's values for " + Units(units) +
                             " run past what the store counts to (2^63 - 1)");
    return false;
  }
  // Cannot wrap: the check above keeps start + step * units within 2^63 - 1, and this is one step
  // less. For start 10, step 5 and 3 units, the last value is 20 and the place kept after it 25.
  const std::uint64_t last = patch.start + patch.step * (units - 1);
  std::vector<std::uint8_t> bytes;
  if (!LittleEndian(last, patch.length, bytes)) {
    why = Refused(patch, "the counter's values for " + Units(units) + " do not fit its " +
                             std::to_string(patch.length) + " bytes");
    return false;
  }
  return true;
}

bool ListFits(const JobPatch& patch, std::uint64_t units, std::string& why) {
  // The store hands out each value once, however it is written.
  std::set<std::string> distinct;
  for (const std::string& value : patch.values) {
    std::vector<std::uint8_t> bytes;
    std::string normalized;
    if (!ListValueBytes(value, patch.length, bytes, normalized)) {
      why = Refused(patch, "the value " + value + " takes more than " +
                               std::to_string(patch.length) + " bytes");
      return false;
    }
    // Counting normalized forms makes two spellings of one value count once, so a list of 100
    // lines with one repeat serves 99 units.
    distinct.insert(normalized);
  }
  if (distinct.size() < units) {
    why = Refused(patch, "its list holds " + std::to_string(distinct.size()) +
                             " distinct values, too few for " + Units(units));
    return false;
  }
  return true;
}

bool PatchKeepsRules(const JobPatch& patch, std::uint64_t flashBase, std::uint64_t flashEnd,
                     std::uint64_t units, std::string& why) {
  // Comes before the source checks, so they see a width of 1 to kMaxPatchBytes.
  if (patch.length == 0 || patch.length > kMaxPatchBytes) {
    why = Refused(patch, "a length of 1 to " + std::to_string(kMaxPatchBytes) + " bytes");
    return false;
  }
  // Summed in 64 bits: address 0xFFFFFFFC with length 8 would wrap to 4 in 32 bits and pass as
  // below the end of flash.
  const std::uint64_t end = static_cast<std::uint64_t>(patch.address) + patch.length;
  if (patch.address < flashBase || end > flashEnd) {
    why = "patch " + PatchText(patch) + " lies outside the flash the image goes into";
    return false;
  }
  switch (patch.source) {
    case JobPatch::Source::Serial:
      if (patch.length < 4) {
        why = Refused(patch, "a serial number takes 4 bytes");
        return false;
      }
      return true;
    case JobPatch::Source::Counter:
      return CounterFits(patch, units, why);
    case JobPatch::Source::List:
      return ListFits(patch, units, why);
    case JobPatch::Source::Random:
      return true;
  }
  return true;
}

}  // namespace

JobTermsResult CheckJobTerms(const JobManifest& manifest, int model, std::string& why) {
  // Without this bound, a limit of 0 would reach CounterFits as a divisor and a negative one would
  // turn into a huge unsigned count.
  if (manifest.countLimit && (*manifest.countLimit < 1 || *manifest.countLimit > kMaxCountLimit)) {
    why = "a limit of 1 to " + std::to_string(kMaxCountLimit) + " units";
    return JobTermsResult::CountLimit;
  }
  if (!manifest.serialSource.empty()) {
    // A list is a file of the station that made the job: it is not read where the job is.
    if (manifest.serialSource.starts_with("list:")) {
      why = "a job's serial numbers come from clock or counter:START[:STEP]";
      return JobTermsResult::SerialSource;
    }
    const SerialSourceParse parsed = ParseSerialSource(manifest.serialSource);
    if (!parsed.spec) {
      why = parsed.error;
      return JobTermsResult::SerialSource;
    }
  }
  if (manifest.patches.size() > kMaxPatches) {
    why = std::to_string(manifest.patches.size()) + " patches, more than the " +
          std::to_string(kMaxPatches) + " a job holds";
    return JobTermsResult::Patches;
  }
  const McuModel& flash = McuModelAt(model);
  const std::uint64_t flashBase = flash.flashBase;
  // configBase is scaled by 4 to a byte offset, so 0x100 puts the end 0x400 bytes above flashBase.
  // The end is exclusive: a patch may finish right at it.
  const std::uint64_t flashEnd = flashBase + static_cast<std::uint64_t>(flash.configBase) * 4;
  const std::uint64_t units = UnitsServed(manifest);
  for (std::size_t i = 0; i < manifest.patches.size(); ++i) {
    const JobPatch& patch = manifest.patches[i];
    if (!PatchKeepsRules(patch, flashBase, flashEnd, units, why)) {
      return JobTermsResult::Patches;
    }
    const std::uint64_t end = static_cast<std::uint64_t>(patch.address) + patch.length;
    // Comparing with earlier patches alone still meets each pair once. Ranges are half-open, so 4
    // bytes at 0x100 and a patch at 0x104 touch without overlapping.
    for (std::size_t j = 0; j < i; ++j) {
      const JobPatch& other = manifest.patches[j];
      if (patch.address < static_cast<std::uint64_t>(other.address) + other.length &&
          other.address < end) {
        why = "patch " + PatchText(patch) + " lies over patch " + PatchText(other);
        return JobTermsResult::Patches;
      }
    }
  }
  return JobTermsResult::Ok;
}

}  // namespace pgm::station
