/*
 * Writes and reads signed job files, and turns the text of a --patch option into a patch. A file
 * is the magic, the format version, the manifest's length and JSON, the project's length and
 * bytes, the signer's public key, and a signature over everything before it; the numbers are
 * little-endian 32-bit words. EncodeJobFile and DecodeJobFile must keep to this same order.
 * Decoding checks lengths first, then the signature, and only then the manifest, the project and
 * the job's terms. DecodeJobFile and ParsePatch fill a local value and hand it over only on
 * success.
 */
#include "station/job_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/file_access.h"
#include "image/project_file.h"
#include "station/job_terms.h"
#include "station/sha256.h"

namespace pgm::station {
namespace {

using Json = nlohmann::ordered_json;

// A manifest is a few hundred bytes, or a list of values for each unit: a megabyte holds tens of
// thousands of MAC addresses.
constexpr std::uint32_t kMaxManifestBytes = 4u << 20;
// Taken from the key and signature types, so the file's layout follows their sizes.
constexpr std::size_t kKeyBytes = std::tuple_size_v<PublicKey>;
constexpr std::size_t kSignatureBytes = std::tuple_size_v<Signature>;

void PutWord(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Lowest byte first, whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// Reads the file front to back, each read checked against what is left.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> file) : file_(file) {}
  bool Word(std::uint32_t& value) {
    // A read that does not fit leaves the position where it was.
    if (left() < 4) {
      return false;
    }
    value = 0;
    for (int i = 0; i < 4; ++i) {
      // The byte is widened before the shift; as a plain int, a high byte shifted by 24 would
      // reach the sign bit.
      value |= static_cast<std::uint32_t>(file_[at_ + i]) << (8 * i);
    }
    at_ += 4;
    return true;
  }
  bool Bytes(std::size_t count, std::span<const std::uint8_t>& bytes) {
    // Compared with what is left rather than by adding to the position, so a huge count from the
    // file cannot overflow the sum.
    if (left() < count) {
      return false;
    }
    // A view into the file and no copy: the file's bytes have to outlive it.
    bytes = file_.subspan(at_, count);
    at_ += count;
    return true;
  }
  std::size_t left() const { return file_.size() - at_; }
  std::size_t at() const { return at_; }

 private:
  std::span<const std::uint8_t> file_;
  std::size_t at_ = 0;
};

// These names are written into manifests and read back from them, so changing one makes the files
// that already hold it unreadable.
const char* SourceName(JobPatch::Source source) {
  switch (source) {
    case JobPatch::Source::Serial:
      return "serial";
    case JobPatch::Source::Counter:
      return "counter";
    case JobPatch::Source::List:
      return "list";
    case JobPatch::Source::Random:
      return "random";
  }
  return "serial";
}

std::optional<JobPatch::Source> SourceNamed(const std::string& name) {
  // Goes through SourceName, so reading and writing share one set of names. A new source has to be
  // added to this list as well, or its files are refused.
  for (const JobPatch::Source source : {JobPatch::Source::Serial, JobPatch::Source::Counter,
                                        JobPatch::Source::List, JobPatch::Source::Random}) {
    if (name == SourceName(source)) {
      return source;
    }
  }
  return std::nullopt;
}

Json ManifestJson(const JobManifest& manifest) {
  Json patches = Json::array();
  for (const JobPatch& patch : manifest.patches) {
    Json entry = {
        {"address", patch.address}, {"length", patch.length}, {"source", SourceName(patch.source)}};
    // Only a counter has a start and step, and only a list has values; TakePatch asks for them
    // under the same conditions.
    if (patch.source == JobPatch::Source::Counter) {
      entry["start"] = patch.start;
      entry["step"] = patch.step;
    } else if (patch.source == JobPatch::Source::List) {
      entry["values"] = patch.values;
    }
    patches.push_back(std::move(entry));
  }
  // The ordered JSON type keeps the fields in this order. The limit is written as null when there
  // is none, because TakeManifest refuses a manifest without the key.
  return {{"name", manifest.name},
          {"created_utc", manifest.created},
          {"made_by", manifest.madeBy},
          {"power", manifest.power},
          {"fuse", manifest.fuse},
          {"count_limit", manifest.countLimit ? Json(*manifest.countLimit) : Json(nullptr)},
          {"serial_source", manifest.serialSource},
          {"patches", patches}};
}

// Each field of a manifest checked for its type before it is taken: nothing in a file throws.
bool TakeString(const Json& object, const char* key, std::string& value) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) {
    return false;
  }
  value = found->get<std::string>();
  return true;
}
bool TakeBool(const Json& object, const char* key, bool& value) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_boolean()) {
    return false;
  }
  value = found->get<bool>();
  return true;
}
// Takes whole numbers from 0 up to the most that Number holds. The library types 5 as unsigned, -5
// as signed and 5.0 as floating point, so the last two are refused; 4294967296 is refused for a
// 32-bit field instead of being cut to 0.
template <typename Number>
bool TakeUnsigned(const Json& object, const char* key, Number& value) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned()) {
    return false;
  }
  const std::uint64_t number = found->get<std::uint64_t>();
  if (number > std::numeric_limits<Number>::max()) {
    return false;
  }
  value = static_cast<Number>(number);
  return true;
}

