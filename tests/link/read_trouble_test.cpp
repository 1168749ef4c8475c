// A read that goes wrong: the link reports it as a typed event from the thread that read, ends
// the wait that can get no reply, and shows nothing itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "link/box_protocol.h"
#include "link/programmer_link.h"
#include "support/recording_sink.h"

namespace pgm {
namespace {

// A box in update mode whose reads fail once a request has been written to it.
class FailingDevice final : public HidDevice {
 public:
  WriteResult Write(std::span<const std::uint8_t>, int) override {
    written_.store(true);
    return {};
  }
  ReadResult Read(std::span<std::uint8_t>, int timeoutMs) override {
    if (written_.load()) {
      return {ReadStatus::Failed, 0, EIO};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 5)));
    return {ReadStatus::Timeout, 0, 0};
  }

 private:
  std::atomic<bool> written_{false};
};

class OneBox final : public HidEnumerator {
 public:
  bool Enumerate(std::vector<HidInterface>& out) override {
    out = {{"/dev/box", kInterfaceActive, ""}};
    return true;
  }
  bool ReadAttributes(const std::string&, HidAttributes& out) override {
    out = {protocol::kVendorId, protocol::kUpdateProductId};
    return true;
  }
  OpenResult Open(const std::string&, HidAccess) override {
    return {OpenStatus::Opened, std::make_shared<FailingDevice>()};
  }
};

TEST(ReadTrouble, IsReportedFromTheThreadThatReadAndTheWaitEndsWithTheBoxGone) {
  enum class Reader { ReceiveThread, Requester };
  for (const Reader reader : {Reader::ReceiveThread, Reader::Requester}) {
    SCOPED_TRACE(reader == Reader::Requester ? "Requester" : "ReceiveThread");
    OneBox enumerator;
    test::RecordingSink sink;
    std::unique_ptr<ReplyWaiter> waiter;
    if (reader == Reader::Requester) {
      waiter = std::make_unique<RequesterReadWaiter>();
    } else {
      waiter = std::make_unique<BlockingReplyWaiter>();
    }
    ProgrammerLink link({.variant = LinkMode::Update}, enumerator, sink, *waiter);
    ASSERT_TRUE(link.FindUpdateDevice().found());
    link.state().deviceOpen = 1;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        link.RunRequestCycle(protocol::CommandWord(protocol::op::kUpdateConnect), {}).written());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(link.state().replyCommand, 0U);

    const std::vector<test::ReportedEvent> reported = sink.reported();
    ASSERT_EQ(reported.size(), 3U);
    EXPECT_EQ(reported[0].event.kind, LinkEventKind::UpdateDeviceOpened);
    EXPECT_EQ(reported[1].event.kind, LinkEventKind::ReadError);
    EXPECT_EQ(reported[1].thread == std::this_thread::get_id(), reader == Reader::Requester);
    // The wait's end is told on the requesting thread, after the read error.
    EXPECT_EQ(reported[2].event.kind, LinkEventKind::BoxGone);
    EXPECT_EQ(reported[2].thread, std::this_thread::get_id());
    EXPECT_EQ(sink.memo2(), std::string("Opening  succeed.\r\n") + std::string(ops::kBoxGoneLine));
    EXPECT_TRUE(sink.boxes().empty());
  }
}

}  // namespace
}  // namespace pgm
