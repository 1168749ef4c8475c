/*
 * Tests the job file reader by round trip and by use. CheckJobRead gives the input to Read as it
 * came and, if it is long enough, once more with its tail signed by a fixed key. Read decodes the
 * bytes, encodes the result and decodes that again; UnitImage then loads the original bytes as a
 * released job, fills in the patch values and looks for them in the finished image. The first rule
 * broken comes back as a verdict with text, while a refusal that keeps the rules passes.
 */
#include "fuzz/job_reader_property.h"

#include <sodium.h>

#include <array>
#include <string>
#include <vector>

#include "image/image_placing.h"
#include "station/job.h"
#include "station/job_file.h"
#include "station/job_terms.h"
#include "station/unit_terms.h"
#include "target/mcu_models.h"

namespace pgm::fuzz {
namespace {

using station::JobFile;
using station::JobPatch;
using station::JobReadResult;

// The harness's own key, the same for every input.
const station::SecretKey& HarnessKey() {
  // Made once, on the first call; the fixed seed gives the same key pair in every run, so a
  // failing input can be replayed.
  static const station::SecretKey key = [] {
    station::SecretKey made;
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    seed.fill(0x5A);
    station::PublicKey ignored{};
    // sodium_init returns 1 when the library was already set up, so only a negative result is a
    // failure. No input can cause one, hence the abort rather than a verdict.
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
  // The input must have at least these 96 bytes, or the end of the copied range would lie before
  // its start; CheckJobRead tests this before the call.
  constexpr std::size_t kTail = 32 + 64;
  std::vector<std::uint8_t> file(input.begin(), input.end() - kTail);
  const station::PublicKey key = HarnessKey().publicKey();
  file.insert(file.end(), key.begin(), key.end());
  // The signature covers the key as well, so the key is appended first: of a 200-byte input, 104
  // bytes are kept and 136 are signed.
  const station::Signature signature = station::Sign(HarnessKey(), file);
  file.insert(file.end(), signature.begin(), signature.end());
  return file;
}

// A station loading the job tells nobody anything and draws no serial number.
class Quiet final : public FileReport, public ops::SerialSource {
 public:
  void ShowMessage(std::string_view /*text*/) override {}
  void AppendLine(std::string_view /*line*/) override {}
  void FileFailed(const FileFailure& /*failure*/) override {}
  std::optional<std::uint32_t> NextSerialNumber() override { return std::nullopt; }
};

// The store's values for a unit: a counter's at the far end of the job's limit (its largest), a
// list's first value, as RecordStore hands them out.
Verdict StoreValues(const station::JobManifest& manifest, station::UnitReservation& unit) {
  // Without a limit one unit is assumed, so a counter gives its start value. With start 10, step 5
  // and limit 4 the last value is 10 + 5 * 3 = 25.
  const std::uint64_t units =
      manifest.countLimit ? static_cast<std::uint64_t>(*manifest.countLimit) : 1;
  for (std::size_t i = 0; i < manifest.patches.size(); ++i) {
    const JobPatch& patch = manifest.patches[i];
    // Relies on unit.values already having an entry for each patch, in the same order, so
    // FillUnitValues has to run first. A patch that is neither counter nor list keeps the value it
    // was given there.
    station::PatchValue& value = unit.values[i];
    if (patch.source == JobPatch::Source::Counter &&
        !station::LittleEndian(patch.start + patch.step * (units - 1), patch.length, value.bytes)) {
      return {InputFate::Accepted, "the last counter value of an accepted job does not fit"};
    }
    std::string normalized;
    if (patch.source == JobPatch::Source::List &&
        (patch.values.empty() ||
         !station::ListValueBytes(patch.values.front(), patch.length, value.bytes, normalized))) {
      return {InputFate::Accepted, "a list value of an accepted job does not fit"};
    }
  }
  return {InputFate::Accepted, {}};
}

// An accepted job made into a unit's image as a station makes it: loaded as released, each
// patch given a value, the values written into the image the run ships.
Verdict UnitImage(std::span<const std::uint8_t> file, const JobFile& read) {
  station::Job job = station::EmptyJob();
  station::ReleasedJob released;
  Quiet quiet;
  std::string why;
  // Trusts just the signer read from this file, so the load is not turned down for an unknown key
  // and goes on to its later checks.
  const station::TrustedKeys signer({read.signer});
  if (station::LoadReleasedJob(job, file, signer, released, quiet, quiet, why) !=
      JobReadResult::Ok) {
    // A file that decodes may still be refused here; that breaks the property only when no reason
    // is given.
    return {InputFate::Refused, why.empty() ? "a job refused at load gave no reason" : ""};
  }
  if (std::string broken; station::CheckJobTerms(released.manifest, job.image.mcuIndex, broken) !=
                          station::JobTermsResult::Ok) {
    return {InputFate::Accepted, "the job was loaded for a model whose rules it breaks: " + broken};
  }
  const std::optional<station::UnitTerms> terms = station::TermsOf(released.id, released.manifest);
  if (!terms) {
    // Without terms there are no unit values to place, so the check ends here as held.
    return {InputFate::Accepted, {}};
  }
  station::UnitReservation unit;
  station::FillUnitValues(*terms, 0xFFFFFFFFu, unit);
  if (Verdict stored = StoreValues(released.manifest, unit); !stored.Held()) {
    return stored;
  }
  ImageRecord image = ImageForRun(job.image);
  if (!station::PatchImage(image, McuModelAt(job.image.mcuIndex).flashBase, unit.values)) {
    return {InputFate::Accepted, "an accepted job's values are not written into its image"};
  }
  const std::uint32_t base = McuModelAt(job.image.mcuIndex).flashBase;
  for (const station::PatchValue& value : unit.values) {
    for (std::size_t i = 0; i < value.bytes.size(); ++i) {
      // Turns a target address into a byte offset in the image: address 0x08000006 over base
      // 0x08000000 gives 6, which is word 1, shifted right by 16.
      const std::size_t at = value.address - base + i;
      if (static_cast<std::uint8_t>(image.words[at / 4] >> (8 * (at % 4))) != value.bytes[i]) {
        return {InputFate::Accepted, "a patch's value is not in the unit's image"};
      }
    }
  }
  return {InputFate::Accepted, {}};
}

Verdict Read(std::span<const std::uint8_t> input) {
  JobFile job;
  // Serves as a marker: a refused decode must leave this name and the empty project as they are.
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
  // Signed with the harness's key, since the input's secret key is not at hand; the comparison
  // below therefore leaves the signer out.
  const std::vector<std::uint8_t> again =
      station::EncodeJobFile(job.manifest, job.project, HarnessKey());
  JobFile reread;
  if (station::DecodeJobFile(again, reread, why) != JobReadResult::Ok) {
    return {InputFate::Accepted, "the job made again is refused: " + why};
  }
  if (!(reread.manifest == job.manifest) || reread.project != job.project) {
    return {InputFate::Accepted, "the job made again reads back otherwise"};
  }
  // Takes the original bytes, not the ones made again, so that the file and job.signer belong
  // together.
  return UnitImage(input, job);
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
  // The fate reported is that of the input as it came; the signed-again reading counts only when
  // it breaks a rule.
  return asIs;
}

}  // namespace pgm::fuzz
