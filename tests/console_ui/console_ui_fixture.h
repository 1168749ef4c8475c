#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/device_source.h"
#include "console/ui/main_window.h"
#include "link/programmer_report.h"
#include "support/temp_folder.h"
#include "updater_ui/ui_doubles.h"

namespace pgm::console::ui::testing {

// Clicks as the operator does: a check box or radio button on its indicator, which lies in its
// click area however wide the widget is.
inline void Click(QAbstractButton& button) {
  const bool indicator = qobject_cast<QCheckBox*>(&button) != nullptr ||
                         qobject_cast<QRadioButton*>(&button) != nullptr;
  QTest::mouseClick(&button, Qt::LeftButton, {},
                    indicator ? QPoint(8, button.height() / 2) : QPoint());
}

// The little-endian words of an image file's bytes.
inline std::vector<std::uint32_t> Words(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint32_t> words(bytes.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = ReadLe32(bytes.data() + 4 * i);
  }
  return words;
}

// Whether `held` starts with `image`.
inline bool Holds(const std::vector<std::uint32_t>& held, const std::vector<std::uint32_t>& image) {
  return held.size() >= image.size() && std::equal(image.begin(), image.end(), held.begin());
}

// Records every outcome, when it came.
class OutcomeLog final : public form::OperationObserver {
 public:
  void OperationEnded(const form::OperationOutcome& outcome) override {
    outcomes.push_back({outcome, std::chrono::steady_clock::now()});
  }
  void ProgressMade(const form::ProgressEvent&) override {}

  int Count(form::Operation operation) const {
    int count = 0;
    for (const Entry& entry : outcomes) {
      count += entry.outcome.operation == operation ? 1 : 0;
    }
    return count;
  }
  std::optional<form::OperationOutcome> Last(form::Operation operation) const {
    for (auto it = outcomes.rbegin(); it != outcomes.rend(); ++it) {
      if (it->outcome.operation == operation) {
        return it->outcome;
      }
    }
    return std::nullopt;
  }

  struct Entry {
    form::OperationOutcome outcome;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Entry> outcomes;
};

// The window over the embedded box that --simulate starts, with scripted dialogs and message
// boxes, and its settings folder (user/, without a settings file) in a temporary folder.
class ConsoleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(std::filesystem::path(work_.path()) / "user");
    ASSERT_TRUE(OpenBox());
  }
  void TearDown() override {
    if (window_) {
      window_->model().RemoveOperationObserver(log_);
      window_.reset();
    }
  }

  bool OpenBox() {
    std::string error;
    source_ = app::DeviceSource::Embedded(sim::BoxMode::Normal, error);
    EXPECT_TRUE(source_) << error;
    return source_ != nullptr;
  }

  // `replyLimit` only bounds a test whose wait would otherwise never end.
  TForm1& MakeWindow(std::chrono::milliseconds replyLimit = ReplyWaiter::kNoLimit,
                     std::filesystem::path workFolder = {}) {
    if (window_) {
      window_->model().RemoveOperationObserver(log_);
      window_.reset();
    }
    log_.outcomes.clear();
    window_ = std::make_unique<TForm1>(
        source_->enumerator(),
        TForm1::Setup{
            .model = {.workFolder =
                          workFolder.empty() ? std::filesystem::path(work_.path()) : workFolder,
                      .replyLimit = replyLimit,
                      .records = records_},
            .messageBoxes = &boxes_,
            .files = &files_});
    window_->model().AddOperationObserver(log_);
    window_->show();
    return *window_;
  }

  // Presses a button that starts a box operation and lets the window run until that operation
  // has ended: false when it did not end within `limitMs`.
  bool ClickAndWait(QAbstractButton& button, form::Operation operation, int limitMs = 20000) {
    const int before = log_.Count(operation);
    Click(button);
    return QTest::qWaitFor([&] { return log_.Count(operation) > before; }, limitMs);
  }

  // The first tick: the settings applied and the box connected.
  bool Connected() {
    const bool ticked =
        QTest::qWaitFor([this] { return log_.Count(form::Operation::Connection) > 0; }, 5000);
    return ticked && log_.Last(form::Operation::Connection)->passed;
  }

  // A .bin of `words` words that all differ, written to the work folder.
  std::vector<std::uint8_t> WriteImage(const std::string& name, std::size_t words) {
    std::vector<std::uint8_t> bytes(words * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256 + 3);
    }
    files_.answer = File(name);
    std::ofstream(*files_.answer, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }

  std::string File(const std::string& name) const { return work_.path() + "/" + name; }
  sim::SimBox& box() { return *source_->embeddedBox(); }
  sim::BoxFirmware& firmware() { return *source_->embeddedFirmware(); }

  test::TempFolder work_;
  std::string records_ = "records/station.db";  // the store of the next window made
  std::unique_ptr<app::DeviceSource> source_;
  test::ScriptedFileChooser files_;
  test::RecordedMessageBoxes boxes_;
  OutcomeLog log_;
  std::unique_ptr<TForm1> window_;
};

}  // namespace pgm::console::ui::testing
