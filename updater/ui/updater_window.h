#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "common/message_boxes.h"
#include "form/front_end.h"
#include "link/device_monitor.h"
#include "link/hid.h"
#include "link/reply_waiter.h"
#include "qtview/device_change_bridge.h"
#include "qtview/memo_view.h"
#include "qtview/qt_file_chooser.h"
#include "qtview/qt_message_boxes.h"
#include "qtview/qt_worker.h"
#include "qtview/timer_driver.h"
#include "updater/model/updater_model.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace pgm::updater::ui {

// The updater's window: draws the model's controls, hands clicks, Timer1 and device changes to
// its handlers, and supplies its services. Behaviour lives in the model alone.
class UpdaterWindow final : public QWidget, private ControlObserver, private form::WindowHost {
 public:
  struct Setup {
    UpdaterModel::Options model{};
    MessageBoxes* messageBoxes = nullptr;      // null: QMessageBox
    form::FileChooser* files = nullptr;        // null: QFileDialog
    std::unique_ptr<DeviceMonitor> monitor{};  // null: no device changes reach the model
  };

  static constexpr int kClientWidth = 716;
  static constexpr int kClientHeight = 544;

  UpdaterWindow(HidEnumerator& devices, Setup setup);
  ~UpdaterWindow() override;

  UpdaterModel& model() { return model_; }
  // False when a monitor was given but could not start.
  bool monitoring() const { return monitoring_; }

  // The controls, for tests and screenshots.
  QPushButton& button(ButtonId id) const { return *buttons_[static_cast<std::size_t>(id)]; }
  QLineEdit& edit(EditId id) const { return *edits_[static_cast<std::size_t>(id)]; }
  QLabel& label(EditId id) const { return *labels_[static_cast<std::size_t>(id)]; }
  QPlainTextEdit& memo2() const { return *memo2_; }
  QProgressBar& progressBar1() const { return *progressBar1_; }
  QGroupBox& groupBox1() const { return *groupBox1_; }
  QGroupBox& groupBox2() const { return *groupBox2_; }

 protected:
  // The frame's close and CloseMainWindow both come here: the model's close handler runs once,
  // which ends every wait and the operation under way.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void DrawAll();
  void ControlChanged(ControlId control) override;
  void Draw(ButtonId id);
  void Draw(EditId id);
  void Draw(WindowPart part);

  void CloseMainWindow() override;

  // Destroyed after the model: an operation may show a box or wait for a reply until the model's
  // link has stopped.
  qtview::QtMessageBoxes qtMessageBoxes_;
  qtview::QtFileChooser qtFileChooser_;
  // The operation reads its own replies on the worker's thread.
  RequesterReadWaiter waiter_;

  // Children of the window, which owns them.
  QGroupBox* groupBox1_ = nullptr;
  QGroupBox* groupBox2_ = nullptr;
  std::array<QLabel*, kEditCount> labels_{};
  std::array<QLineEdit*, kEditCount> edits_{};
  std::array<QPushButton*, kButtonCount> buttons_{};
  QPlainTextEdit* memo2_ = nullptr;
  QProgressBar* progressBar1_ = nullptr;
  std::unique_ptr<qtview::MemoView> memo2View_;

  qtview::TimerDriver timer1_;
  UpdaterModel model_;
  // Destroyed before the model, whose link its operation uses: it waits for that operation to end
  // (its wait under way ends at once) and shows how it ended.
  qtview::QtWorker worker_;
  // Destroyed first: no device change reaches the model once it goes.
  std::unique_ptr<qtview::DeviceChangeBridge> devicesBridge_;
  bool monitoring_ = false;
  bool closed_ = false;
};

}  // namespace pgm::updater::ui
