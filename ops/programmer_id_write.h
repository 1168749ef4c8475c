#pragma once

#include <cstdint>

#include "common/link_keys.h"
#include "ops/context.h"
#include "ops/results.h"

namespace pgm::ops {

// Writes the programmer ID into the box, behind the guard pattern that the box checks; the box
// answers with the ID it keeps. Each end but an unwritten report is told in a message.
struct ProgrammerIdWrite {
  std::int32_t id = 0;
};

[[nodiscard]] IdWriteResult WriteProgrammerId(Context& context, const LinkKeys& keys,
                                              const ProgrammerIdWrite& write);

}  // namespace pgm::ops
