#pragma once

#include <cstdint>
#include <optional>

#include "common/link_keys.h"
#include "ops/context.h"
#include "ops/results.h"
#include "ops/run_inputs.h"

namespace pgm::ops {

// The port a box programs through unless told otherwise, as its third handshake reports it.
enum class DefaultPort { MultiWire, Swd, Both };

// How a connection ended, and the box as its third handshake reported it.
struct Connection {
  ConnectionResult result = ConnectionResult::NotFound;
  std::optional<std::int32_t> programmerId;
  std::optional<std::uint32_t> firmwareVersion;
  std::optional<DefaultPort> defaultPort;
};

// Discovery and the three handshakes, each with a challenge drawn from `challenges`.
[[nodiscard]] Connection Connect(Context& context, const LinkKeys& keys, SerialSource& challenges);

// One handshake: `challenge` (1 to 3) picks the challenge offset; the third reports the box (its
// programmer ID and firmware version, into `connection`).
[[nodiscard]] HandshakeResult Handshake(Context& context, const LinkKeys& keys, int challenge,
                                        std::uint32_t drawn, Connection& connection);

// The set-up of a run: port, model and power.
[[nodiscard]] SetupResult SetUp(Context& context, const Target& target);

}  // namespace pgm::ops
