/*
 * Carries out the key and job subcommands. The constructor binds the options to members, and Run
 * picks one handler by the subcommand that was parsed. Create turns an image and its options into
 * a project and a manifest, signs both into one file and writes it. Show, Verify and Status start
 * from ReadJob, which yields the decoded job and the ID computed from its bytes; Status uses that
 * ID to look up unit counts in the record store. Those three emit one event for a result and add
 * plain text when the output is not JSON.
 */
#include "cli/job_commands.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "cli/exit_status.h"
#include "cli/job_loader.h"
#include "cli/json_text.h"
#include "cli/store_options.h"
#include "cli/time_serials.h"
#include "common/atomic_file_writer.h"
#include "common/file_access.h"
#include "common/hex_format.h"
#include "image/image_files.h"
#include "image/project_file.h"
#include "station/job_file.h"
#include "station/job_terms.h"
#include "station/record_store.h"
#include "station/signing_keys.h"
#include "target/mcu_models.h"

namespace pgm::cli {
namespace {

// Reads and checks a job file; the reason goes to standard error when it is refused.
std::optional<station::JobFile> ReadJob(const std::string& path, std::string& id) {
  // The read is bounded by kMaxJobFileBytes. The caller's id is written only on success, so it
  // must not be used when nothing is returned.
  std::vector<std::uint8_t> bytes;
  const FileReadResult read = ReadWholeFile(path, station::kMaxJobFileBytes, bytes);
  if (read.status != FileReadStatus::Ok) {
    std::cerr << "pgm: " << path << ": " << FileReasonText(read.reason) << "\n";
    return std::nullopt;
  }
  station::JobFile job;
  std::string why;
  if (station::DecodeJobFile(bytes, job, why) != station::JobReadResult::Ok) {
    std::cerr << "pgm: " << path << ": " << why << "\n";
    return std::nullopt;
  }
  // The ID comes from the encoded bytes, not from the decoded fields. Create computes it the same
  // way over the bytes it has written, so both give the same ID for one file.
  id = station::JobId(bytes);
  return job;
}

// --trust, or the station's folder of trusted keys when it has one.
std::optional<station::TrustedKeys> Trusted(const std::string& given) {
  std::string where = given;
  if (where.empty()) {
    // The overload with an error code does not throw: a folder that cannot be examined counts as
    // absent and ends in the message below.
    std::error_code ignored;
    if (!std::filesystem::is_directory(station::kTrustedKeysFolder, ignored)) {
      std::cerr << "pgm: --trust: no trusted keys (and no " << station::kTrustedKeysFolder << ")\n";
      return std::nullopt;
    }
    where = station::kTrustedKeysFolder;
  }
  std::string error;
  std::optional<station::TrustedKeys> keys = station::TrustedKeys::Load(where, error);
  if (!keys) {
    std::cerr << "pgm: --trust: " << error << "\n";
  }
  return keys;
}

// The option of job create that gave the term refused.
const char* OptionOf(station::JobTermsResult terms) {
  // Create asks only about refused terms, so Ok is listed just to complete the switch; Patches
  // leaves it for the return at the end.
  switch (terms) {
    case station::JobTermsResult::CountLimit:
      return "--count-limit";
    case station::JobTermsResult::SerialSource:
      return "--serial-source";
    case station::JobTermsResult::Ok:
    case station::JobTermsResult::Patches:
      break;
  }
  return "--patch";
}

// These are the same two words that --port accepts, so what Show prints can be given back to job
// create.
std::string PortName(ProgrammingPort port) {
  return port == ProgrammingPort::Swd ? "swd" : "multiwire";
}

}  // namespace

// The subcommands are created from key_ and job_, which therefore have to stay declared before
// them in the class. CLI11 keeps references to the bound members, so this object must stay in
// place until parsing is over.
JobCommands::JobCommands(CLI::App& app)
    : key_(app.add_subcommand("key", "the keys that sign released jobs")),
      generate_(key_->add_subcommand("generate",
                                     "make a key pair: NAME.key (secret, mode 0600) and NAME.pub")),
      job_(app.add_subcommand("job", "signed production jobs (.pgmjob)")),
      create_(job_->add_subcommand(
          "create", "bundle an image and the options of program into a job signed with a key")),
      show_(job_->add_subcommand("show", "print what a job holds")),
      verify_(job_->add_subcommand(
          "verify", "check that a job is whole and signed by a trusted key: exit 0 when it is")),
      status_(job_->add_subcommand(
          "status", "the job's units over the line: its limit, passed, reserved and left")) {
  // Each group demands exactly one subcommand. Run relies on it when it takes Verify as the one
  // left after its other tests.
  key_->require_subcommand(1);
  job_->require_subcommand(1);
  generate_->add_option("NAME", keyName_, "the key's name, a path without extension")->required();

  create_->add_option("FILE", file_, "image or project file")->required();
  create_->add_option("--out", out_, "the job file to write (JOB.pgmjob)")->required();
  create_->add_option("--sign", signWith_, "the secret key that signs it (NAME.key)")->required();
  create_->add_option("--name", name_, "the job's name (default: the image file's name)");
  // The check admits two words only, which lets Create compare with "swd" and take everything else
  // as MultiWire.
  create_->add_option("--port", port_, "programming port (default multiwire)")
      ->check(CLI::IsMember({"multiwire", "swd"}));
  create_->add_flag("--accept-checksum-error", acceptChecksumError_,
                    "use a project whose stored checksum does not match its content");
  AddConfigOptions(*create_, config_);
  // Zero and negative limits are refused while parsing, so a countLimit_ of 0 can mean that the
  // option was not given.
  create_->add_option("--count-limit", countLimit_, "units that may pass, over the whole line")
      ->check(CLI::PositiveNumber);
  create_->add_option("--serial-source", serialSource_,
                      "where each unit's serial number comes from: clock or "
                      "counter:START[:STEP]");
  create_->add_option("--patch", patches_,
                      "ADDR:LEN:SOURCE: LEN bytes at flash address ADDR of each unit, from "
                      "serial, counter:START[:STEP], list:FILE (hex values, each used once) or "
                      "random");

  // Three subcommands share jobFile_; that works because only one of them can be parsed in a run.
  show_->add_option("JOB", jobFile_, "the job file")->required();
  verify_->add_option("JOB", jobFile_, "the job file")->required();
  verify_->add_option("--trust", trust_,
                      "a public key (.pub) or a folder of them (default "
                      "/etc/pgm-tools/trusted-keys/)");
  status_->add_option("JOB", jobFile_, "the job file")->required();
  app::AddStoreOptions(*status_, store_);
}

int JobCommands::Run(const CommandEnv& env) const {
  if (generate_->parsed()) {
    return Generate();
  }
  if (create_->parsed()) {
    return Create(env.output);
  }
  if (show_->parsed()) {
    return Show(env.output);
  }
  if (status_->parsed()) {
    return Status(env.output);
  }
  return Verify(env.output);
}

int JobCommands::Generate() const {
  std::string error;
  if (!station::GenerateSigningKey(keyName_, error)) {
    std::cerr << "pgm: key generate: " << error << "\n";
    return kExitFailure;
  }
  // The public key is read back from the new file to get its fingerprint. If that fails, the
  // fingerprint line is left out and the command still succeeds, since the pair has been
  // generated.
  const std::optional<station::PublicKey> key = station::ReadPublicKey(keyName_ + ".pub", error);
  std::cout << keyName_ << ".key: the secret key (keep it to yourself)\n"
            << keyName_ << ".pub: the public key, for the stations that trust it\n";
  if (key) {
    std::cout << "fingerprint: " << station::Fingerprint(*key) << "\n";
  }
  return kExitSuccess;
}

int JobCommands::Create(EventOutput& output) const {
  std::string error;
  // The key is read first, so a wrong --sign is told before any image is loaded. Nothing is
  // written until every check below has passed.
  const std::optional<station::SecretKey> key = station::ReadSecretKey(signWith_, error);
  if (!key) {
    std::cerr << "pgm: --sign: " << error << "\n";
    return kExitUnusable;
  }
  // Both options decide where serial numbers come from, so giving the two together is refused
  // instead of letting one win silently.
  if (!serialSource_.empty() && !config_.serial.empty()) {
    std::cerr << "pgm: --serial-source: --serial names the numbers already\n";
    return kExitUnusable;
  }
  // One patch that cannot be parsed refuses the whole command. The order given on the command line
  // is kept in the manifest.
  std::vector<station::JobPatch> patches;
  for (const std::string& text : patches_) {
    station::JobPatch patch;
    if (!station::ParsePatch(text, patch, error)) {
      std::cerr << "pgm: " << error << "\n";
      return kExitUnusable;
    }
    patches.push_back(std::move(patch));
  }

  const SystemClock clock;
  TimeSerials serials(clock);
  JobLoader loader(output, serials);
  // The order matters and the first failure stops the chain. The model is chosen before the file
  // is opened, because an image without a base is placed at the model's flash base. The options
  // come last, as they change the job that was loaded. The loader has the reasons for a refusal
  // told, so nothing is added here.
  if ((!config_.model.empty() && !loader.SelectModel(config_.model)) ||
      !loader.OpenForUse(file_, config_.base, acceptChecksumError_, "makes a job of it") ||
      !loader.ApplyOptions(config_,
                           port_ == "swd" ? ProgrammingPort::Swd : ProgrammingPort::MultiWire)) {
    return kExitUnusable;
  }
  const station::Job& job = loader.job();

  station::JobManifest manifest;
  // Only the last part of the path is used, with its extension: build/fw.bin gives the name
  // fw.bin.
  manifest.name = name_.empty() ? std::filesystem::path(file_).filename().string() : name_;
  manifest.created = station::UtcNow();
  manifest.madeBy = "pgm " PGM_VERSION;
  manifest.power = job.power;
  manifest.fuse = job.fuse;
  // Without a limit the manifest's optional stays empty, which Show and Status report as no limit;
  // a stored 0 would read as a limit of no units.
  if (countLimit_ > 0) {
    manifest.countLimit = countLimit_;
  }
  manifest.serialSource = serialSource_;
  // The local list is empty from here on; the check below sees the patches through the manifest.
  manifest.patches = std::move(patches);
  // The rules every reader of the job checks again.
  if (const station::JobTermsResult terms =
          station::CheckJobTerms(manifest, job.image.mcuIndex, error);
      terms != station::JobTermsResult::Ok) {
    // The result tells which term was refused, and OptionOf turns it into the option the user
    // typed, so the message points at what to change.
    std::cerr << "pgm: " << OptionOf(terms) << ": " << error << "\n";
    return kExitUnusable;
  }
  // The job's content is split in two. The project carries the image, the port and the fixed or
  // generated serial settings; the manifest carries power, fuse, limit, serial source and patches.
  // Show has to read both halves to describe the job.
  const std::vector<std::uint8_t> project = EncodeProjectFile(
      ProjectContentOf(job.image, {job.port, job.programSerial, job.autoMakeId, job.serialNumber}));
  const std::vector<std::uint8_t> file = station::EncodeJobFile(manifest, project, *key);

  // The cast only views the bytes as characters, with no conversion. A failed write returns
  // kExitFailure, whereas refused input above returns kExitUnusable.
  if (const FileWriteResult written =
          ReplaceFile(out_, {reinterpret_cast<const char*>(file.data()), file.size()});
      !written.ok()) {
    std::cerr << "pgm: --out " << out_ << ": " << FileReasonText(written.reason()) << "\n";
    return kExitFailure;
  }
  std::cout << out_ << ": job \"" << manifest.name << "\", ID " << station::JobId(file)
            << ", signed by " << station::Fingerprint(key->publicKey()) << "\n";
  return kExitSuccess;
}

int JobCommands::Show(EventOutput& output) const {
  std::string id;
  const std::optional<station::JobFile> job = ReadJob(jobFile_, id);
  if (!job) {
    return kExitFailure;
  }
  ProjectFileContent content;
  ProjectChecksumCheck checksum;
  static_cast<void>(DecodeProjectFile(job->project, content, checksum));
  const station::JobManifest& manifest = job->manifest;
  const std::string model(McuModelAt(content.mcuType).settingsName);
  // The first match wins. A manifest source such as counter:100:2 is printed as it stands,
  // whatever the project says. Without one, the project decides: off when no serial is programmed,
  // generated when autoMakeId is set, and otherwise the fixed number in hex.
  const std::string serials = !manifest.serialSource.empty() ? manifest.serialSource
                              : !content.programSerial       ? "off"
                              : content.autoMakeId           ? "generated"
                                                   : "fixed " + Hex8(content.serialNumber);
  // Starting from an explicit array makes a job without patches give [] and not null.
  Json patches = Json::array();
  for (const station::JobPatch& patch : manifest.patches) {
    patches.push_back(station::PatchText(patch));
  }
  // The size is counted in words of four bytes, so 1024 words are reported as 4096. The checksums
  // are cut to their low 16 bits: 0x12345678 would show its 5678 half. A job without a limit keeps
  // the count_limit member, with null as its value.
  output.Emit(Json{{"type", "job_file"},
                   {"file", jobFile_},
                   {"id", id},
                   {"name", manifest.name},
                   {"version", job->version},
                   {"created_utc", manifest.created},
                   {"made_by", manifest.madeBy},
                   {"signer", station::Fingerprint(job->signer)},
                   {"model", model},
                   {"port", PortName(content.port)},
                   {"power", manifest.power},
                   {"fuse", manifest.fuse},
                   {"image_bytes", static_cast<std::int64_t>(content.imageWords.size()) * 4},
                   {"file_checksum", Hex4(static_cast<std::uint16_t>(content.fileChecksum))},
                   {"project_checksum", Hex4(static_cast<std::uint16_t>(content.projectChecksum))},
                   {"serial_numbers", serials},
                   {"count_limit", manifest.countLimit ? Json(*manifest.countLimit) : Json()},
                   {"patches", patches}});
  // The text repeats the event's main values for a person to read. It is held back under JSON so
  // that standard output is not mixed with plain lines.
  if (!output.json()) {
    std::cout << "job: " << manifest.name << "\n"
              << "ID: " << id << "\n"
              << "made: " << manifest.created << " by " << manifest.madeBy << "\n"
              << "signed by: " << station::Fingerprint(job->signer) << "\n"
              << "model: " << model << "\n"
              << "port: " << PortName(content.port) << "\n"
              << "power-on programming: " << (manifest.power ? "yes" : "no") << "\n"
              << "fuse: " << (manifest.fuse ? "yes" : "no") << "\n"
              << "image: " << content.imageWords.size() * 4 << " bytes, file checksum "
              << Hex4(static_cast<std::uint16_t>(content.fileChecksum)) << ", project checksum "
              << Hex4(static_cast<std::uint16_t>(content.projectChecksum)) << "\n"
              << "serial numbers: " << serials << "\n"
              << "unit limit: "
              << (manifest.countLimit ? std::to_string(*manifest.countLimit) : "none") << "\n";
    for (const station::JobPatch& patch : manifest.patches) {
      std::cout << "patch: " << station::PatchText(patch) << "\n";
    }
  }
  return kExitSuccess;
}

int JobCommands::Verify(EventOutput& output) const {
  // The keys are loaded before the job, so a station without them gets kExitUnusable even when the
  // job file is damaged as well.
  const std::optional<station::TrustedKeys> trusted = Trusted(trust_);
  if (!trusted) {
    return kExitUnusable;
  }
  std::string id;
  const std::optional<station::JobFile> job = ReadJob(jobFile_, id);
  if (!job) {
    return kExitFailure;
  }
  const bool trusts = trusted->Trusts(job->signer);
  const std::string signer = station::Fingerprint(job->signer);
  // The event goes out before the verdict is acted on, so a reader of the events also learns of a
  // whole job with an unknown signer: it carries "trusted": false, and the command then fails.
  output.Emit(Json{{"type", "job_verified"},
                   {"file", jobFile_},
                   {"id", id},
                   {"signer", signer},
                   {"trusted", trusts}});
  if (!trusts) {
    std::cerr << "pgm: " << jobFile_ << ": signed by an unknown key (" << signer << ")\n";
    return kExitFailure;
  }
  if (!output.json()) {
    std::cout << jobFile_ << ": whole, signed by " << signer << ", a trusted key\n";
  }
  return kExitSuccess;
}

int JobCommands::Status(EventOutput& output) const {
  std::string id;
  const std::optional<station::JobFile> job = ReadJob(jobFile_, id);
  if (!job) {
    return kExitFailure;
  }
  // With no store there is nothing to count, which is a matter of the options given and so returns
  // kExitUnusable; a store that cannot be opened or read returns kExitRecords.
  if (store_.none()) {
    std::cerr << "pgm: --records: none keeps no units to count\n";
    return kExitUnusable;
  }
  const SystemClock clock;
  // Status only asks for counts, so read-only access is enough.
  const std::unique_ptr<station::RecordStore> store =
      OpenStore(store_, clock, station::StoreAccess::ReadOnly);
  if (!store) {
    return kExitRecords;
  }
  // Named by its display name, which never holds a password, a file by its whole path: counts
  // read from another store than the line's (a relative path in the wrong folder) show where they
  // came from.
  std::string storeName = station::StoreDisplayName(store_.records);
  // A name containing :// is left as it is. Any other is taken as a path: records.db, with
  // /srv/line as the current folder, becomes /srv/line/records.db. The normalising works on the
  // text alone and does not follow links. If the absolute path cannot be formed, the display name
  // stays.
  if (std::error_code failed; storeName.find("://") == std::string::npos) {
    if (const std::filesystem::path whole = std::filesystem::absolute(storeName, failed); !failed) {
      storeName = whole.lexically_normal().string();
    }
  }
  station::JobUnitCounts counts;
  // The lookup goes by the ID, so two files of the same name but different IDs are asked for
  // separately.
  if (store->JobUnits(id, counts) != station::StoreResult::Ok) {
    std::cerr << "pgm: " << storeName << ": " << store->lastError() << "\n";
    return kExitRecords;
  }
  // The limit the job was signed with; the store holds it from the job's first unit on.
  const std::optional<std::int64_t>& limit = job->manifest.countLimit;
  // Both Json values start as null and both texts as words for an unlimited job; they are replaced
  // together only when the manifest has a limit.
  Json limitJson;
  Json leftJson;
  std::string limitText = "none";
  std::string leftText = "no limit";
  if (limit) {
    const std::int64_t left = station::UnitsLeft(*limit, counts);
    limitJson = *limit;
    leftJson = left;
    limitText = std::to_string(*limit);
    leftText = std::to_string(left);
  }
  // limit and left are present in every event, null for an unlimited job, so a reader need not
  // test whether the members exist.
  output.Emit(Json{{"type", "job_status"},
                   {"file", jobFile_},
                   {"store", storeName},
                   {"id", id},
                   {"name", job->manifest.name},
                   {"limit", limitJson},
                   {"passed", counts.passed},
                   {"reserved", counts.reserved},
                   {"left", leftJson}});
  if (!output.json()) {
    std::cout << "store: " << storeName << "\n"
              << "job: " << job->manifest.name << "\n"
              << "ID: " << id << "\n"
              << "limit: " << limitText << "\n"
              << "passed: " << counts.passed << "\n"
              << "reserved: " << counts.reserved << "\n"
              << "left: " << leftText << "\n";
  }
  return kExitSuccess;
}

}  // namespace pgm::cli
