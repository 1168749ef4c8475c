/*
 * Drives a console model without a window to time whole operations. A button press starts work on
 * the worker, RunUntilEnded spins a Qt event loop, and OperationEnded stores the outcome and quits
 * that loop. Prepare comes first, then Connect, then Run, as TimeWindowRun shows.
 */
#include "bench/bench_console.h"

#include <QTimer>
#include <cstdio>

#include "link/hid_sim.h"

namespace pgm::bench {
namespace {

constexpr int kModelWithRoom = 1;  // 0x4000 words of main flash: the 64 KB image fits
constexpr std::chrono::minutes kRunLimit{3};

}  // namespace

BenchConsole::BenchConsole(HidEnumerator& devices, ReplyWaiter& waiter)
    : model_({*this, *this, *this, clock_, devices, waiter, worker_}, {}) {
  model_.AddOperationObserver(*this);
  model_.ApplyDefaultSettings();
}

BenchConsole::~BenchConsole() {
  model_.RemoveOperationObserver(*this);
}

bool BenchConsole::Prepare(const std::string& image, form::Operation operation) {
  // Stored before the load button is pressed, because the model gets the file name back through
  // ChooseFile, which returns image_.
  image_ = image;
  (void)model_.SelectComboBoxItem(console::ComboBoxId::ComboBoxMCU, kModelWithRoom);
  model_.SetRadioGroup1Index(operation == form::Operation::SwdRun ? 1 : 0);
  return IsLoaded(model_.BtnINPUTClick());
}

bool BenchConsole::Connect() {
  // An outcome left from an earlier connection would otherwise end the wait at once.
  ended_.erase(form::Operation::Connection);
  model_.Timer1Timer();
  const std::optional<Ended> ended = RunUntilEnded(form::Operation::Connection);
  return ended && ended->passed;
}

// The time runs from just before the button press to the moment OperationEnded is called, so
// leaving the event loop is not counted. Replies are the difference of two readings of a running
// counter: 1200 before and 1500 after give 300. A run that does not end in time yields default
// figures.
RunFigures BenchConsole::Run(form::Operation operation) {
  ended_.erase(operation);
  const std::uint64_t before = Replies();
  const Clock::time_point start = Clock::now();
  switch (operation) {
    case form::Operation::MultiWireRun:
      (void)model_.BtnPRGClick();
      break;
    case form::Operation::SwdRun:
      (void)model_.BtnSWDClick();
      break;
    default:
      (void)model_.BtnDOWNClick();
      break;
  }
  const std::optional<Ended> ended = RunUntilEnded(operation);
  if (!ended) {
    return {};
  }
  return {ended->passed, Replies() - before,
          std::chrono::duration<double>(ended->at - start).count()};
}

std::optional<BenchConsole::Ended> BenchConsole::RunUntilEnded(form::Operation operation) {
  // An operation can end during the button press itself, before a loop exists to be quit; its
  // stored outcome then makes waiting needless.
  if (!ended_.contains(operation)) {
    QEventLoop loop;
    // With the loop as context object, the timer is dropped when the loop is destroyed and cannot
    // fire into a dead one.
    QTimer::singleShot(kRunLimit, &loop, &QEventLoop::quit);
    loop_ = &loop;
    awaited_ = operation;
    loop.exec();
    loop_ = nullptr;
  }
  const auto found = ended_.find(operation);
  if (found == ended_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::uint64_t BenchConsole::Replies() const {
  const ReceiveThread* receiver = model_.link().recvThread();
  return receiver != nullptr ? receiver->delivered.load() : 0;
}

void BenchConsole::ShowMessage(std::string_view text, std::string_view) {
  std::fprintf(stderr, "box message: %.*s\n", static_cast<int>(text.size()), text.data());
}

void BenchConsole::OperationEnded(const form::OperationOutcome& outcome) {
  ended_[outcome.operation] = {outcome.passed, Clock::now()};
  // Outcomes of other operations are stored but do not end the wait.
  if (loop_ != nullptr && outcome.operation == awaited_) {
    loop_->quit();
  }
}

RunFigures TimeWindowRun(const std::string& devices, const std::string& image,
                         form::Operation operation) {
  SimHidEnumerator enumerator(devices);
  RequesterReadWaiter waiter;
  BenchConsole console(enumerator, waiter);
  if (!console.Prepare(image, operation) || !console.Connect()) {
    return {};
  }
  return console.Run(operation);
}

}  // namespace pgm::bench
