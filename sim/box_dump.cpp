/*
 * Writes a box's contents as lines of text, each a label and its values, and reads such text back.
 * FormatBoxDump puts the lines out in a fixed order; ParseBoxDump splits the text and hands each
 * line to ReadLine, which picks the field by the label. The two sides must agree on labels and
 * word order: a label that ReadLine does not know makes the whole dump fail.
 */
#include "sim/box_dump.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <sstream>

#include "sim/dump_words.h"

namespace pgm::sim {
namespace {

// Reads a line of exactly `block.size()` words into `block`.
template <typename Block>
bool ReadBlock(std::istream& line, Block& block) {
  std::vector<std::uint32_t> words;
  // The count is checked before the copy, as `block` has a fixed size and a longer line would run
  // past its end.
  if (!ReadDumpWords(line, words) || words.size() != block.size()) {
    return false;
  }
  std::copy(words.begin(), words.end(), block.begin());
  return true;
}

// Reads one line into `parsed`; false when its label is unknown or its words do not fit.
bool ReadLine(const std::string& label, std::istream& line, BoxContents& parsed) {
  if (label == "model") {
    line >> parsed.target.model;
  } else if (label == "end-requests") {
    line >> parsed.target.endRequests;
  } else if (label == "main") {
    return ReadDumpWords(line, parsed.target.mainFlash);
  } else if (label == "fuse") {
    return ReadBlock(line, parsed.target.fuseBlock);
  } else if (label == "user-info") {
    return ReadBlock(line, parsed.target.userInfoBlock);
  } else if (label == "swd-model") {
    line >> parsed.swd.model;
  } else if (label == "swd-erases") {
    line >> parsed.swd.erases;
  } else if (label == "swd-flash") {
    return ReadDumpWords(line, parsed.swd.flash);
  } else if (label == "store") {
    return ReadDumpWords(line, parsed.store.words);
  } else if (label == "description") {
    // A store without an accepted description shows the label alone.
    std::vector<std::uint32_t> words;
    if (!ReadDumpWords(line, words)) {
      return false;
    }
    if (words.empty()) {
      return true;
    }
    // Created before the count is known to fit; on a false return ParseBoxDump drops the whole of
    // `parsed`, so no half-read description gets out.
    ProjectDescription& description = parsed.store.description.emplace();
    if (words.size() != description.size()) {
      return false;
    }
    std::copy(words.begin(), words.end(), description.begin());
    return true;
  } else if (label == "mode") {
    std::string mode;
    line >> mode;
    if (mode != "normal" && mode != "update") {
      return false;
    }
    parsed.mode = mode == "normal" ? BoxMode::Normal : BoxMode::Update;
  } else if (label == "boot-area") {
    return ReadDumpWords(line, parsed.boot.area);
  } else if (label == "boot-record") {
    std::array<std::uint32_t, 2> record{};
    if (!ReadBlock(line, record)) {
      return false;
    }
    // CRC first, then length, the order in which FormatBoxDump writes them.
    parsed.boot.record = {record[0], record[1]};
    return true;
  } else if (label == "boot-config") {
    return ReadBlock(line, parsed.boot.configWords);
  } else if (!label.empty()) {
    return false;
  }
  // A blank line gets here with fail and eof both set, as there was no label to read, and eof lets
  // it pass. A line such as `swd-erases abc` fails at the `a`, short of the end, and is refused.
  return !line.fail() || line.eof();
}

}  // namespace

std::string FormatBoxDump(const BoxContents& contents) {
  std::string out = FormatTargetDump(contents.target);
  out += "swd-model " + std::to_string(contents.swd.model) + "\n";
  out += "swd-erases " + std::to_string(contents.swd.erases) + "\n";
  // A flash is written only as far as it is programmed, the store at its full size.
  AppendDumpWords(out, "swd-flash", contents.swd.flash.data(),
                  ProgrammedLength(contents.swd.flash));
  AppendDumpWords(out, "store", contents.store.words.data(), contents.store.words.size());
  const auto& description = contents.store.description;
  AppendDumpWords(out, "description", description ? description->data() : nullptr,
                  description ? description->size() : 0);
  out += std::string("mode ") + (contents.mode == BoxMode::Normal ? "normal" : "update") + "\n";
  const BootMemory& boot = contents.boot;
  AppendDumpWords(out, "boot-area", boot.area.data(), ProgrammedLength(boot.area));
  const std::uint32_t record[] = {boot.record.crc, boot.record.length};
  AppendDumpWords(out, "boot-record", record, std::size(record));
  AppendDumpWords(out, "boot-config", boot.configWords.data(), boot.configWords.size());
  return out;
}

bool ParseBoxDump(const std::string& text, BoxContents& contents) {
  BoxContents parsed;
  std::istringstream lines(text);
  std::string lineText;
  while (std::getline(lines, lineText)) {
    // A stream of its own for each line keeps a short line from taking its missing words from the
    // next.
    std::istringstream line(lineText);
    std::string label;
    line >> label;
    if (!ReadLine(label, line, parsed)) {
      return false;
    }
  }
  // Reached only when each line fitted, so a refused dump leaves `contents` untouched. A line that
  // is absent leaves its field at the default of BoxContents.
  contents = std::move(parsed);
  return true;
}

}  // namespace pgm::sim
