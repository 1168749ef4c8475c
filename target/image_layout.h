#pragma once

#include <cstddef>
#include <cstdint>

namespace pgm {

// The console's image buffer: the image area (firmware followed by the model's configuration
// area), then the two staged configuration pages that the configuration dialog fills.
constexpr std::size_t kImageAreaWords = 33152;
constexpr std::size_t kPageWords = 128;
constexpr std::size_t kStagedPage2 = kImageAreaWords;               // first word of staged page 2
constexpr std::size_t kStagedPage0 = kImageAreaWords + kPageWords;  // first word of staged page 0
constexpr std::size_t kImageBufferWords = kImageAreaWords + 2 * kPageWords;
constexpr std::size_t kImageAreaBytes = kImageAreaWords * 4;

// The configuration area: page 0, page 1 (never written here), page 2.
constexpr std::size_t kConfigAreaWords = 3 * kPageWords;
constexpr std::size_t kConfigPage2Offset = 2 * kPageWords;

constexpr std::uint32_t kErasedWord = 0xFFFFFFFF;

}  // namespace pgm
