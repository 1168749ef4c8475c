#include "fuzz/job_reader_property.h"

#include <sodium.h>

#include <array>
#include <string>
#include <vector>

#include "station/job_file.h"

namespace pgm::fuzz {
namespace {

using station::JobFile;
using station::JobReadResult;

// The harness's own key, the same for every input.
const station::SecretKey& HarnessKey() {
  static const station::SecretKey key = [] {
    station::SecretKey made;
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    seed.fill(0x5A);
    station::PublicKey ignored{};
    if (sodium_init() < 0 ||
        crypto_sign_seed_keypair(ignored.data(), made.bytes().data(), seed.data()) != 0) {
      std::abort();
    }
    return made;
  }();
  return key;
}

// `input` with its last 96 bytes (key and signature) replaced by the harness key's.
std::vector<std::uint8_t> Resigned(std::span<const std::uint8_t> input) {
  constexpr std::size_t kTail = 32 + 64;
  std::vector<std::uint8_t> file(input.begin(), input.end() - kTail);
  const station::PublicKey key = HarnessKey().publicKey();
  file.insert(file.end(), key.begin(), key.end());
  const station::Signature signature = station::Sign(HarnessKey(), file);
  file.insert(file.end(), signature.begin(), signature.end());
  return file;
}

Verdict Read(std::span<const std::uint8_t> input) {
  JobFile job;
  job.manifest.name = "untouched";
  std::string why;
  if (station::DecodeJobFile(input, job, why) != JobReadResult::Ok) {
    if (job.manifest.name != "untouched" || !job.project.empty()) {
      return {InputFate::Refused, "a refused file changed the job"};
    }
    if (why.empty()) {
      return {InputFate::Refused, "a refused file gave no reason"};
    }
    return {InputFate::Refused, {}};
  }
  const std::vector<std::uint8_t> again =
      station::EncodeJobFile(job.manifest, job.project, HarnessKey());
  JobFile reread;
  if (station::DecodeJobFile(again, reread, why) != JobReadResult::Ok) {
    return {InputFate::Accepted, "the job made again is refused: " + why};
  }
  if (!(reread.manifest == job.manifest) || reread.project != job.project) {
    return {InputFate::Accepted, "the job made again reads back otherwise"};
  }
  return {InputFate::Accepted, {}};
}

}  // namespace

Verdict CheckJobRead(std::span<const std::uint8_t> input) {
  const Verdict asIs = Read(input);
  if (!asIs.Held() || input.size() < 32 + 64) {
    return asIs;
  }
  Verdict resigned = Read(Resigned(input));
  if (!resigned.Held()) {
    return resigned;
  }
  return asIs;
}

}  // namespace pgm::fuzz
