#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace pgm::form {

// The observers of one model. An observer may add or remove observers (itself included) while
// it is notified: one removed during a round is not called again in that round, one added is
// first called in the next round. Single-threaded: the user-interface thread only.
template <typename Observer>
class ObserverList {
 public:
  void Add(Observer& observer) { observers_.push_back(&observer); }

  void Remove(Observer& observer) {
    if (depth_ == 0) {
      std::erase(observers_, &observer);
      return;
    }
    // Mid-round: leave a hole so the indexes of the running rounds stay valid.
    std::replace(observers_.begin(), observers_.end(), &observer, static_cast<Observer*>(nullptr));
  }

  template <typename Call>
  void Notify(Call&& call) {
    ++depth_;
    const std::size_t count = observers_.size();
    for (std::size_t i = 0; i < count && i < observers_.size(); ++i) {
      if (Observer* observer = observers_[i]) {
        call(*observer);
      }
    }
    if (--depth_ == 0) {
      std::erase(observers_, nullptr);
    }
  }

  bool empty() const {
    return std::none_of(observers_.begin(), observers_.end(),
                        [](const Observer* o) { return o != nullptr; });
  }

 private:
  std::vector<Observer*> observers_;
  int depth_ = 0;
};

}  // namespace pgm::form