bool IsHexText(const std::string& text) {
  // all_of is true for an empty text, so that case is refused separately. The number of digits is
  // not looked at here.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Fills `patch` as it goes, so after a failure it may be half filled; TakeManifest drops it then.
bool TakePatch(const Json& entry, JobPatch& patch, std::string& why) {
  std::string source;
  if (!entry.is_object() || !TakeUnsigned(entry, "address", patch.address) ||
      !TakeUnsigned(entry, "length", patch.length) || !TakeString(entry, "source", source)) {
    why = "a patch lacks its address, length or source";
    return false;
  }
  const std::optional<JobPatch::Source> named = SourceNamed(source);
  if (!named) {
    why = "a patch's source \"" + source + "\" is none of serial, counter, list, random";
    return false;
  }
  patch.source = *named;
  if (patch.source == JobPatch::Source::Counter &&
      (!TakeUnsigned(entry, "start", patch.start) || !TakeUnsigned(entry, "step", patch.step))) {
    why = "a counter patch lacks its start or step";
    return false;
  }
  if (patch.source == JobPatch::Source::List) {
    const auto values = entry.find("values");
    if (values == entry.end() || !values->is_array()) {
      why = "a list patch lacks its values";
      return false;
    }
    for (const Json& value : *values) {
      if (!value.is_string() || !IsHexText(value.get<std::string>())) {
        why = "a list patch holds a value that is not hex digits";
        return false;
      }
      patch.values.push_back(value.get<std::string>());
    }
  }
  return true;
}

bool TakeManifest(std::span<const std::uint8_t> text, JobManifest& manifest, std::string& why) {
  // The last argument switches exceptions off: broken JSON comes back as a discarded value, which
  // the next line catches.
  const Json json = Json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    why = "its manifest is not a JSON object";
    return false;
  }
  if (!TakeString(json, "name", manifest.name) ||
      !TakeString(json, "created_utc", manifest.created) ||
      !TakeString(json, "made_by", manifest.madeBy) || !TakeBool(json, "power", manifest.power) ||
      !TakeBool(json, "fuse", manifest.fuse) ||
      !TakeString(json, "serial_source", manifest.serialSource)) {
    why = "its manifest lacks a field or holds one of the wrong type";
    return false;
  }
  const auto limit = json.find("count_limit");
  // The key has to be there, and null means no limit; a manifest that merely lacks it is refused,
  // not taken as unlimited.
  if (limit == json.end() || !(limit->is_null() || limit->is_number_unsigned())) {
    why = "its manifest's count_limit is neither a number of units nor null";
    return false;
  }
  if (limit->is_number_unsigned()) {
    const std::uint64_t units = limit->get<std::uint64_t>();
    // The JSON number is unsigned and the limit is signed, both of 64 bits: 9223372036854775808,
    // one above the signed maximum, would turn negative in the cast below.
    if (units > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      why = "its manifest's count_limit is out of range";
      return false;
    }
    manifest.countLimit = static_cast<std::int64_t>(units);
  }
  const auto patches = json.find("patches");
  if (patches == json.end() || !patches->is_array()) {
    why = "its manifest lacks the list of patches";
    return false;
  }
  for (const Json& entry : *patches) {
    JobPatch patch;
    if (!TakePatch(entry, patch, why)) {
      return false;
    }
    manifest.patches.push_back(std::move(patch));
  }
  return true;
}

