#pragma once

#include <QEventLoop>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "bench/run_figures.h"
#include "common/clock.h"
#include "common/message_boxes.h"
#include "console/model/console_model.h"
#include "qtview/qt_worker.h"

namespace pgm::bench {

// A console without a window, as the benchmarks drive it: its services show nothing (the figures
// are the output; a message box goes to standard error), its box operations run on a QtWorker
// whose events come back through this thread's Qt event loop, and it notes when each ends.
class BenchConsole final : private MessageBoxes,
                           private console::FileChooser,
                           private console::WindowHost,
                           private form::OperationObserver {
 public:
  BenchConsole(HidEnumerator& devices, ReplyWaiter& waiter);
  ~BenchConsole() override;
  BenchConsole(const BenchConsole&) = delete;
  BenchConsole& operator=(const BenchConsole&) = delete;

  const console::ConsoleModel& model() const { return model_; }

  // As an operator prepares a run: the model that holds a 64 KB image, the port of `operation`,
  // and `image` loaded through the load button. False when the load failed.
  bool Prepare(const std::string& image, form::Operation operation);
  // The first tick's connection, run until it has ended; true when it passed.
  bool Connect();
  // Presses the button of `operation` and runs the event loop until its outcome is published.
  RunFigures Run(form::Operation operation);

 private:
  using Clock = std::chrono::steady_clock;
  struct Ended {
    bool passed = false;
    Clock::time_point at;
  };

  // Runs the event loop until `operation` has ended, at most a few minutes.
  std::optional<Ended> RunUntilEnded(form::Operation operation);
  std::uint64_t Replies() const;

  void ShowMessage(std::string_view text, std::string_view caption) override;
  std::optional<std::string> ChooseFile(console::FileDialogKind,
                                        const console::FileDialogState&) override {
    return image_;
  }
  void CloseMainWindow() override {}
  void FocusEdit(console::EditId) override {}
  void FocusButton(console::ButtonId) override {}
  void OperationEnded(const form::OperationOutcome& outcome) override;
  void ProgressMade(const form::ProgressEvent&) override {}

  SystemClock clock_;
  std::string image_;
  std::map<form::Operation, Ended> ended_;
  // The loop RunUntilEnded runs, while it runs.
  QEventLoop* loop_ = nullptr;
  form::Operation awaited_ = form::Operation::Connection;
  console::ConsoleModel model_;
  // Destroyed before the model, whose link its operation uses.
  qtview::QtWorker worker_;
};

}  // namespace pgm::bench
