#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/programmer_report.h"

namespace pgm::sim {

// A page that arrives in chunks of one report each: the first chunk, the middle chunks in order,
// then a last report with the words that remain. A report out of place breaks the page, so a page
// with a chunk lost or repeated is never written.
class PageAssembly {
 public:
  // Opens `page` of `pageWords` words with its first chunk; a page still open is dropped.
  void Start(std::uint32_t page, std::size_t pageWords, const ParamWords& chunk);
  // Takes the next middle chunk: its index (counted from 1), or nothing when no page is open or
  // the page has no room for another middle chunk, which breaks it.
  [[nodiscard]] std::optional<std::size_t> AddMiddle(const ParamWords& chunk);
  // Drops the open page.
  void Break();
  // Takes the first `count` words of the last report and closes the page: the whole page when
  // every middle chunk arrived and `count` words are exactly what remains, else nothing.
  [[nodiscard]] std::optional<std::vector<std::uint32_t>> Finish(std::size_t count,
                                                                 const ParamWords& chunk);

  bool open() const { return page_.has_value(); }
  // The open page's number; only meaningful while open().
  std::uint32_t page() const { return page_.value_or(0); }

 private:
  std::optional<std::uint32_t> page_;
  std::vector<std::uint32_t> words_;
  std::size_t nextChunk_ = 0;
};

}  // namespace pgm::sim