// Reads a decimal number, or a hexadecimal one after 0x: "31" and "0x1F" both give 31. On failure
// `value` may still have been changed.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text has to be used up: "12k" stops at the k and is refused, as are a bare "0x", a
  // sign, a space and a number beyond 64 bits.
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// A list file: one value a line in hex digits (an optional 0x), blank lines and # comments
// passed over.
bool ReadListFile(const std::string& path, std::vector<std::string>& values, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Counted before blank lines and comments are skipped, so the message names the line as an
    // editor shows it.
    ++number;
    // For a line of blanks only, find_first_not_of gives npos and the erase empties the line.
    line.erase(0, line.find_first_not_of(" \t"));
    // The carriage return is cut as well, so files with Windows line ends work: "  0xA1b2 \r"
    // becomes "0xA1b2", and "A1b2" is stored once the prefix is off. On an empty line npos + 1
    // wraps to 0, which erases nothing.
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    if (line.starts_with("0x") || line.starts_with("0X")) {
      line.erase(0, 2);
    }
    if (!IsHexText(line)) {
      error = path + ":" + std::to_string(number) + ": not a hex value";
      return false;
    }
    values.push_back(line);
  }
  if (values.empty()) {
    error = path + ": no value";
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeJobFile(const JobManifest& manifest,
                                        std::span<const std::uint8_t> project,
                                        const SecretKey& key) {
  // A name given on a command line may hold bytes that are no UTF-8: they are written replaced.
  const std::string text =
      ManifestJson(manifest).dump(2, ' ', false, Json::error_handler_t::replace);
  std::vector<std::uint8_t> file(kJobMagic.begin(), kJobMagic.end());
  PutWord(file, kJobFormatVersion);
  // The length is that of the text after bad bytes were replaced, so it matches the bytes that
  // follow.
  PutWord(file, static_cast<std::uint32_t>(text.size()));
  file.insert(file.end(), text.begin(), text.end());
  PutWord(file, static_cast<std::uint32_t>(project.size()));
  file.insert(file.end(), project.begin(), project.end());
  const PublicKey signer = key.publicKey();
  file.insert(file.end(), signer.begin(), signer.end());
  // Signs everything written so far, with the magic, the version, the lengths and the signer's
  // key. Anything added to the file later has to go in before this line, or the signature does not
  // cover it.
  const Signature signature = Sign(key, file);
  file.insert(file.end(), signature.begin(), signature.end());
  return file;
}

bool LooksLikeJobFile(std::span<const std::uint8_t> file) {
  // The size is checked first, since std::equal reads as many bytes of the file as the magic has.
  return file.size() >= kJobMagic.size() &&
         std::equal(kJobMagic.begin(), kJobMagic.end(), file.begin());
}

bool ReadIfJobFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> start;
  // Only the first bytes are read to tell a job file from others, so a large file of another kind
  // is not read whole. The magic is checked again after the full read, as the file may have
  // changed between the two.
  return ReadFileStart(path, kJobMagic.size(), start).status == FileReadStatus::Ok &&
         LooksLikeJobFile(start) &&
         ReadWholeFile(path, kMaxJobFileBytes, bytes).status == FileReadStatus::Ok &&
         LooksLikeJobFile(bytes);
}

