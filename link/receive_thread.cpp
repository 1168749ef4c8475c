#include "link/receive_thread.h"

#include <chrono>

#include "link/box_protocol.h"

namespace pgm {
namespace {

constexpr auto kIdlePause = std::chrono::milliseconds(10);

}  // namespace

ReceiveThread::ReceiveThread(LinkState& state, LinkMode variant, LinkEvents& events)
    : state_(state),
      variant_(variant),
      wordsKept_(variant == LinkMode::Normal ? kParamWordCount : protocol::kUpdaterReplyWords),
      events_(events) {}

ReceiveThread::~ReceiveThread() {
  Stop();
}

void ReceiveThread::Attach(std::shared_ptr<HidDevice> readHandle, std::uint8_t flag) {
  readHandle_ = std::move(readHandle);
  runFlag.store(flag, std::memory_order_release);
}

void ReceiveThread::Resume() {
  if (thread_.joinable() || !readHandle_) {
    return;
  }
  state_.activeReceivers.fetch_add(1, std::memory_order_acq_rel);
  thread_ = std::thread([this] {
    Execute();
    state_.activeReceivers.fetch_sub(1, std::memory_order_acq_rel);
    finished_.store(true, std::memory_order_release);
  });
}

void ReceiveThread::Stop() {
  {
    std::lock_guard lock(parkMutex_);
    runFlag.store(0, std::memory_order_release);
  }
  parkWake_.notify_all();
  if (thread_.joinable() && readHandle_) {
    readHandle_->CancelReads();
  }
  if (thread_.joinable()) {
    thread_.join();
  }
}

void ReceiveThread::ParkUntilStopped() {
  // No read can be pending on a device that is gone: wait for the flag alone.
  std::unique_lock lock(parkMutex_);
  parkWake_.wait(lock, [this] { return runFlag.load(std::memory_order_acquire) == 0; });
}

ReceiveThread::ReceiveStep ReceiveThread::ReceiveOne(ReportBytes& buffer, int timeoutMs) {
  const ReadResult result = readHandle_->Read(buffer, timeoutMs);
  switch (result.status) {
    case ReadStatus::Timeout:
      return ReceiveStep::Nothing;
    case ReadStatus::NotConnected:
      return ReceiveStep::DeviceGone;
    case ReadStatus::Failed:
      // A read cancelled by Stop is no error.
      if (runFlag.load(std::memory_order_acquire) != 0) {
        events_.Report({.kind = LinkEventKind::ReadError});
      }
      // Nothing reads this device any more: a reply awaited on it would never come.
      state_.MarkDeviceLost();
      return ReceiveStep::ReadFailed;
    case ReadStatus::Data:
      break;
  }
  if (result.bytes < kReportSize) {
    shortReads.fetch_add(1, std::memory_order_relaxed);
    if (runFlag.load(std::memory_order_acquire) != 0) {
      events_.Report({.kind = LinkEventKind::ShortRead});
    }
    return ReceiveStep::ShortRead;
  }
  if (!state_.Deliver(ProgrammerReport::Unpack(buffer.data()), wordsKept_, delivered)) {
    dropped.fetch_add(1, std::memory_order_relaxed);
  }
  return ReceiveStep::Report;
}

ReceiveThread::ReceiveStep ReceiveThread::ReceiveOnRequester(int timeoutMs) {
  if (requesterReadsEnded_) {
    return ReceiveStep::ReadFailed;
  }
  const ReceiveStep step = ReceiveOne(requesterBuffer_, timeoutMs);
  if (step == ReceiveStep::DeviceGone) {
    state_.MarkDeviceLost();  // Stop does not run while the requester reads
  }
  requesterReadsEnded_ = step == ReceiveStep::DeviceGone || step == ReceiveStep::ReadFailed;
  return step;
}

void ReceiveThread::ReceiveFor(int timeoutMs) {
  if (ReceiveOnRequester(timeoutMs) == ReceiveStep::ReadFailed) {
    // The device was marked lost, so a waiter is done; anyone else must not spin here.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
  }
}

void ReceiveThread::DropPending() {
  for (;;) {
    switch (ReceiveOnRequester(0)) {
      case ReceiveStep::Report:
      case ReceiveStep::ShortRead:
        break;
      case ReceiveStep::Nothing:
      case ReceiveStep::DeviceGone:
      case ReceiveStep::ReadFailed:
        return;
    }
  }
}

void ReceiveThread::Execute() {
  ReportBytes buffer{};
  for (;;) {
    if (state_.deviceOpen.load(std::memory_order_acquire) == 0) {
      // Idle: the link is closed logically. The flag is tested here too, so an idle thread
      // can still be ended.
      if (runFlag.load(std::memory_order_acquire) == 0) {
        return;
      }
      std::this_thread::sleep_for(kIdlePause);
      continue;
    }

    ReceiveStep step;
    for (;;) {
      step = ReceiveOne(buffer, kSliceMs);
      if (step != ReceiveStep::Nothing) {
        break;
      }
      if (runFlag.load(std::memory_order_acquire) == 0) {
        return;
      }
    }

    switch (step) {
      case ReceiveStep::DeviceGone:
        // A read cancelled by Stop is no lost device.
        if (runFlag.load(std::memory_order_acquire) == 0) {
          return;
        }
        state_.MarkDeviceLost();
        ParkUntilStopped();
        return;
      case ReceiveStep::ReadFailed:
        return;
      case ReceiveStep::ShortRead:
        if (variant_ == LinkMode::Normal && runFlag.load(std::memory_order_acquire) == 0) {
          return;
        }
        break;
      case ReceiveStep::Nothing:
      case ReceiveStep::Report:
        break;
    }
  }
}

}  // namespace pgm
