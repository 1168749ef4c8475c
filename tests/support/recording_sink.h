#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/message_boxes.h"
#include "link/message_sink.h"

namespace pgm::test {

// Keeps the two message areas as texts, and the message boxes shown, for tests to read.
class RecordingSink final : public MessageSink, public MessageBoxes {
 public:
  void Append(MemoArea area, std::string_view text) override {
    std::lock_guard lock(mutex_);
    Area(area).append(text);
  }
  void Clear(MemoArea area) override {
    std::lock_guard lock(mutex_);
    Area(area).clear();
    ++clears_;
  }
  void ShowMessage(std::string_view text, std::string_view caption) override {
    std::lock_guard lock(mutex_);
    boxes_.push_back(std::string(caption) + ": " + std::string(text));
  }

  std::string memo1() const {
    std::lock_guard lock(mutex_);
    return memo1_;
  }
  std::string memo2() const {
    std::lock_guard lock(mutex_);
    return memo2_;
  }
  std::vector<std::string> boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }
  int clears() const {
    std::lock_guard lock(mutex_);
    return clears_;
  }

 private:
  std::string& Area(MemoArea area) { return area == MemoArea::Memo1 ? memo1_ : memo2_; }

  mutable std::mutex mutex_;
  std::string memo1_;
  std::string memo2_;
  std::vector<std::string> boxes_;
  int clears_ = 0;
};

}  // namespace pgm::test
