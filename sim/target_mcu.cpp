#include "sim/target_mcu.h"

#include <charconv>
#include <sstream>

#include "common/hex_format.h"

namespace pgm::sim {
namespace {

template <typename Words>
void AppendWords(std::string& out, const char* label, const Words& words, std::size_t count) {
  out += label;
  for (std::size_t i = 0; i < count; ++i) {
    out += ' ';
    out += Hex8(words[i]);
  }
  out += '\n';
}

bool ReadWords(std::istringstream& line, std::vector<std::uint32_t>& words) {
  std::string token;
  while (line >> token) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value, 16);
    if (error != std::errc() || end != token.data() + token.size()) {
      return false;
    }
    words.push_back(value);
  }
  return true;
}

}  // namespace

std::size_t TargetMcu::MainFlashWords(int model) {
  return model <= 0 ? 0x2000 : 0x4000;
}

std::string FormatTargetDump(const TargetMcu& target) {
  std::string out = "model " + std::to_string(target.model) + "\n";
  out += "end-requests " + std::to_string(target.endRequests) + "\n";
  std::size_t used = target.mainFlash.size();
  while (used > 0 && target.mainFlash[used - 1] == kErasedWord) {
    --used;
  }
  AppendWords(out, "main", target.mainFlash, used);
  AppendWords(out, "fuse", target.fuseBlock, target.fuseBlock.size());
  AppendWords(out, "user-info", target.userInfoBlock, target.userInfoBlock.size());
  return out;
}

bool ParseTargetDump(const std::string& text, TargetMcu& target) {
  TargetMcu parsed;
  std::istringstream lines(text);
  std::string lineText;
  while (std::getline(lines, lineText)) {
    std::istringstream line(lineText);
    std::string label;
    line >> label;
    if (label == "model") {
      line >> parsed.model;
    } else if (label == "end-requests") {
      line >> parsed.endRequests;
    } else if (label == "main" || label == "fuse" || label == "user-info") {
      std::vector<std::uint32_t> words;
      if (!ReadWords(line, words)) {
        return false;
      }
      if (label == "main") {
        parsed.mainFlash = std::move(words);
      } else {
        ParamWords& block = label == "fuse" ? parsed.fuseBlock : parsed.userInfoBlock;
        if (words.size() != block.size()) {
          return false;
        }
        std::copy(words.begin(), words.end(), block.begin());
      }
    } else if (!label.empty()) {
      return false;
    }
    if (line.fail() && !line.eof()) {
      return false;
    }
  }
  target = std::move(parsed);
  return true;
}

}  // namespace pgm::sim
