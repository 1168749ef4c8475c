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

// Whether a connection says, once it has found a box, that it now waits for the box's answer to
// the handshake: a window does, where nothing else would show for as long as a silent box is
// waited for.
enum class WaitNotice { Silent, Tell };

// Discovery and the three handshakes, each with a challenge drawn from `challenges`. A box that
// does not answer the first is not asked the other two: it ends as HandshakeFailed at once.
[[nodiscard]] Connection Connect(Context& context, const LinkKeys& keys, SerialSource& challenges,
                                 WaitNotice notice = WaitNotice::Silent);

// One handshake: `challenge` (1 to 3) picks the challenge offset; the third reports the box (its
// programmer ID and firmware version, into `connection`).
[[nodiscard]] HandshakeResult Handshake(Context& context, const LinkKeys& keys, int challenge,
                                        std::uint32_t drawn, Connection& connection);

// The set-up of a run: port, model and power.
[[nodiscard]] SetupResult SetUp(Context& context, const Target& target);

}  // namespace pgm::ops
