#pragma once

#include <QWidget>
#include <array>

#include "console/model/console_model.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace pgm::console::ui {

// The MCU configuration dialog "MCU配置": draws the dialog's controls from the model, hands their
// clicks and selections to its handlers, and is shown or hidden as the model's form2Visible says.
// Modeless; it belongs to the main window, which outlives it.
class TForm2 final : public QWidget, private ControlObserver {
 public:
  static constexpr int kClientWidth = 430;
  static constexpr int kClientHeight = 300;

  TForm2(ConsoleModel& model, QWidget* parent);
  ~TForm2() override;
  TForm2(const TForm2&) = delete;
  TForm2& operator=(const TForm2&) = delete;

  // Whether the check box is one of the dialog's (CheckBox1 to ChkBoxOTP).
  static constexpr bool Holds(CheckBoxId id) { return id >= CheckBoxId::CheckBox1; }

  QCheckBox& checkBox(CheckBoxId id) const;
  QComboBox& comboBox1() const { return *comboBox1_; }
  QPushButton& btnOK() const { return *btnOK_; }
  QGroupBox& group() const { return *group_; }
  QLabel& note() const { return *note_; }

 protected:
  // The frame's close button: the model hears of it and builds nothing.
  void closeEvent(QCloseEvent* event) override;

 private:
  static constexpr std::size_t kFirstBox = static_cast<std::size_t>(CheckBoxId::CheckBox1);
  static constexpr std::size_t kBoxCount = kCheckBoxCount - kFirstBox;

  void BuildControls();
  void ControlChanged(ControlId control) override;
  void Draw(CheckBoxId id);
  void Draw(ComboBoxId id);
  void Draw(ButtonId id);
  void Draw(WindowPart part);
  // While an operation runs, and under a signed job no engineer has unlocked.
  bool Locked() const { return model_.controls().operationRunning || model_.controls().jobLocked; }

  ConsoleModel& model_;
  // Children of the dialog, which owns them.
  QGroupBox* group_ = nullptr;
  std::array<QCheckBox*, kBoxCount> boxes_{};
  QComboBox* comboBox1_ = nullptr;
  QLabel* note_ = nullptr;
  QPushButton* btnOK_ = nullptr;
};

}  // namespace pgm::console::ui
