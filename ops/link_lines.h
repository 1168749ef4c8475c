#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "link/link_events.h"
#include "ops/events.h"

namespace pgm::ops {

// The line a wait adds to the information area when its box is gone.
inline constexpr std::string_view kBoxGoneLine = "The box is gone (unplugged or switched off).\r\n";

// The caption of the message boxes that tell of a read gone wrong.
inline constexpr std::string_view kReadTroubleCaption = "RecvThread";

// The lines a link's events show, in the area each belongs to, as they come. A short or failed
// read is no line: it may come from the receive thread, so it is passed over here, and a front
// end that tells of it shows ReadTroubleText on its own thread.
class LinkLines final : public LinkEvents {
 public:
  explicit LinkLines(Events& sink) : sink_(sink) {}

  void Report(const LinkEvent& event) override;

 private:
  Events& sink_;
};

// A reply limit as the lines say it: "10", "1.5" (seconds, to a tenth).
std::string SecondsText(std::chrono::milliseconds limit);

// The text of the message box for a short or failed read; nothing for the other events.
std::optional<std::string_view> ReadTroubleText(LinkEventKind kind);

}  // namespace pgm::ops
