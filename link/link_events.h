#pragma once

#include <chrono>
#include <cstdint>

namespace pgm {

// What a link meets on its way that a front end may want to show. The link only reports; the
// texts and where they go belong to the front ends.
enum class LinkEventKind {
  ReadHandleFailed,    // the console's discovery could not open a box's read handle
  WriteHandleFailed,   // ... nor its write handle: the box counts as found, every write fails
  UpdateDeviceOpened,  // the updater's discovery opened its box
  BoxGone,             // a wait ended because the box is gone (once per receive thread)
  NoReply,             // a wait ended because the reply limit passed
  EchoMismatch,        // a reply to SendRequest echoed another command word
  CodeEchoMismatch,    // ... to SendCodeRequest
  ShortRead,           // a read brought fewer bytes than a report
  ReadError,           // a read failed: nothing reads this box any more
};

struct LinkEvent {
  LinkEventKind kind = LinkEventKind::BoxGone;
  std::chrono::milliseconds replyLimit{};  // NoReply: the limit that passed
  std::uint32_t sent = 0;                  // the mismatches: the command word sent ...
  std::uint32_t echoed = 0;                // ... and the one the reply carried
};

// Where a link reports. ShortRead and ReadError come from the thread that read: the receive
// thread, when one runs, which must not be kept waiting and must touch no window; every other
// event comes on the requesting thread, in its place among the requester's own steps.
class LinkEvents {
 public:
  virtual ~LinkEvents() = default;
  virtual void Report(const LinkEvent& event) = 0;
};

}  // namespace pgm
