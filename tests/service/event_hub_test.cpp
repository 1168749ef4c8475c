/*
 * Checks how a hub feeds several readers at once: one that keeps up, one that falls behind the
 * limit, and one still waiting when the hub closes.
 */
#include "service/event_hub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace pgm::service {
namespace {

using std::chrono::milliseconds;

std::vector<std::string> Numbers(int from, int to) {
  std::vector<std::string> numbers;
  for (int k = from; k <= to; ++k) {
    numbers.push_back(std::to_string(k));
  }
  return numbers;
}

TEST(EventHub, EveryReaderGetsEveryEventInOrderAndOneFarBehindIsDroppedWithTheLastWord) {
  EventHub hub(4, "reload");
  const auto reader = hub.Subscribe();
  const auto stuck = hub.Subscribe();
  std::vector<std::string> read;
  for (int k = 1; k <= 10; ++k) {
    hub.Publish(std::to_string(k));
    // Reading after each event leaves one waiting at most, under the limit of four. Next adds to
    // the vector, so ten calls build up 1 to 10.
    ASSERT_TRUE(reader->Next(read, milliseconds(0)));
  }
  EXPECT_EQ(read, Numbers(1, 10));
  // The reader that never read holds its first four and the word to reload, and nothing after.
  EXPECT_EQ(hub.subscribers(), 1U);
  std::vector<std::string> late;
  EXPECT_TRUE(stuck->Next(late, milliseconds(0)));
  std::vector<std::string> expected = Numbers(1, 4);
  expected.emplace_back("reload");
  EXPECT_EQ(late, expected);
  // The first call took the four events and the last word together, so a dropped reader has
  // nothing left to give.
  EXPECT_FALSE(stuck->Next(late, milliseconds(0)));
  EXPECT_EQ(late, expected);
}

TEST(EventHub, AClosedHubEndsAWaitingReaderAtOnceAndAReaderThatGoesLeaves) {
  EventHub hub(8, "reload");
  auto waiting = hub.Subscribe();
  {
    const auto passing = hub.Subscribe();
    EXPECT_EQ(hub.subscribers(), 2U);
  }
  // Leaving the block destroyed the second reader, and that alone took it off the count.
  EXPECT_EQ(hub.subscribers(), 1U);
  auto ended = std::async(std::launch::async, [&waiting] {
    std::vector<std::string> events;
    const auto start = std::chrono::steady_clock::now();
    const bool more = waiting->Next(events, milliseconds(10000));
    return std::make_pair(more, std::chrono::steady_clock::now() - start);
  });
  hub.Close();
  const auto [more, took] = ended.get();
  EXPECT_FALSE(more);
  // Five seconds is half of what Next was allowed, so a wait that ran its full time would fail
  // here.
  EXPECT_LT(took, std::chrono::seconds(5));
  // Nothing reaches a hub that closed, nor a reader that comes after.
  hub.Publish("late");
  std::vector<std::string> events;
  EXPECT_FALSE(hub.Subscribe()->Next(events, milliseconds(0)));
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace pgm::service
