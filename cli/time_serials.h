#pragma once

#include <cstdint>

#include "common/clock.h"
#include "ops/run_inputs.h"
#include "target/serial_number.h"

namespace pgm::cli {

// The time-stamp serial numbers of one pgm command: the handshake's challenges and the numbers a
// run or a project takes come from one generator, so no two draws of the command repeat.
class TimeSerials final : public ops::SerialSource {
 public:
  explicit TimeSerials(const Clock& clock) : clock_(clock) {}
  std::optional<std::uint32_t> NextSerialNumber() override {
    last_ = pgm::NextSerialNumber(clock_.Now(), last_);
    return last_;
  }

 private:
  const Clock& clock_;
  std::uint32_t last_ = 0;
};

}  // namespace pgm::cli
