/*
 * Publish copies an event into one queue per subscriber, and whoever holds the Subscription drains
 * that queue with Next. The hub's mutex guards the list of queues and closed_, while each queue's
 * own mutex guards its events and its ended flag. Where both are held, the hub's is taken first. A
 * queue is shared with its Subscription, so one dropped from the list can still be read to its
 * end.
 */
#include "service/event_hub.h"

#include <algorithm>
#include <utility>

namespace pgm::service {

EventHub::EventHub(std::size_t capacity, std::string lastWord)
    : capacity_(capacity), lastWord_(std::move(lastWord)) {}

EventHub::Subscription::Subscription(EventHub& hub, std::shared_ptr<Queue> queue)
    : hub_(hub), queue_(std::move(queue)) {}

EventHub::Subscription::~Subscription() {
  hub_.Leave(queue_);
}

bool EventHub::Subscription::Next(std::vector<std::string>& events,
                                  std::chrono::milliseconds timeout) {
  std::unique_lock lock(queue_->mutex);
  queue_->ready.wait_for(lock, timeout,
                         [this] { return !queue_->events.empty() || queue_->ended; });
  // Decided before the queue is emptied: an ended queue that still holds events returns true now
  // and false on the next call.
  const bool more = !queue_->events.empty() || !queue_->ended;
  for (std::string& event : queue_->events) {
    events.push_back(std::move(event));
  }
  queue_->events.clear();
  return more;
}

std::unique_ptr<EventHub::Subscription> EventHub::Subscribe() {
  auto queue = std::make_shared<Queue>();
  {
    std::lock_guard lock(mutex_);
    // A queue made after Close is ended from the start and never listed, so its first Next returns
    // false without waiting.
    if (closed_) {
      queue->ended = true;
    } else {
      queues_.push_back(queue);
    }
  }
  return std::make_unique<Subscription>(*this, std::move(queue));
}

void EventHub::Publish(const std::string& event) {
  std::lock_guard lock(mutex_);
  std::erase_if(queues_, [&](const std::shared_ptr<Queue>& queue) {
    std::lock_guard queueLock(queue->mutex);
    // With a capacity of 2, a third unread event is replaced by lastWord_, and the queue is ended
    // and leaves the list.
    const bool behind = queue->events.size() >= capacity_;
    queue->events.push_back(behind ? lastWord_ : event);
    queue->ended = behind;
    queue->ready.notify_one();
    return behind;
  });
}

void EventHub::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const std::shared_ptr<Queue>& queue : queues_) {
    std::lock_guard queueLock(queue->mutex);
    queue->ended = true;
    queue->ready.notify_one();
  }
  queues_.clear();
}

std::size_t EventHub::subscribers() {
  std::lock_guard lock(mutex_);
  return queues_.size();
}

void EventHub::Leave(const std::shared_ptr<Queue>& queue) {
  std::lock_guard lock(mutex_);
  std::erase(queues_, queue);
}

}  // namespace pgm::service
