#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "cli/link_commands.h"
#include "cli/time_serials.h"
#include "common/clock.h"
#include "link/programmer_link.h"
#include "link/reply_waiter.h"
#include "ops/connect.h"
#include "ops/context.h"
#include "ops/events.h"
#include "ops/link_lines.h"
#include "ops/update_connect.h"

namespace pgm::cli {

// pgm's link to one box, and what its operations report passed to the command's event output.
// Handshake challenges come from the time-stamp generator. A stop
// (signal) ends the operation under way. `variant` is the program whose link the session plays: the
// console's for a box in normal mode, the updater's for one in update mode, which also tells of a
// read gone wrong, as the updater's window does.
class BoxSession final : private LinkEvents {
 public:
  explicit BoxSession(const LinkContext& link, LinkMode variant = LinkMode::Normal);
  BoxSession(const BoxSession&) = delete;
  BoxSession& operator=(const BoxSession&) = delete;

  // Finds the box and runs the three handshakes; true when connected. When no box was found, a
  // line on standard error names where it was looked for.
  bool Connect();
  // The last connection: its result and the programmer ID the box reported at its handshake.
  const ops::Connection& connection() const { return connection_; }
  // Finds the box in update mode and sends its connect request, as the updater's first tick
  // does. When every box was in use, a line on standard error says so.
  ops::UpdateConnection ConnectUpdateDevice();
  // Where what happens outside an operation is told as the operations' events are.
  ops::Events& events() { return events_; }
  // The context of an operation on this session's box.
  ops::Context& context() { return context_; }
  // The device path of the box the last discovery took.
  const std::string& boxPath() const { return programmer_.lastDiscovery().path; }
  // Its slot, and the label the slot map gives it (empty when none).
  const std::string& boxSlot() const { return programmer_.lastDiscovery().slot; }
  std::string boxLabel() const { return link_.slots.Label(boxSlot()); }
  // The time-stamp generator the handshake's challenges come from, for the numbers a run takes.
  ops::SerialSource& serials() { return serials_; }
  // The last attempt that ended on this session.
  struct AttemptSeen {
    std::string result;
    std::optional<std::uint32_t> serialNumber;
  };
  const std::optional<AttemptSeen>& lastAttempt() const { return lastAttempt_; }
  // Callable from any thread: the operation under way ends.
  void Stop() { stop_.request_stop(); }
  EventOutput& output() { return link_.output; }
  // After an operation: the progress bar's line is cleared.
  void EndProgress() { link_.output.InterruptProgress(); }

 private:
  void Show(const ops::Event& event);
  void Report(const LinkEvent& event) override;

  const LinkContext& link_;
  const LinkMode variant_;
  SystemClock clock_;
  TimeSerials serials_{clock_};
  RequesterReadWaiter waiter_;
  ops::Events events_{[this](const ops::Event& event) { Show(event); }};
  // The link's own lines (a box gone, no reply in time), printed as the operations' are.
  ops::LinkLines linkLines_{events_};
  ProgrammerLink programmer_;
  std::stop_source stop_;
  ops::Context context_;
  ops::Connection connection_;
  std::optional<AttemptSeen> lastAttempt_;
};

}  // namespace pgm::cli
