#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "common/message_boxes.h"
#include "link/hid.h"
#include "link/link_state.h"
#include "link/message_sink.h"

namespace pgm {

// The receive thread of a link: reads reports from its handle and hands the one that arrives
// while a request waits to the requester. Created idle; Attach, then Resume starts it.
class TRecvThread {
 public:
  // `messageBoxes` is used by the updater's thread only; it may be null for the console.
  TRecvThread(LinkState& state, LinkVariant variant, MessageBoxes* messageBoxes);
  ~TRecvThread();
  TRecvThread(const TRecvThread&) = delete;
  TRecvThread& operator=(const TRecvThread&) = delete;

  void Attach(std::shared_ptr<HidDevice> readHandle, std::uint8_t runFlag);
  void Resume();
  // runFlag := 0, then waits until the thread has ended: at once on a device that can cancel its
  // reads, else within one 100 ms read slice. The read handle is used up: it reads no more.
  void Stop();

  bool Finished() const { return finished_.load(std::memory_order_acquire); }

  std::atomic<std::uint8_t> runFlag{0};

  // What the thread did with the reports it read.
  std::atomic<std::uint64_t> delivered{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> shortReads{0};

  static constexpr int kSliceMs = 100;

 private:
  void Execute();
  void ParkUntilStopped();

  LinkState& state_;
  const LinkVariant variant_;
  MessageBoxes* const messageBoxes_;
  std::shared_ptr<HidDevice> readHandle_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::mutex parkMutex_;
  std::condition_variable parkWake_;
};

}  // namespace pgm
