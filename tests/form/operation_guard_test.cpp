// What the operation guard holds back, when it takes it up, and what it drops at closing.
#include "form/operation_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pgm::form {
namespace {

// Both callbacks write to one log, so a test can check the order of busy and idle against the
// events that are released.
class GuardTest : public ::testing::Test {
 protected:
  // Declared before the guard, whose callbacks write to it, so it is destroyed after the guard.
  std::vector<std::string> log;
  std::optional<OperationGuard> guard;

  GuardTest() {
    guard.emplace(
        [this](bool running) { log.push_back(running ? "busy" : "idle"); },
        [this](HeldEvent event) { log.push_back(event == HeldEvent::Tick ? "tick" : "device"); });
  }
};

TEST_F(GuardTest, EventsInsideAnOperationRunOnceAfterTheOutermostEnds) {
  EXPECT_TRUE(guard->Admit(HeldEvent::Tick));
  {
    OperationGuard::Scope outer(*guard);
    {
      OperationGuard::Scope inner(*guard);
      // Two held ticks come out as one, and the device change runs before the tick although it was
      // held later: three refused events leave two log entries, both after idle.
      EXPECT_FALSE(guard->Admit(HeldEvent::Tick));
      EXPECT_FALSE(guard->Admit(HeldEvent::Tick));
      EXPECT_FALSE(guard->Admit(HeldEvent::DeviceChange));
    }
    EXPECT_TRUE(guard->running());
    EXPECT_EQ(log, (std::vector<std::string>{"busy"}));
  }
  EXPECT_FALSE(guard->running());
  EXPECT_EQ(log, (std::vector<std::string>{"busy", "idle", "device", "tick"}));
}

TEST_F(GuardTest, ClosingDropsWhatIsHeldAndAdmitsNothing) {
  {
    OperationGuard::Scope operation(*guard);
    EXPECT_FALSE(guard->Admit(HeldEvent::Tick));
    EXPECT_FALSE(guard->Admit(HeldEvent::DeviceChange));
    // The scope is still open here. Its end still reports idle, but the two held events are gone
    // by then.
    guard->Close();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"busy", "idle"}));
  EXPECT_FALSE(guard->Admit(HeldEvent::Tick));
  EXPECT_FALSE(guard->Admit(HeldEvent::DeviceChange));
  EXPECT_TRUE(guard->closing());
}

}  // namespace
}  // namespace pgm::form
