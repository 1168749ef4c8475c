/*
 * Decodes the input over marker values, so that a refusal can be shown to have written nothing,
 * then sends an accepted content through encode and decode and compares the two. The first rule
 * broken is returned as text; an empty text means that all held.
 */
#include "fuzz/project_decoder_property.h"

#include <string>
#include <vector>

#include "common/hex_format.h"
#include "image/project_file.h"

namespace pgm::fuzz {
namespace {

// A content that no decoder makes up by itself, so any write to it shows.
ProjectFileContent Untouched() {
  ProjectFileContent content;
  content.mcuType = 0xA1;
  content.pvdCode = 0xB2;
  content.projectLengthWords = -7;
  content.projectChecksum = -8;
  content.fileChecksum = -9;
  content.serialNumber = 0xC0FFEE;
  content.page2Words.fill(0x5EC0DE00);
  content.imageWords = {0xDEADBEEF, 0x0BADF00D};
  return content;
}

constexpr ProjectChecksumCheck kUntouchedChecksum{0x1234, 0x4321};

bool SameReport(const ProjectChecksumCheck& a, const ProjectChecksumCheck& b) {
  return a.stored == b.stored && a.computed == b.computed;
}

}  // namespace

Verdict CheckProjectDecode(std::span<const std::uint8_t> input) {
  ProjectFileContent content = Untouched();
  ProjectChecksumCheck checksum = kUntouchedChecksum;
  if (DecodeProjectFile(input, content, checksum) != ProjectDecodeResult::Ok) {
    if (content != Untouched() || !SameReport(checksum, kUntouchedChecksum)) {
      return {InputFate::Refused, "a refused file changed the content or the checksum report"};
    }
    return {InputFate::Refused, {}};
  }
  // Only the computed value is judged here; a stored checksum that differs from it does not break
  // the property.
  if (checksum.computed != ProjectFileChecksum(input)) {
    return {InputFate::Accepted, "computed checksum " + Hex4(checksum.computed) +
                                     " is not the file's " + Hex4(ProjectFileChecksum(input))};
  }
  const std::vector<std::uint8_t> encoded = EncodeProjectFile(content);
  // Starts from the markers because, over a copy of `content`, a decode that wrote nothing would
  // pass the comparison below.
  ProjectFileContent again = Untouched();
  ProjectChecksumCheck againChecksum = kUntouchedChecksum;
  if (DecodeProjectFile(encoded, again, againChecksum) != ProjectDecodeResult::Ok) {
    return {InputFate::Accepted, "the re-encoded content is refused"};
  }
  if (again != content) {
    return {InputFate::Accepted, "the re-encoded content decodes to other content"};
  }
  // The encoder has to store a fresh checksum, even when the input carried one that did not match.
  if (!againChecksum.matches()) {
    return {InputFate::Accepted, "the re-encoded file fails its own checksum"};
  }
  return {InputFate::Accepted, {}};
}

}  // namespace pgm::fuzz
