#pragma once

#include <cstdint>
#include <optional>

#include "form/worker.h"
#include "ops/run_inputs.h"

namespace pgm::console {

class ConsoleModel;

// The serial numbers (and handshake challenges) an operation draws from the console's
// generator: each is drawn on the UI thread, through the worker, while the operation waits.
class GeneratorSerials final : public ops::SerialSource {
 public:
  GeneratorSerials(ConsoleModel& model, form::Worker& worker) : model_(model), worker_(worker) {}

  std::optional<std::uint32_t> NextSerialNumber() override;

 private:
  ConsoleModel& model_;
  form::Worker& worker_;
};

}  // namespace pgm::console
