/*
 * Builds a temporary link that sees only the device at the given path, connects through it and
 * returns the connection together with the discovery result. The link's events and the operation's
 * events both go to receivers that drop them, so the caller alone decides what to show.
 */
#include "ops/identify.h"

#include <random>

#include "common/clock.h"
#include "link/device_selection.h"
#include "link/programmer_link.h"
#include "link/reply_waiter.h"

namespace pgm::ops {
namespace {

// Identifying a box shows nothing: the caller tells what it found.
class QuietLink final : public LinkEvents {
 public:
  void Report(const LinkEvent& /*event*/) override {}
};

// Draws from the full 32-bit range and never runs out, unlike a source that may return nothing.
class RandomChallenges final : public SerialSource {
 public:
  std::optional<std::uint32_t> NextSerialNumber() override { return draw_(engine_); }

 private:
  std::mt19937 engine_{std::random_device{}()};
  std::uniform_int_distribution<std::uint32_t> draw_;
};

}  // namespace

Identity IdentifyBox(HidEnumerator& devices, const std::string& path, const LinkKeys& keys,
                     std::chrono::milliseconds replyLimit) {
  SelectingEnumerator one(devices, PathSelector(path));
  QuietLink quiet;
  RequesterReadWaiter waiter;
  // Declared after the objects it is given, so it is destroyed before them.
  ProgrammerLink link({.variant = LinkMode::Normal, .replyLimit = replyLimit}, one, quiet, waiter);
  const SystemClock clock;
  Events events([](const Event& /*event*/) {});
  Context context(link, events, clock);
  RandomChallenges challenges;
  Identity identity;
  identity.connection = Connect(context, keys, challenges);
  identity.discovery = link.lastDiscovery();
  link.Shutdown();
  return identity;
}

}  // namespace pgm::ops
