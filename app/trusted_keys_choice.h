#pragma once

#include <optional>
#include <string>

#include "station/signing_keys.h"

namespace pgm::app {

// The keys a signed job must be signed by: `trust` (a .pub file or a folder of them), else the
// station's folder (station::kTrustedKeysFolder) when it exists. With neither, `keys` stays empty
// and `whyNone` says why a job is then refused. False, with `error`, when the keys named cannot be
// read.
[[nodiscard]] bool ChooseTrustedKeys(const std::string& trust,
                                     std::optional<station::TrustedKeys>& keys,
                                     std::string& whyNone, std::string& error);

}  // namespace pgm::app
