#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace pgm::fuzz {

// Whether the code under test took an input.
enum class InputFate { Accepted, Refused };

// What a property check found: the input's fate and, when the property broke, what broke.
struct [[nodiscard]] Verdict {
  InputFate fate = InputFate::Refused;
  std::string broken;  // empty while the property holds

  bool Held() const { return broken.empty(); }
};

// A property check over one input, shared by a libFuzzer entry point and the replay tests.
using PropertyCheck = Verdict (*)(std::span<const std::uint8_t> input);

// The body of every libFuzzer entry point: a broken property aborts, so libFuzzer keeps the input
// as a crash.
inline int RunOneInput(PropertyCheck check, const std::uint8_t* data, std::size_t size) {
  const Verdict verdict = check(std::span<const std::uint8_t>(data, size));
  if (!verdict.Held()) {
    std::fprintf(stderr, "property broken: %s\n", verdict.broken.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace pgm::fuzz
