/*
 * Rebuilds a page in one buffer: Start sizes it for the whole page, AddMiddle fills it at the
 * offset nextChunk_ gives, and Finish adds the remainder and hands the buffer over.
 */
#include "sim/page_assembly.h"

#include <algorithm>

namespace pgm::sim {

void PageAssembly::Start(std::uint32_t page, std::size_t pageWords, const ParamWords& chunk) {
  page_ = page;
  words_.assign(pageWords, 0);
  const std::size_t first = std::min(pageWords, chunk.size());
  std::copy_n(chunk.begin(), first, words_.begin());
  nextChunk_ = 1;
}

std::optional<std::size_t> PageAssembly::AddMiddle(const ParamWords& chunk) {
  // Middle chunks are full; the last report carries the remainder, even when it is empty.
  if (!open() || (nextChunk_ + 1) * chunk.size() > words_.size()) {
    Break();
    return std::nullopt;
  }
  std::copy(chunk.begin(), chunk.end(), words_.begin() + nextChunk_ * chunk.size());
  return nextChunk_++;
}

void PageAssembly::Break() {
  page_.reset();
  words_.clear();
  nextChunk_ = 0;
}

std::optional<std::vector<std::uint32_t>> PageAssembly::Finish(std::size_t count,
                                                               const ParamWords& chunk) {
  const std::size_t fullChunks = words_.size() / chunk.size();
  // A closed page has zero for both chunk counts, so without open() a count of 0 would pass as
  // complete.
  const bool complete = open() && nextChunk_ == fullChunks && count == words_.size() % chunk.size();
  std::optional<std::vector<std::uint32_t>> page;
  if (complete) {
    std::copy_n(chunk.begin(), count, words_.begin() + fullChunks * chunk.size());
    page = std::move(words_);
  }
  // Closes the page on success too, so callers must read page() before Finish.
  Break();
  return page;
}

}  // namespace pgm::sim
