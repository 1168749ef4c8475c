#include "cli/box_session.h"

#include <iostream>
#include <type_traits>
#include <variant>

#include "link/discovery_result.h"

namespace pgm::cli {

BoxSession::BoxSession(const LinkContext& link, LinkMode variant)
    : link_(link),
      variant_(variant),
      programmer_({.variant = variant, .replyLimit = link.replyLimit}, link.devices, *this,
                  waiter_),
      context_(programmer_, events_, clock_, stop_.get_token()) {}

bool BoxSession::Connect() {
  connection_ = ops::Connect(context_, link_.keys, serials_);
  const DiscoveryResult& discovery = programmer_.lastDiscovery();
  if (discovery.found()) {
    link_.output.Found(discovery.path, discovery.slot, link_.slots.Label(discovery.slot));
  }
  if (connection_.result == ops::ConnectionResult::Connected) {
    std::optional<std::int64_t> id;
    if (connection_.programmerId) {
      id = *connection_.programmerId;
    }
    link_.output.Connected(discovery.path, id);
  }
  if (EveryBoxInUse(discovery)) {
    std::cerr << "pgm: " << PassedOverLines(discovery).front() << "\n";
  } else if (discovery.passedOver.empty() &&
             connection_.result == ops::ConnectionResult::NotFound) {
    // A box passed over has its own line already, naming it and why it could not be used.
    std::cerr << "pgm: no programmer box found (" << link_.boxPlace << ")\n";
  }
  return connection_.result == ops::ConnectionResult::Connected;
}

ops::UpdateConnection BoxSession::ConnectUpdateDevice() {
  ops::UpdateConnection connection =
      ops::ConnectUpdateDevice(context_, {.look = ops::UpdateConnect::Look::First});
  if (const DiscoveryResult& discovery = programmer_.lastDiscovery(); discovery.found()) {
    link_.output.Found(discovery.path, discovery.slot, link_.slots.Label(discovery.slot));
    if (connection.device) {
      link_.output.Connected(discovery.path, std::nullopt);
    }
  }
  // A box passed over has its line already; that no box was found at all is told after the
  // update's own failure line.
  if (const DiscoveryResult& discovery = programmer_.lastDiscovery(); EveryBoxInUse(discovery)) {
    link_.output.InterruptProgress();
    std::cerr << "pgm: " << PassedOverLines(discovery).front() << "\n";
  }
  return connection;
}

void BoxSession::Show(const ops::Event& event) {
  EventOutput& output = link_.output;
  std::visit(
      [this, &output](const auto& shown) {
        using Shown = std::decay_t<decltype(shown)>;
        if constexpr (std::is_same_v<Shown, ops::Line>) {
          output.Appended(shown.area, shown.text);
        } else if constexpr (std::is_same_v<Shown, ops::Progress>) {
          output.Progress(shown);
        } else if constexpr (std::is_same_v<Shown, ops::AttemptStarted>) {
          output.AttemptStarted(shown.attempt);
        } else if constexpr (std::is_same_v<Shown, ops::AttemptEnd>) {
          lastAttempt_ = AttemptSeen{std::string(shown.result), shown.serialNumber};
          output.AttemptEnded(shown);
        } else if constexpr (std::is_same_v<Shown, ops::Message>) {
          output.Message(shown.text);
        }
        // A cleared area and the box's byte count show nothing on a terminal.
      },
      event);
}

void BoxSession::Report(const LinkEvent& event) {
  // The requester reads its own replies, so a read gone wrong comes on this thread too.
  if (const std::optional<std::string_view> trouble = ops::ReadTroubleText(event.kind);
      trouble && variant_ == LinkMode::Update) {
    events_.ShowMessage(*trouble);
    return;
  }
  linkLines_.Report(event);
}

}  // namespace pgm::cli
