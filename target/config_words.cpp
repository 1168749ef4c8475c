/*
 * Builds the tails of the two staged configuration pages: erased words first, then the reset's off
 * value, then the changes of each chosen option in table order.
 */
#include "target/config_words.h"

namespace pgm {
namespace {

constexpr std::uint32_t kErased = 0xFFFFFFFF;
// The low-voltage reset's word while the reset is off.
constexpr std::size_t kPvdWord = 125;
constexpr std::uint32_t kPvdOffWord = 0xFFFFFF92;
constexpr std::uint32_t kLevelBits = 0x0F;

}  // namespace

ConfigWords BuildConfigWordValues(const ConfigChoices& choices, std::uint8_t pvdCode,
                                  bool firstModel) {
  ConfigWords out;
  out.page2Tail.fill(kErased);
  out.page0Tail.fill(kErased);
  out.page2Tail[kPvdWord - kPage2FirstBuiltWord] = kPvdOffWord;
  for (const ConfigOption& option : ConfigOptionTable()) {
    // `implies` is not consulted: with otp on, the caller must also have set disableSwd, or page 0
    // keeps its erased word 127.
    if (!(choices.*option.field) || (option.firstModelOnly && !firstModel)) {
      continue;
    }
    for (const ConfigWordChange& change : option.words) {
      // Table indexes count from the page's start, so word 126 of page 2 is page2Tail[11].
      std::uint32_t& word = change.page == ConfigPage::Page2
                                ? out.page2Tail[change.word - kPage2FirstBuiltWord]
                                : out.page0Tail[change.word - kPage0FirstBuiltWord];
      word = (word & change.keep) | change.set;
      if (change.levelShift >= 0) {
        word |= (pvdCode & kLevelBits) << change.levelShift;
      }
    }
  }
  return out;
}

}  // namespace pgm