JobReadResult DecodeJobFile(std::span<const std::uint8_t> file, JobFile& job, std::string& why) {
  if (!LooksLikeJobFile(file)) {
    why = "not a job file";
    return JobReadResult::NotAJob;
  }
  Reader reader(file.subspan(kJobMagic.size()));
  std::uint32_t version = 0;
  if (!reader.Word(version)) {
    why = "the file is cut short";
    return JobReadResult::Cut;
  }
  // Checked before any length is read, because another version may lay out the rest in another
  // way.
  if (version != kJobFormatVersion) {
    why = "a job file of format version " + std::to_string(version) +
          ", which this program does not read (it reads version " +
          std::to_string(kJobFormatVersion) + ")";
    return JobReadResult::UnknownVersion;
  }
  std::uint32_t manifestBytes = 0;
  std::span<const std::uint8_t> manifestText;
  std::uint32_t projectBytes = 0;
  std::span<const std::uint8_t> project;
  std::span<const std::uint8_t> signer;
  std::span<const std::uint8_t> signature;
  if (!reader.Word(manifestBytes)) {
    why = "the file is cut short";
    return JobReadResult::Cut;
  }
  // A length beyond the limit is reported as damage; without this check the read below would call
  // the same file cut short.
  if (manifestBytes > kMaxManifestBytes) {
    why = "its manifest's length is beyond what a job holds";
    return JobReadResult::Damaged;
  }
  if (!reader.Bytes(manifestBytes, manifestText) || !reader.Word(projectBytes)) {
    why = "the file is cut short";
    return JobReadResult::Cut;
  }
  if (projectBytes > kProjectMaxBytes) {
    why = "its project's length is beyond what a project holds";
    return JobReadResult::Damaged;
  }
  if (!reader.Bytes(projectBytes, project) || !reader.Bytes(kKeyBytes, signer) ||
      !reader.Bytes(kSignatureBytes, signature)) {
    why = "the file is cut short";
    return JobReadResult::Cut;
  }
  // The fields have to fill the file exactly. That puts the signature in the last bytes, which the
  // cut for signedPart relies on.
  if (reader.left() != 0) {
    why = "bytes follow its signature";
    return JobReadResult::Damaged;
  }
  JobFile read;
  read.version = version;
  std::copy(signer.begin(), signer.end(), read.signer.begin());
  std::copy(signature.begin(), signature.end(), read.signature.begin());
  // Cut from the whole file and not from the reader's part, which lacks the magic; the signature
  // was made over the magic too.
  const std::span<const std::uint8_t> signedPart = file.first(file.size() - kSignatureBytes);
  // Shows that the content matches the key the file carries. Whether that key is a known one is
  // left to the caller, as LoadReleasedJob does.
  if (!Verify(read.signer, signedPart, read.signature)) {
    why = "its content was changed after signing";
    return JobReadResult::ChangedAfterSigning;
  }
  // The JSON is parsed only once the signature holds, so a file altered after signing is reported
  // as such and not as a bad manifest.
  if (!TakeManifest(manifestText, read.manifest, why)) {
    return JobReadResult::Damaged;
  }
  // Decoded to check the project and to learn its model for the terms. The decoded content is then
  // dropped, and the job keeps the project's bytes as they were signed.
  ProjectFileContent content;
  ProjectChecksumCheck checksum;
  if (DecodeProjectFile(project, content, checksum) != ProjectDecodeResult::Ok ||
      !checksum.matches()) {
    why = "its project is not a whole project file";
    return JobReadResult::Damaged;
  }
  // Whole and signed is not enough: a manifest made by hand meets the rules pgm job create keeps.
  std::string broken;
  switch (CheckJobTerms(read.manifest, ModelOfProject(content), broken)) {
    case JobTermsResult::Ok:
      break;
    case JobTermsResult::CountLimit:
      // Reading the limit here counts on CheckJobTerms giving CountLimit only for a manifest that
      // has one.
      why = "its unit limit of " + std::to_string(*read.manifest.countLimit) + ": " + broken;
      return JobReadResult::TermsRefused;
    case JobTermsResult::SerialSource:
      why = "its serial source " + read.manifest.serialSource + ": " + broken;
      return JobReadResult::TermsRefused;
    case JobTermsResult::Patches:
      why = broken;
      return JobReadResult::TermsRefused;
  }
  // Copied, because `project` is a view into the caller's file and the job may outlive that.
  read.project.assign(project.begin(), project.end());
  job = std::move(read);
  return JobReadResult::Ok;
}

