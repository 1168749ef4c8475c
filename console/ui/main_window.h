#pragma once

#include <QMargins>
#include <QWidget>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/message_boxes.h"
#include "console/model/console_model.h"
#include "console/ui/config_dialog.h"
#include "console/ui/engineer_dialog.h"
#include "form/front_end.h"
#include "link/device_monitor.h"
#include "link/hid.h"
#include "qtview/device_change_bridge.h"
#include "qtview/memo_view.h"
#include "qtview/qt_file_chooser.h"
#include "qtview/qt_message_boxes.h"
#include "qtview/qt_worker.h"
#include "qtview/timer_driver.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QKeyEvent;
class QScrollArea;
class QStatusBar;

namespace pgm::console::ui {

// The console's main window "QX32xx_VEZAD_ V3.22": draws the model's controls, hands clicks,
// typed text, Timer1, Timer2 and device changes to its handlers, and supplies its services.
// Behaviour lives in the model alone. It owns the configuration dialog.
class TForm1 final : public QWidget, private ControlObserver, private WindowHost {
 public:
  struct Setup {
    ConsoleModel::Options model{};
    MessageBoxes* messageBoxes = nullptr;      // null: QMessageBox
    form::FileChooser* files = nullptr;        // null: QFileDialog
    const Clock* clock = nullptr;              // null: the system's local time
    std::unique_ptr<DeviceMonitor> monitor{};  // null: no device changes reach the model
  };

  static constexpr int kClientWidth = 788;
  static constexpr int kClientHeight = 647;
  static constexpr int kColumnWidth = 208;
  static constexpr int kCodeAreaHeight = 248;

  TForm1(HidEnumerator& devices, Setup setup);
  ~TForm1() override;

  ConsoleModel& model() { return model_; }
  // False when a monitor was given but could not start.
  bool monitoring() const { return monitoring_; }
  TForm2& form2() const { return *form2_; }
  EngineerDialog& engineerDialog() const { return *engineerDialog_; }

  // The controls, for tests and screenshots; those of the dialog come from it.
  QPushButton& button(ButtonId id) const;
  QCheckBox& checkBox(CheckBoxId id) const;
  QComboBox& comboBox(ComboBoxId id) const;
  QLineEdit& edit(EditId id) const { return *edits_[static_cast<std::size_t>(id)]; }
  QLabel& label(EditId id) const { return *labels_[static_cast<std::size_t>(id)]; }
  QLabel& comboBoxMCULabel() const { return *comboBoxMCULabel_; }
  QGroupBox& radioGroup1() const { return *radioGroup1_; }
  QRadioButton& radioItem(int index) const;
  QPlainTextEdit& memo1() const { return *memo1_; }
  QPlainTextEdit& memo2() const { return *memo2_; }
  QListWidget& listBox2() const { return *listBox2_; }
  QStatusBar& statusBar1() const { return *statusBar1_; }
  QLabel& statusPanel() const { return *statusPanel_; }
  QLabel& statusNote() const { return *statusNote_; }
  QLabel& statusCounts() const { return *statusCounts_; }
  QLabel& statusJob() const { return *statusJob_; }
  QLabel& statusEngineer() const { return *statusEngineer_; }
  QGroupBox& groupBox1() const { return *groupBox1_; }
  QGroupBox& groupBox2() const { return *groupBox2_; }
  QGroupBox& groupBox3() const { return *groupBox3_; }
  QWidget& panel1() const { return *panel1_; }
  // The designed layout at its designed size (all but the status bar), and what scrolls it.
  QWidget& body() const { return *body_; }
  QScrollArea& scrollArea() const { return *scrollArea_; }
  bool timerRunning(WindowPart timer) const {
    return (timer == WindowPart::Timer1 ? timer1_ : timer2_).running();
  }

