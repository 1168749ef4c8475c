#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/image_record.h"
#include "station/job_file.h"

namespace pgm::station {

// What a released job asks of every unit it programs beyond the image: a place under its
// line-wide unit limit, and the values its patches write into the unit's image.
struct UnitTerms {
  std::string jobId;
  std::string jobName;
  std::optional<std::int64_t> countLimit;
  std::vector<JobPatch> patches;

  // Whether a patch writes the unit's serial number (which is then drawn before the image goes).
  bool WritesSerial() const;
  // Whether a patch's value is handed out by the store (a counter or a list).
  bool DrawsFromStore() const;
};

// The terms of a released job; none when it asks nothing of its units.
std::optional<UnitTerms> TermsOf(const std::string& jobId, const JobManifest& manifest);

// One patch's value for one unit: its bytes as they are written (little-endian, the patch's
// length) and what the unit's record keeps of it.
struct PatchValue {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
  std::string recorded;  // the value in hex, most significant digit first; "sha256:..." for random
};

// What a unit holds under its job: its key in the store, and each patch's value in the job's
// order (a serial or random patch's value is filled by FillUnitValues).
struct UnitReservation {
  std::string unit;
  std::vector<PatchValue> values;
};

// `number` as `length` little-endian bytes; false when it does not fit.
[[nodiscard]] bool LittleEndian(std::uint64_t number, std::uint32_t length,
                                std::vector<std::uint8_t>& bytes);
// A list's hex value as `length` little-endian bytes (its last digits first); false when it
// does not fit. `normalized` is the value as the store keys it: 2 * length lower-case digits.
[[nodiscard]] bool ListValueBytes(const std::string& hex, std::uint32_t length,
                                  std::vector<std::uint8_t>& bytes, std::string& normalized);
// The value of a patch as a record keeps it: hex, most significant digit first.
std::string RecordedHex(std::span<const std::uint8_t> littleEndian);

// Fills the serial patches with `serial` and the random ones from the system's random source
// (their records keep the SHA-256 alone).
void FillUnitValues(const UnitTerms& terms, std::optional<std::uint32_t> serial,
                    UnitReservation& reservation);

// The patches' values as a record keeps them: "0x0000FFF0=0011223344 0x00001000=sha256:...".
std::string PatchesText(const std::vector<PatchValue>& values);

// The length in words of an image of `lengthWords` words, whose first word lies at `flashBase`,
// once `patches` are written into it: a patch beyond its end grows it to the patch's end. What a
// run sends of a job's unit, for every unit alike.
std::int32_t PatchedLengthWords(std::int32_t lengthWords, std::uint32_t flashBase,
                                const std::vector<JobPatch>& patches);

// Writes the values into the image, whose first word lies at `flashBase`, and takes the image's
// and the project's checksums again, as the run and its final check must see them. An image
// shorter than a patch's end grows to it (the words between are erased flash). False, with the
// image unchanged, when a value lies outside the image area.
[[nodiscard]] bool PatchImage(ImageRecord& image, std::uint32_t flashBase,
                              const std::vector<PatchValue>& values);

}  // namespace pgm::station
