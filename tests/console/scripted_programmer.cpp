/*
 * Answers the SWD and download requests of a run from maps held in memory, so a test can inspect
 * what was sent. Answer takes the lock and routes those requests by opcode to AnswerSwd or
 * AnswerStore. There a first chunk opens a page, middle chunks extend it, and the last chunk
 * checks it and only then files it in flash_ or store_. Both paths share page_, chunks_ and
 * chunksWrong_, so only one page can be arriving at a time.
 */
#include "tests/console/scripted_programmer.h"

#include "common/crc16.h"

namespace pgm::console::testing {
namespace {

constexpr std::uint32_t kRefused = 1;

ProgrammerReport Echo(const ProgrammerReport& request, ParamWords words = {}) {
  return {request.commandWord, words};
}

void AppendWords(std::vector<std::uint32_t>& to, const ParamWords& words, std::size_t count) {
  to.insert(to.end(), words.begin(), words.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

std::optional<ProgrammerReport> ScriptedProgrammer::Answer(const ProgrammerReport& request) {
  std::lock_guard lock(mutex_);
  switch (protocol::OpcodeOf(request.commandWord)) {
    case protocol::op::kSwdConnect:
    case protocol::op::kSwdMiniRun:
    case protocol::op::kSwdEraseFlash:
    case protocol::op::kSwdFirstChunk:
    case protocol::op::kSwdMiddleChunk:
    case protocol::op::kSwdLastChunk:
    case protocol::op::kSwdCheckImage:
      return AnswerSwd(request);
    case protocol::op::kDownloadFirstChunk:
    case protocol::op::kDownloadMiddleChunk:
    case protocol::op::kDownloadLastChunk:
    case protocol::op::kDownloadDescription:
      return AnswerStore(request);
    default:
      return std::nullopt;
  }
}

ProgrammerReport ScriptedProgrammer::AnswerSwd(const ProgrammerReport& request) {
  const std::uint32_t operand = protocol::OperandOf(request.commandWord);
  const ParamWords& words = request.paramWords;
  switch (protocol::OpcodeOf(request.commandWord)) {
    case protocol::op::kSwdConnect:
      // A connect starts a new attempt, so cleanupEraseFails applies again only once pages follow
      // this point. The flash content is kept.
      pagesSent_ = false;
      return Echo(request, {0, script_.idCode, script_.memoryTest});
    case protocol::op::kSwdMiniRun:
      return Echo(request, {script_.runCode});
    case protocol::op::kSwdEraseFlash:
      if (script_.eraseFails || (script_.cleanupEraseFails && pagesSent_)) {
        return Echo(request, {kRefused, 0});
      }
      flash_.clear();
      return Echo(request, {protocol::kSwdDoneWord, 0});
    case protocol::op::kSwdFirstChunk:
      page_ = operand;
      chunks_.assign(words.begin(), words.end());
      // Without a middle report the CRC stays empty, and an empty optional equals no number, so
      // the last chunk is refused.
      pageCrc_.reset();
      chunksWrong_ = false;
      pagesSent_ = true;
      return Echo(request);
    case protocol::op::kSwdMiddleChunk:
      // The first middle report sets the page's CRC and later ones must repeat it; a different one
      // spoils the page until the next first chunk.
      chunksWrong_ = chunksWrong_ || (pageCrc_ && *pageCrc_ != operand);
      pageCrc_ = operand;
      AppendWords(chunks_, words, words.size());
      return Echo(request);
    case protocol::op::kSwdLastChunk: {
      // Bits 16 to 23 count the words in this report, the low 16 bits those of the whole page:
      // 0x00080080 means 8 more words for a total of 128.
      AppendWords(chunks_, words, (operand >> 16) & 0xFF);
      const bool whole = chunks_.size() == (operand & 0xFFFF) &&
                         chunks_.size() == protocol::kSwdPageWords && !chunksWrong_ &&
                         pageCrc_ == Crc16Words(chunks_.data(), chunks_.size());
      if (!whole || static_cast<int>(page_) == script_.refusedSwdPage) {
        return Echo(request, {kRefused, 0, 0});
      }
      flash_[page_] = chunks_;
      return Echo(request, {0, protocol::kSwdDoneWord, 0});
    }
    // Only kSwdCheckImage gets here, since Answer filters the opcodes. Its second parameter word
    // is the number of words to sum, erased ones included.
    default: {
      const std::vector<std::uint32_t> image = FlashWords(words[1]);
      const std::uint32_t sum =
          Crc16Words(image.data(), image.size()) + (script_.wrongSum ? 1U : 0U);
      return Echo(request, {0, 0, sum});
    }
  }
}

ProgrammerReport ScriptedProgrammer::AnswerStore(const ProgrammerReport& request) {
  const std::uint32_t operand = protocol::OperandOf(request.commandWord);
  const ParamWords& words = request.paramWords;
  switch (protocol::OpcodeOf(request.commandWord)) {
    case protocol::op::kDownloadFirstChunk:
      page_ = operand;
      chunks_.assign(words.begin(), words.end());
      chunksWrong_ = false;
      return Echo(request);
    // With page 2 and one packet collected the operand must be 3, with two packets 4.
    case protocol::op::kDownloadMiddleChunk:
      // The operand counts the chunks from the page number on.
      chunksWrong_ = chunksWrong_ || operand != page_ + chunks_.size() / protocol::kPacketWords;
      AppendWords(chunks_, words, words.size());
      return Echo(request);
    case protocol::op::kDownloadLastChunk: {
      // Here bits 16 to 23 count bytes, not words as for SWD: 32 adds 8 words.
      AppendWords(chunks_, words, ((operand >> 16) & 0xFF) / 4);
      const bool whole = chunks_.size() == protocol::kDownloadPageWords && !chunksWrong_ &&
                         (operand & 0xFFFF) == protocol::kDownloadLastChunkTag;
      if (!whole || static_cast<int>(page_) == script_.refusedStorePage) {
        return Echo(request, {kRefused, 0, 0});
      }
      store_[page_] = chunks_;
      return Echo(request);
    }
    default:
      description_ = words;
      return Echo(request, script_.descriptionReply);
  }
}

void ScriptedProgrammer::SetScript(const Script& script) {
  std::lock_guard lock(mutex_);
  script_ = script;
}

std::vector<std::uint32_t> ScriptedProgrammer::TargetFlash(std::size_t words) const {
  std::lock_guard lock(mutex_);
  return FlashWords(words);
}

// Takes no lock, because AnswerSwd and TargetFlash call it with mutex_ held and one thread cannot
// lock a std::mutex twice.
std::vector<std::uint32_t> ScriptedProgrammer::FlashWords(std::size_t words) const {
  std::vector<std::uint32_t> image(words, 0xFFFFFFFF);
  for (const auto& [page, content] : flash_) {
    for (std::size_t k = 0; k < content.size(); ++k) {
      if (const std::size_t at = page * protocol::kSwdPageWords + k; at < words) {
        image[at] = content[k];
      }
    }
  }
  return image;
}

std::vector<std::uint32_t> ScriptedProgrammer::StoredProject() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> project;
  // With pages 0, 1 and 3 stored the result is pages 0 and 1, because the walk stops at the first
  // gap.
  for (std::uint32_t page = 0; store_.contains(page); ++page) {
    project.insert(project.end(), store_.at(page).begin(), store_.at(page).end());
  }
  return project;
}

std::optional<ParamWords> ScriptedProgrammer::Description() const {
  std::lock_guard lock(mutex_);
  return description_;
}

}  // namespace pgm::console::testing
