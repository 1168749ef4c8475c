#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "link/discovery_result.h"
#include "link/hid.h"
#include "link/link_events.h"
#include "link/link_state.h"
#include "link/programmer_report.h"
#include "link/receive_thread.h"

namespace pgm {

// Results of SendRequest and SendCodeRequest, with the system's numbers.
enum class RequestResult {
  NotWritten = -1,
  EchoMismatch = 0,  // the reply echoed another command word
  Passed = 1,        // echo matched, reply word 0 is 0
  Refused = 2,       // echo matched, reply word 0 is not 0
};

// One program's link to the box: the handles and receive thread that discovery opens, the link
// state, and the report exchange over them. Everything but the receive thread runs on the
// requesting thread. What the link meets on its way is reported to its LinkEvents.
class ProgrammerLink {
 public:
  struct Options {
    LinkMode variant = LinkMode::Normal;
    // The console pauses this long before it starts its second and later receive threads.
    std::chrono::milliseconds rediscoveryPause{600};
    std::chrono::milliseconds writeTimeout{5000};
    int updaterAttempts = 30;  // interface indexes the updater tries, each from a fresh list
    // How long a reply is awaited (the programs take it from --reply-timeout); kNoLimit waits
    // until it comes or the wait is aborted.
    std::chrono::milliseconds replyLimit = ReplyWaiter::kNoLimit;
  };

  ProgrammerLink(Options options, HidEnumerator& enumerator, LinkEvents& events,
                 ReplyWaiter& waiter);
  ~ProgrammerLink();
  ProgrammerLink(const ProgrammerLink&) = delete;
  ProgrammerLink& operator=(const ProgrammerLink&) = delete;

  LinkState& state() { return state_; }
  const LinkState& state() const { return state_; }

  // Discovery. The link to the box found before is released first, so this program can take
  // that box again. A box that another program holds, or that cannot be opened, is passed over
  // and named in the result.
  DiscoveryResult FindProgrammer();
  DiscoveryResult FindUpdateDevice();
  // What the last discovery found.
  const DiscoveryResult& lastDiscovery() const { return lastDiscovery_; }

  // Report exchange.
  WriteResult WriteReport(const std::uint8_t* buffer, std::size_t length);
  // Waits for the reply of the request just written. A wait that ends because the box is gone
  // or did not answer in time is reported (a lost box once per receive thread).
  WaitEnd AwaitReply();
  // How the last wait for a reply ended; Replied before the first.
  WaitEnd lastWaitEnd() const { return lastWaitEnd_; }
  // How long a reply is awaited.
  std::chrono::milliseconds replyLimit() const { return options_.replyLimit; }
  // Builds and writes the report and waits for its reply; returns WriteReport's result. The
  // caller judges replyCommand and replyWords.
  WriteResult RunRequestCycle(std::uint32_t commandWord, const ParamWords& params);
  [[nodiscard]] RequestResult SendRequest(std::uint32_t commandWord, const ParamWords& params);
  // As SendRequest, with the mismatch reported as the code request's; a passed first packet
  // stores reply word 1 in `fuseWriteLocked`.
  [[nodiscard]] RequestResult SendCodeRequest(std::uint32_t commandWord, const ParamWords& params,
                                              std::int32_t& fuseWriteLocked);

  // The exit button, or the window closing: every wait ends now and later.
  void AbortWaits() { state_.AbortWaits(); }
  // The window closes: the receive thread ends and the handles are released.
  void Shutdown();

  // The current receive thread (null before the first discovery), for diagnostics and tests.
  const ReceiveThread* recvThread() const { return recvThread_.get(); }
  std::uint8_t recvThreadStarted() const { return recvThreadStarted_; }

 private:
  DiscoveryResult SearchProgrammer();
  DiscoveryResult SearchUpdateDevice();
  bool ProbeInterface(const HidInterface& interface, DiscoveryResult& result);
  // Ends the receive thread and closes the handles, which gives the box free.
  void ReleaseLink();
  // Ends the previous receive thread and closes its handles, then starts one on `readHandle`.
  void StartReceiver(std::shared_ptr<HidDevice> readHandle, std::shared_ptr<HidDevice> writeHandle,
                     std::uint8_t runFlag);
  RequestResult ReportMismatch(LinkEventKind kind, std::uint32_t commandWord);

  Options options_;
  HidEnumerator& enumerator_;
  LinkEvents& events_;
  ReplyWaiter& waiter_;
  LinkState state_;

  // Normal mode: separate read and write handles; update mode: both name its one handle.
  std::shared_ptr<HidDevice> hidReadHandle_;
  std::shared_ptr<HidDevice> hidWriteHandle_;
  std::unique_ptr<ReceiveThread> recvThread_;
  std::uint8_t recvThreadStarted_ = 0;
  bool lossReported_ = false;
  WaitEnd lastWaitEnd_ = WaitEnd::Replied;
  DiscoveryResult lastDiscovery_;
};

}  // namespace pgm
