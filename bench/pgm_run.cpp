// The run as pgm makes it: ops/ on this thread, inputs gathered as the console gathers them.
#include <chrono>
#include <cstdio>
#include <stop_token>
#include <variant>

#include "bench/bench_console.h"
#include "bench/run_figures.h"
#include "common/link_keys.h"
#include "link/hid_sim.h"
#include "ops/connect.h"
#include "ops/download.h"
#include "ops/events.h"
#include "ops/link_lines.h"
#include "ops/multi_wire_run.h"
#include "ops/swd_run.h"
#include "target/serial_number.h"

namespace pgm::bench {
namespace {

using console::CheckBoxId;

// One box link and a sink that keeps nothing but messages (to standard error), serial numbers and
// challenges from the time-stamp generator, as pgm's session has them.
class PgmSession final : private ops::SerialSource {
 public:
  // Members are built in the order they are declared, not in the order written here: linkLines_
  // needs events_, link_ needs linkLines_, and context_ needs link_, events_, clock_ and stop_.
  // Keep each declared after what it takes.
  PgmSession(HidEnumerator& devices, ReplyWaiter& waiter)
      : link_({}, devices, linkLines_, waiter),
        context_(link_, events_, clock_, stop_.get_token()) {}
  PgmSession(const PgmSession&) = delete;
  PgmSession& operator=(const PgmSession&) = delete;

  // Passes the session itself as the source of challenges, so the handshake and a later run step
  // the same lastSerial_. The result stays in connection_, where programmerId() finds it; before a
  // connection, or when the box reported no ID, that gives 0.
  bool Connect() {
    connection_ = ops::Connect(context_, DefaultLinkKeys(), *this);
    return connection_.result == ops::ConnectionResult::Connected;
  }
  std::int32_t programmerId() const { return connection_.programmerId.value_or(0); }
  ops::Context& context() { return context_; }
  ops::SerialSource& serials() { return *this; }
  // A running total over the life of the link, 0 while it has no receive thread, so a caller takes
  // the difference of two readings.
  std::uint64_t Replies() const {
    const ReceiveThread* receiver = link_.recvThread();
    return receiver != nullptr ? receiver->delivered.load() : 0;
  }

 private:
  static void Show(const ops::Event& event) {
    if (const auto* message = std::get_if<ops::Message>(&event)) {
      std::fprintf(stderr, "box message: %s\n", message->text.c_str());
    }
  }
  std::optional<std::uint32_t> NextSerialNumber() override {
    // Each number is worked out from the clock and the number before it, so lastSerial_ must be
    // stored before the next call.
    lastSerial_ = pgm::NextSerialNumber(clock_.Now(), lastSerial_);
    return lastSerial_;
  }

  SystemClock clock_;
  ops::Events events_{&PgmSession::Show};
  ops::LinkLines linkLines_{events_};
  ProgrammerLink link_;
  std::stop_source stop_;
  ops::Context context_;
  ops::Connection connection_;
  std::uint32_t lastSerial_ = 0;
};

// The image a console holds once it has loaded a file, as its runs take it.
ops::ImageRecord ImageHeld(const console::ConsoleModel& model) {
  const console::StateRecord& state = model.state();
  return {state.imageWords, state.imageLengthWords,   state.fileChecksum,
          state.configBase, state.projectLengthWords, state.projectChecksum};
}

ops::Target TargetSelected(const console::ConsoleModel& model) {
  const console::ConsoleControls& controls = model.controls();
  return {controls.radioGroup1.itemIndex, controls[console::ComboBoxId::ComboBoxMCU].itemIndex,
          controls[CheckBoxId::ChkBoxPower].checked};
}

bool Checked(const console::ConsoleModel& model, CheckBoxId box) {
  return model.controls()[box].checked;
}

// Runs `operation` with the inputs `model` gathers; true when it reached its successful end.
bool RunOperation(PgmSession& session, const console::ConsoleModel& model,
                  form::Operation operation) {
  switch (operation) {
    case form::Operation::MultiWireRun: {
      ops::MultiWireRun run;
      run.image = ImageHeld(model);
      run.target = TargetSelected(model);
      run.writeFuse = Checked(model, CheckBoxId::ChkBoxPPara);
      // A new number is drawn only with both boxes checked. With ChkBoxVadSeries checked and
      // ChkBoxAutoMakeID clear, the kind is Fixed and the number is the one in the console's
      // state.
      const bool drawn = Checked(model, CheckBoxId::ChkBoxVadSeries) &&
                         Checked(model, CheckBoxId::ChkBoxAutoMakeID);
      run.serial.kind = drawn ? ops::SerialPolicy::Kind::Next : ops::SerialPolicy::Kind::Fixed;
      run.serial.fixed = model.state().serialNumber;
      run.serial.source = &session.serials();
      // Comes from the handshake, so the session must be connected before this run is put
      // together.
      run.programmerId = session.programmerId();
      return ops::RunMultiWire(session.context(), run).result == ops::MultiWireResult::Programmed;
    }
    case form::Operation::SwdRun: {
      ops::SwdRun run;
      run.image = ImageHeld(model);
      run.target = TargetSelected(model);
      return ops::RunSwd(session.context(), run).passed;
    }
    // Takes Download and any operation not named above. Here the two serial boxes are passed on
    // separately, not joined into one choice as for the multi-wire run.
    default: {
      ops::Download download;
      download.image = ImageHeld(model);
      download.model = model.controls()[console::ComboBoxId::ComboBoxMCU].itemIndex;
      download.power = Checked(model, CheckBoxId::ChkBoxPower);
      download.boxSerials = Checked(model, CheckBoxId::ChkBoxVadSeries);
      download.boxGeneratesSerials = Checked(model, CheckBoxId::ChkBoxAutoMakeID);
      download.serials = &session.serials();
      return ops::RunDownload(session.context(), download).passed;
    }
  }
}

}  // namespace

// A failed Prepare or Connect returns default figures: not passed, 0 requests, 0 seconds. The
// caller's ratio is then 0 instead of a division by zero.
RunFigures TimePgmRun(const std::string& devices, const std::string& image,
                      form::Operation operation, ReplyWaiter& waiter) {
  // Shared by the console and the session, and declared before both so that it outlives them.
  SimHidEnumerator enumerator(devices);
  // Only gathers the inputs: it never connects.
  RequesterReadWaiter unused;
  BenchConsole console(enumerator, unused);
  if (!console.Prepare(image, operation)) {
    return {};
  }
  PgmSession session(enumerator, waiter);
  if (!session.Connect()) {
    return {};
  }
  // Read after Connect, so the replies to the handshakes are left out: 12 replies before the run
  // and 512 after it count as 500 requests.
  const std::uint64_t before = session.Replies();
  const auto start = std::chrono::steady_clock::now();
  const bool passed = RunOperation(session, console.model(), operation);
  // The clock is read as soon as the operation returns, before the replies are counted, so only
  // the operation is timed.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Requests are counted by the replies delivered; one that got no reply does not show in the
  // figure.
  return {passed, session.Replies() - before, seconds};
}

}  // namespace pgm::bench