 protected:
  // The frame's close and CloseMainWindow both come here: the model's close handler runs once,
  // which ends every wait and writes the settings.
  void closeEvent(QCloseEvent* event) override;
  // Key-up in EditRFID: the scan countdown. In scan mode, keys typed where no control of the
  // window takes text go to the scan box.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A key press in scan mode that goes to the scan box instead of where it was sent.
  bool ScanKeyTaken(QObject* watched, const QKeyEvent& key);
  void BuildControls();
  // The designed size, or what the screen has room for, placed inside the screen.
  void FitToScreen();
  // The frame that the placing allows for around the client area.
  QMargins ExpectedFrame() const;
  QLayout* BuildColumn();
  void ConnectInput();
  void DrawAll();
  void ControlChanged(ControlId control) override;
  void Draw(CheckBoxId id);
  // Every control of the window that takes the focus, but the scan box, with the focus Qt gives
  // it: what scan mode takes and leaving it gives back.
  void KeepFocusPolicies();
  // Scan mode takes the keyboard focus from every control but the scan box; leaving it gives it
  // back.
  void KeepScanFocus();
  void Draw(ButtonId id);
  void Draw(EditId id);
  void Draw(ComboBoxId id);
  void Draw(WindowPart part);
  bool Running() const { return model_.controls().operationRunning; }
  // Under a signed job no engineer has unlocked, and `control` would change it.
  bool JobLocked(ControlId control) const;

  // WindowHost
  void CloseMainWindow() override;
  void FocusEdit(EditId edit) override;
  void FocusButton(ButtonId button) override;

  // Destroyed after the model: an operation may show a box or wait for a reply until the model's
  // link has stopped.
  SystemClock systemClock_;
  qtview::QtMessageBoxes qtMessageBoxes_;
  qtview::QtFileChooser qtFileChooser_;
  // The operation reads its own replies on the worker's thread.
  RequesterReadWaiter waiter_;

  // Children of the window, which owns them. The dialog's controls are the dialog's.
  QScrollArea* scrollArea_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* panel1_ = nullptr;
  QGroupBox* groupBox1_ = nullptr;
  QGroupBox* groupBox2_ = nullptr;
  QGroupBox* groupBox3_ = nullptr;
  std::array<QLabel*, kEditCount> labels_{};
  std::array<QLineEdit*, kEditCount> edits_{};
  std::array<QPushButton*, kButtonCount> buttons_{};     // BtnOK's slot stays empty
  std::array<QCheckBox*, kCheckBoxCount> checkBoxes_{};  // the dialog's slots stay empty
  QLabel* comboBoxMCULabel_ = nullptr;
  QComboBox* comboBoxMCU_ = nullptr;
  QGroupBox* radioGroup1_ = nullptr;
  QButtonGroup* radioButtons_ = nullptr;
  QPlainTextEdit* memo1_ = nullptr;
  QPlainTextEdit* memo2_ = nullptr;
  QListWidget* listBox2_ = nullptr;
  QStatusBar* statusBar1_ = nullptr;
  QLabel* statusPanel_ = nullptr;
  QLabel* statusNote_ = nullptr;      // a warning about the file loaded (a damaged project)
  QLabel* statusCounts_ = nullptr;    // the station's passed and failed attempts, from its records
  QLabel* statusJob_ = nullptr;       // the signed job held
  QLabel* statusEngineer_ = nullptr;  // the engineer's unlocking
  std::vector<std::pair<QWidget*, Qt::FocusPolicy>> focusPolicies_;
  std::unique_ptr<qtview::MemoView> memo1View_;
  std::unique_ptr<qtview::MemoView> memo2View_;

  qtview::TimerDriver timer1_;
  qtview::TimerDriver timer2_;
  ConsoleModel model_;
  // Destroyed before the model, whose link its operation uses: it waits for that operation to end
  // (its wait under way ends at once) and drops what it would still post.
  qtview::QtWorker worker_;
  // Destroyed before the model it observes.
  std::unique_ptr<TForm2> form2_;
  std::unique_ptr<EngineerDialog> engineerDialog_;
  // Destroyed first: no device change reaches the model once it goes.
  std::unique_ptr<qtview::DeviceChangeBridge> devicesBridge_;
  bool monitoring_ = false;
  bool closed_ = false;
};

}  // namespace pgm::console::ui
