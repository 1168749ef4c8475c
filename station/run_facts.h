#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/image/image_held.h"
#include "ops/event_sink.h"
#include "station/attempt_recorder.h"

namespace pgm::station {

// What the records of a run say of it, from the image held and the run's choices: the operation
// and its port, the model (its table index), the file the image came from (made absolute; its
// SHA-256 is read from it now), both checksums and, but for SWD, the configuration words built.
RunFacts FactsOfRun(const console::ImageHeld& image, ops::Operation operation, int model,
                    const std::string& file, const std::string& boxPath,
                    std::optional<std::int64_t> programmerId,
                    std::optional<std::int64_t> firmwareVersion);

}  // namespace pgm::station
