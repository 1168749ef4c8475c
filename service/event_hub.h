#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pgm::service {

// Hands each event to every subscriber without ever waiting for one: a subscriber has a queue of
// at most `capacity` events, and one that falls that far behind is dropped, its queue ending
// with `lastWord` (an event that tells it to reload). A run that publishes is never slowed by a
// client that reads slowly or not at all.
class EventHub {
  struct Queue;

 public:
  EventHub(std::size_t capacity, std::string lastWord);
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // A client's place in the hub, held by the thread that serves it; it leaves as it goes.
  class Subscription {
   public:
    Subscription(EventHub& hub, std::shared_ptr<Queue> queue);
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    // Waits up to `timeout` for events and appends every one waiting to `events`. False, with
    // nothing taken, once the subscription has ended (dropped, or the hub closed) and its last
    // events were taken by an earlier call.
    [[nodiscard]] bool Next(std::vector<std::string>& events, std::chrono::milliseconds timeout);

   private:
    EventHub& hub_;
    std::shared_ptr<Queue> queue_;
  };

  [[nodiscard]] std::unique_ptr<Subscription> Subscribe();
  void Publish(const std::string& event);
  // Every subscription ends once its events are taken; no more are taken.
  void Close();
  std::size_t subscribers();

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> events;
    bool ended = false;
  };
  void Leave(const std::shared_ptr<Queue>& queue);

  const std::size_t capacity_;
  const std::string lastWord_;
  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::shared_ptr<Queue>> queues_;
};

}  // namespace pgm::service