std::string JobId(std::span<const std::uint8_t> file) {
  // Taken over all bytes, with the signer's key and the signature, so the same manifest and
  // project signed by another key have another ID.
  return Sha256Hex(file);
}

// Splits at the first two colons only, and the rest is the source with its own colons:
// 0x0000FFF0:6:list:macs.txt gives address 65520, length 6 and source "list:macs.txt".
bool ParsePatch(const std::string& text, JobPatch& patch, std::string& error) {
  const auto first = text.find(':');
  // Without a first colon this is npos too, so the one test of `second` below covers both, before
  // the substrings are cut.
  const auto second = first == std::string::npos ? first : text.find(':', first + 1);
  std::uint64_t address = 0;
  std::uint64_t length = 0;
  if (second == std::string::npos ||
      !ParseNumber(std::string_view(text).substr(0, first), address) ||
      !ParseNumber(std::string_view(text).substr(first + 1, second - first - 1), length) ||
      address > 0xFFFFFFFFu || length > 0xFFFFFFFFu) {
    error = "--patch " + text + ": ADDR:LEN:SOURCE (0x0000FFF0:6:list:macs.txt, ...)";
    return false;
  }
  JobPatch parsed;
  parsed.address = static_cast<std::uint32_t>(address);
  parsed.length = static_cast<std::uint32_t>(length);
  const std::string source = text.substr(second + 1);
  if (source == "serial") {
    parsed.source = JobPatch::Source::Serial;
  } else if (source == "random") {
    parsed.source = JobPatch::Source::Random;
  } else if (source.starts_with("counter:")) {
    parsed.source = JobPatch::Source::Counter;
    // 8 is the length of "counter:". For "counter:100:2" the numbers are "100:2", so start is 100
    // and step is 2.
    const std::string numbers = source.substr(8);
    const auto colon = numbers.find(':');
    // Without a second number, substr takes the whole text as the start, and the step keeps the
    // value JobPatch gives it.
    if (!ParseNumber(numbers.substr(0, colon), parsed.start) ||
        (colon != std::string::npos && !ParseNumber(numbers.substr(colon + 1), parsed.step))) {
      error = "--patch " + text + ": counter:START[:STEP], a step above 0";
      return false;
    }
  } else if (source.starts_with("list:")) {
    parsed.source = JobPatch::Source::List;
    // The list is read now and its values go into the patch, so the manifest holds them itself and
    // the list file is not needed to run the job.
    if (!ReadListFile(source.substr(5), parsed.values, error)) {
      // Puts the option in front of ReadListFile's own message, which names the file and the line.
      error = "--patch " + text + ": " + error;
      return false;
    }
  } else {
    error = "--patch " + text + ": the source is serial, counter:START[:STEP], list:FILE or random";
    return false;
  }
  patch = std::move(parsed);
  return true;
}

std::string PatchText(const JobPatch& patch) {
  // Ten characters and the closing zero are needed: 0x and eight digits.
  char address[16];
  std::snprintf(address, sizeof address, "0x%08X", patch.address);
  std::string text =
      std::string(address) + ":" + std::to_string(patch.length) + ":" + SourceName(patch.source);
  if (patch.source == JobPatch::Source::Counter) {
    text += ":" + std::to_string(patch.start) + ":" + std::to_string(patch.step);
  } else if (patch.source == JobPatch::Source::List) {
    // Gives the count in place of the values, for example "0x0000FFF0:6:list (3 values)"; unlike
    // the other forms, this text cannot be given back to ParsePatch.
    text += " (" + std::to_string(patch.values.size()) + " values)";
  }
  return text;
}

}  // namespace pgm::station
