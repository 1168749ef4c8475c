/*
 * Computes the last words of pages 2 and 0 from the dialog's choices. Every word starts erased,
 * and each choice then replaces a whole word or some bits of one, so a word no choice touches
 * stays 0xFFFFFFFF.
 */
#include "console/codecs/config_words.h"

namespace pgm::console {
namespace {

constexpr std::uint32_t kErased = 0xFFFFFFFF;
constexpr std::uint32_t kXtalOffWord = 0x8234FFFF;
constexpr std::uint32_t kPvdOffWord = 0xFFFFFF92;
constexpr std::uint32_t kPvdOnBits = 0xC06D0000;
constexpr std::uint32_t kPinWordXtalOff = 0xFF89FFFF;
constexpr std::uint32_t kSwdOffWord = 0xFFD2FFFF;
constexpr std::uint32_t kOtpWord = 0xFFD2B3A8;

// Turns a page word number into an index of the tail: word 125 is 125 - 115 = 10. Numbers below
// the first built word would wrap.
constexpr std::size_t Page2(std::size_t word) {
  return word - kPage2FirstBuiltWord;
}
constexpr std::size_t Page0(std::size_t word) {
  return word - kPage0FirstBuiltWord;
}

}  // namespace

ConfigWords BuildConfigWordValues(const ConfigChoices& choices) {
  ConfigWords out;
  out.page2Tail.fill(kErased);
  out.page0Tail.fill(kErased);

  // The external crystal exists only on the first model.
  const bool xtalOff = choices.modelZero && choices.disableXtal;
  if (xtalOff) {
    out.page2Tail[Page2(119)] = kXtalOffWord;
  }

  std::uint32_t pvd = kPvdOffWord;
  if (choices.pvdEnable) {
    out.pvdCode = PvdCodeOf(choices.pvdIndex);
    // Index 5 gives code 5: 0x0000FF92 | 0x05000000 | 0xC06D0000 = 0xC56DFF92.
    pvd = (pvd & 0x0000FFFFU) | ((static_cast<std::uint32_t>(out.pvdCode) << 24) & 0x0F000000U) |
          kPvdOnBits;
  }
  out.page2Tail[Page2(125)] = pvd;

  // Each choice clears and sets its own byte, so they combine: all three give 0xFF89C39B.
  std::uint32_t pins = xtalOff ? kPinWordXtalOff : kErased;
  if (choices.disableClkout) {
    pins = (pins & 0xFFFFFF00U) | 0x9BU;
  }
  if (choices.disableRstout) {
    pins = (pins & 0xFFFF00FFU) | 0xC300U;
  }
  out.page2Tail[Page2(126)] = pins;

  std::uint32_t protection = choices.disableSwd ? kSwdOffWord : kErased;
  // The OTP word replaces the SWD one here, while page 0 below follows disableSwd alone.
  if (choices.otp) {
    protection = kOtpWord;
  }
  out.page2Tail[Page2(127)] = protection;

  if (choices.disableSwd) {
    out.page0Tail[Page0(127)] = kSwdOffWord;
  }
  return out;
}

}  // namespace pgm::console
