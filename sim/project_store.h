#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pgm::sim {

// Words of the store: room for the largest project of any model, with some to spare.
constexpr std::size_t kStoreCapacityWords = 0x8000;
// Words of the project description that the box keeps.
constexpr std::size_t kDescriptionWords = 10;
using ProjectDescription = std::array<std::uint32_t, kDescriptionWords>;

// The box's own storage for stand-alone programming: the project words up to the end of the last
// page stored, and the description of the project once the box has accepted it. A download that
// starts again at page 0 replaces both.
struct ProjectStore {
  std::vector<std::uint32_t> words;
  std::optional<ProjectDescription> description;
};

}  // namespace pgm::sim
