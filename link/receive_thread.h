#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "link/hid.h"
#include "link/link_events.h"
#include "link/link_state.h"

namespace pgm {

// The receive thread of a link: reads reports from its handle and hands the one that arrives
// while a request waits to the requester. Created idle; Attach, then Resume starts it. A
// requester that has nothing else to do while it waits may instead make the same reads itself
// through ReceiveFor and DropPending, without Resume: that saves the hand-over from one thread to
// the other on every reply.
class ReceiveThread {
 public:
  // A short read and a failed read are reported to `events` from the thread that read.
  ReceiveThread(LinkState& state, LinkMode variant, LinkEvents& events);
  ~ReceiveThread();
  ReceiveThread(const ReceiveThread&) = delete;
  ReceiveThread& operator=(const ReceiveThread&) = delete;

  void Attach(std::shared_ptr<HidDevice> readHandle, std::uint8_t runFlag);
  void Resume();
  // runFlag := 0, then waits until the thread has ended: at once on a device that can cancel its
  // reads, else within one 100 ms read slice. The read handle is used up: it reads no more.
  void Stop();

  bool Finished() const { return finished_.load(std::memory_order_acquire); }

  // The requester's reads, for a thread that is not resumed; only the requesting thread calls
  // them. ReceiveFor reads until one report (or a short read) came or `timeoutMs` passed.
  // DropPending reads, without waiting, every report already there: none is awaited, so each is
  // dropped, as the thread drops a report that comes while no request waits. Both mark a gone
  // device lost, and neither reads again after that or after a failed read, as the thread ends.
  void ReceiveFor(int timeoutMs);
  void DropPending();

  std::atomic<std::uint8_t> runFlag{0};

  // What the thread did with the reports it read.
  std::atomic<std::uint64_t> delivered{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> shortReads{0};

  static constexpr int kSliceMs = 100;

 private:
  // What one read of the handle brought, once handled.
  enum class ReceiveStep {
    Nothing,     // the time-out passed
    Report,      // a whole report, delivered to the waiting request or dropped
    ShortRead,   // fewer bytes than a report: counted and skipped
    DeviceGone,  // the device is not connected, or the read was cancelled by Stop
    ReadFailed,  // any other read error: the device was marked lost
  };

  ReceiveStep ReceiveOne(ReportBytes& buffer, int timeoutMs);
  // The requester's reads: ReceiveOne, with a gone device marked lost and the reads ended.
  ReceiveStep ReceiveOnRequester(int timeoutMs);
  void Execute();
  void ParkUntilStopped();

  LinkState& state_;
  const LinkMode variant_;
  const std::size_t wordsKept_;
  LinkEvents& events_;
  std::shared_ptr<HidDevice> readHandle_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  // Requester reads only: the device is gone or a read failed.
  bool requesterReadsEnded_ = false;
  ReportBytes requesterBuffer_{};
  std::mutex parkMutex_;
  std::condition_variable parkWake_;
};

}  // namespace pgm
