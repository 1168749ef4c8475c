#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace pgm {

// One result of a family: its enumerator, its name (as records and pgm's output spell it) and
// the system's code for it.
template <typename Result>
struct ResultRow {
  Result result;
  std::string_view name;
  int code = 0;
};

// Whether a family's table holds every enumerator, from the first to its `Last`, once each and in
// the enum's order (row i holds enumerator i), so a lookup is an index.
template <typename Result, std::size_t N>
constexpr bool CoversEveryEnumerator(const std::array<ResultRow<Result>, N>& rows) {
  if (N != static_cast<std::size_t>(Result::Last) + 1) {
    return false;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(rows[i].result) != i) {
      return false;
    }
  }
  return true;
}

// A value that is no enumerator (cast from a number) reads as "?" with code -1.
template <typename Result, std::size_t N>
constexpr std::string_view NameIn(const std::array<ResultRow<Result>, N>& rows, Result result) {
  const auto index = static_cast<std::size_t>(result);
  return index < N ? rows[index].name : std::string_view("?");
}

template <typename Result, std::size_t N>
constexpr int CodeIn(const std::array<ResultRow<Result>, N>& rows, Result result) {
  const auto index = static_cast<std::size_t>(result);
  return index < N ? rows[index].code : -1;
}

}  // namespace pgm
