#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "station/signing_keys.h"

namespace pgm::station {

// A released production job as one signed file (.pgmjob): the project (the placed image with
// its model, port, configuration words and serial options, as a project file holds them), what a
// project does not hold (power-on programming, the fuse, the serial source, a unit limit, the
// patches each unit gets), and the signer's public key, signed over all of it. The layout is in
// docs/pgm-job-format.md.
constexpr std::uint32_t kJobFormatVersion = 1;
// Every job file starts with these bytes (a line break pair, so a file mangled as text shows).
constexpr std::string_view kJobMagic = "PGMJOB\r\n";

// Data written into each unit's image before it is programmed: `length` bytes at flash address
// `address`, little-endian, from `source`.
struct JobPatch {
  enum class Source { Serial, Counter, List, Random };
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  Source source = Source::Serial;
  std::uint64_t start = 0;  // of a counter
  std::uint64_t step = 1;
  // A list's values (hex digits, as the list file gave them), each handed out once.
  std::vector<std::string> values;

  friend bool operator==(const JobPatch&, const JobPatch&) = default;
};

// What a job holds beyond its project.
struct JobManifest {
  std::string name;
  std::string created;  // UTC, as the records write times
  std::string madeBy;   // the program and version that made it
  bool power = false;
  bool fuse = false;
  std::optional<std::int64_t> countLimit;  // units that may pass, over the whole line
  std::string serialSource;                // as --serial-source takes it; empty: none
  std::vector<JobPatch> patches;

  friend bool operator==(const JobManifest&, const JobManifest&) = default;
};

struct JobFile {
  std::uint32_t version = kJobFormatVersion;
  JobManifest manifest;
  std::vector<std::uint8_t> project;  // a project file's bytes
  PublicKey signer{};
  Signature signature{};
};

// How reading a job file went.
enum class JobReadResult {
  Ok,
  NotAJob,              // no job file's first bytes
  UnknownVersion,       // a version this program does not read
  Cut,                  // shorter than its lengths say
  Damaged,              // lengths, the manifest or the project are not what a job holds
  ChangedAfterSigning,  // the signature does not match the content
  TermsRefused,         // whole and signed, but its terms break a rule of CheckJobTerms
  UnknownKey,           // whole, but signed by a key the station does not trust
};

// The manifest and project signed with `key`: the whole file.
std::vector<std::uint8_t> EncodeJobFile(const JobManifest& manifest,
                                        std::span<const std::uint8_t> project,
                                        const SecretKey& key);

// Reads a job file, its signature checked against the key it names (whether that key is trusted
// is the caller's to judge), and its terms against the rules of CheckJobTerms for the project's
// model. `job` is written only on Ok; `why` says what is wrong otherwise.
[[nodiscard]] JobReadResult DecodeJobFile(std::span<const std::uint8_t> file, JobFile& job,
                                          std::string& why);

// Whether `file` starts as a job file does (so a file is told by its content, not its name).
bool LooksLikeJobFile(std::span<const std::uint8_t> file);

// A job is a project and its manifest: a few megabytes at most.
inline constexpr std::size_t kMaxJobFileBytes = 16u << 20;

// Reads the file whole into `bytes` when it starts as a job file (an image is not read whole for
// the question). False when it does not, or cannot be read whole.
[[nodiscard]] bool ReadIfJobFile(const std::filesystem::path& path,
                                 std::vector<std::uint8_t>& bytes);

// The job's ID: the SHA-256 of the whole signed file, in hex.
std::string JobId(std::span<const std::uint8_t> file);

// Parses "ADDR:LEN:SOURCE" (SOURCE serial, counter:START[:STEP], list:FILE or random); a list's
// values are read from its file. False, with the reason, when it is not one. Whether the patch
// keeps a job's rules is CheckJobTerms's to judge.
[[nodiscard]] bool ParsePatch(const std::string& text, JobPatch& patch, std::string& error);

// A patch as a job shows it: "0x0000FFF0:6:list (100 values)".
std::string PatchText(const JobPatch& patch);

}  // namespace pgm::station
