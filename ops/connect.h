#pragma once

#include <cstdint>
#include <optional>

#include "common/link_keys.h"
#include "ops/context.h"
#include "ops/results.h"
#include "ops/run_inputs.h"

namespace pgm::ops {

// How a connection ended, and the programmer ID the box reported in its third handshake.
struct Connection {
  ConnectionResult result = ConnectionResult::NotFound;
  std::optional<std::int32_t> programmerId;
};

// Discovery and the three handshakes, each with a challenge drawn from `challenges`.
[[nodiscard]] Connection Connect(Context& context, const LinkKeys& keys, SerialSource& challenges);

// One handshake: `challenge` (1 to 3) picks the challenge offset; the third reports the box.
[[nodiscard]] HandshakeResult Handshake(Context& context, const LinkKeys& keys, int challenge,
                                        std::uint32_t drawn,
                                        std::optional<std::int32_t>& programmerId);

// The set-up of a run: port, model and power.
[[nodiscard]] SetupResult SetUp(Context& context, const Target& target);

}  // namespace pgm::ops
