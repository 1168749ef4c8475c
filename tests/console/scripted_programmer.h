#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "link/box_protocol.h"
#include "link/programmer_report.h"

namespace pgm::console::testing {

// The SWD target and the stand-alone store behind a box, answering as a box does and keeping
// what it was sent: pages are taken only when their chunks arrive in order (and, for SWD, match
// the page CRC of the middle reports). A test changes the script to make one step fail.
class ScriptedProgrammer {
 public:
  struct Script {
    std::uint32_t idCode = protocol::kSwdIdCode;
    std::uint32_t memoryTest = protocol::kSwdMemoryTestPassed;
    std::uint32_t runCode = protocol::kSwdRunCode;
    bool eraseFails = false;         // every erase
    bool cleanupEraseFails = false;  // an erase after pages were sent
    int refusedSwdPage = -1;         // this page's last report is refused
    bool wrongSum = false;           // the final check's sum is one off
    int refusedStorePage = -1;       // this project page's last report is refused
    ParamWords descriptionReply{0, 0x1234, 0x1234, 3, 4};
  };

  // The reply to an SWD or download request; nothing for the other requests.
  std::optional<ProgrammerReport> Answer(const ProgrammerReport& request);

  void SetScript(const Script& script);
  // The target's flash from word 0 up to `words` (erased words are 0xFFFFFFFF).
  std::vector<std::uint32_t> TargetFlash(std::size_t words) const;
  // The project pages the store took, joined from page 0 (a missing page ends them).
  std::vector<std::uint32_t> StoredProject() const;
  // Parameter words of the last description.
  std::optional<ParamWords> Description() const;

 private:
  ProgrammerReport AnswerSwd(const ProgrammerReport& request);
  ProgrammerReport AnswerStore(const ProgrammerReport& request);
  std::vector<std::uint32_t> FlashWords(std::size_t words) const;

  mutable std::mutex mutex_;  // the box's thread answers, the test reads
  Script script_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> flash_;  // by page number
  std::map<std::uint32_t, std::vector<std::uint32_t>> store_;  // by page number
  bool pagesSent_ = false;                                     // since the last connect
  // The page whose chunks are arriving, its words so far, the CRC its middle reports named, and
  // whether a report did not fit the page (another CRC, a middle report out of order).
  std::uint32_t page_ = 0;
  std::vector<std::uint32_t> chunks_;
  std::optional<std::uint32_t> pageCrc_;
  bool chunksWrong_ = false;
  std::optional<ParamWords> description_;
};

}  // namespace pgm::console::testing
