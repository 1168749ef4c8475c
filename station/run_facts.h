#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/image_held.h"
#include "ops/event.h"
#include "station/attempt_recorder.h"

namespace pgm::station {

// What the records of a run say of it, from the image held and the run's choices: the operation
// and its port, the model (its table index), the file the image came from (made absolute), both
// checksums and, but for SWD, the configuration words built. The file's SHA-256 is FileSha256's.
RunFacts FactsOfRun(const ImageHeld& image, ops::Operation operation, int model,
                    const std::string& file, const std::string& boxPath,
                    std::optional<std::int64_t> programmerId,
                    std::optional<std::int64_t> firmwareVersion);

// The file's bytes as their SHA-256; empty when the file cannot be read again. It reads the file:
// a window calls it off its UI thread.
std::string FileSha256(const std::string& path);

}  // namespace pgm::station
