/*
 * Writes a target's contents as a text dump, and reads one back by parsing it as a whole box's
 * dump and keeping just the target part.
 */
#include "sim/target_mcu.h"

#include "sim/box_dump.h"
#include "sim/dump_words.h"

namespace pgm::sim {

std::size_t TargetMcu::MainFlashWords(int model) {
  // The -1 of a target not yet set up gets model 0's size.
  return model <= 0 ? 0x2000 : 0x4000;
}

std::string FormatTargetDump(const TargetMcu& target) {
  std::string out = "model " + std::to_string(target.model) + "\n";
  out += "end-requests " + std::to_string(target.endRequests) + "\n";
  AppendDumpWords(out, "main", target.mainFlash.data(), ProgrammedLength(target.mainFlash));
  AppendDumpWords(out, "fuse", target.fuseBlock.data(), target.fuseBlock.size());
  AppendDumpWords(out, "user-info", target.userInfoBlock.data(), target.userInfoBlock.size());
  return out;
}

bool ParseTargetDump(const std::string& text, TargetMcu& target) {
  BoxContents contents;
  if (!ParseBoxDump(text, contents)) {
    return false;
  }
  // Reached only after a successful parse, so a failed one leaves `target` unchanged.
  target = std::move(contents.target);
  return true;
}

}  // namespace pgm::sim
