#include "form/worker.h"

#include <utility>

namespace pgm::form {

void InlineWorker::Start(std::function<void(std::stop_token)> work, std::function<void()> done) {
  // A stop asked for before belonged to the operation it stopped.
  if (stop_.stop_requested()) {
    stop_ = std::stop_source();
  }
  work(stop_.get_token());
  done();
}

void InlineWorker::Post(std::function<void()> task) {
  task();
}

bool InlineWorker::Call(std::function<void()> task) {
  task();
  return true;
}

}  // namespace pgm::form
