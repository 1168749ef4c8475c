#pragma once

#include <cstdint>
#include <span>

#include "ops/context.h"
#include "ops/results.h"

namespace pgm::ops {

// Sends one request of a box in update mode, its words first and the rest 0, and judges it by
// the status word the box answers with.
[[nodiscard]] StatusResult SendStatusRequest(Context& context, std::uint8_t opcode,
                                             std::uint32_t operand,
                                             std::span<const std::uint32_t> words);

}  // namespace pgm::ops
