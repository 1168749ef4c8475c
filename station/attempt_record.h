#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pgm::station {

// One attempt at one unit, as a station keeps it. Times are UTC, ISO 8601 with milliseconds
// ("2026-12-17T04:33:02.123Z"); the image is named by its file and SHA-256 (lower-case hex).
struct AttemptRecord {
  std::string started;
  std::string ended;
  std::string station;
  // The box: its device path, and what its handshake told where known.
  std::string boxPath;
  std::string slot;       // where it is plugged, as pgm devices names it
  std::string slotLabel;  // the fixture position's name in the slot map; empty when none
  std::optional<std::int64_t> programmerId;
  std::optional<std::int64_t> firmwareVersion;
  std::string operation;  // "multi-wire run", "SWD run", "download"
  std::string port;       // "multiwire" or "swd"
  std::string model;      // the model's settings name
  int attempt = 1;        // within its run, from 1
  std::string fileName;
  std::string imageSha256;
  int fileCrc = 0;
  int projectCrc = 0;
  std::string configWords;  // the configuration words built, hex, blank-separated
  std::optional<std::int64_t> serial;
  bool passed = false;
  std::string result;  // the typed result's name
  int systemCode = 0;  // the number the system shows for it
  std::int64_t durationMs = 0;
  std::string lines;  // the information area's text of the attempt, CR LF line ends
  // Where the unit's number came from (one of the kSerialFrom... texts); empty when the attempt
  // wrote none, and in rows kept before stores said.
  std::string serialFrom;
  // The signed job the unit was programmed under: its ID (the file's SHA-256), its name and its
  // signer's key fingerprint; empty without one.
  std::string jobId;
  std::string jobName;
  std::string jobSigner;
  // The values the job's patches wrote into the unit's image, each at its address
  // ("0x0000FFF0=00a0b1c2d3e4"; a random value by its SHA-256, "sha256:..."); empty without.
  std::string patches;

  friend bool operator==(const AttemptRecord&, const AttemptRecord&) = default;
};

// Handed out by the store, to this unit alone.
inline constexpr std::string_view kSerialFromStore = "store";
// Scanned from the unit's label for it.
inline constexpr std::string_view kSerialFromScan = "scanned";
// The number that was current written again (typed, from a project, or the one a serial option
// generated once): the store's promise of unique numbers does not cover it.
inline constexpr std::string_view kSerialFromRepeated = "repeated";

// A record as the store holds it: its place in its station's chain, and the hashes that link it.
struct StoredAttempt {
  AttemptRecord record;
  std::int64_t seq = 0;  // 1, 2, ... within the station
  std::string prevHash;
  std::string hash;
};

}  // namespace pgm::station
