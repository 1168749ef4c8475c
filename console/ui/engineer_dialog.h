#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace pgm::console::ui {

// Asks the engineer's password, its characters not shown. It only collects the text: OK hands it
// to `given` (the model checks it) and the field is emptied, so no password stays in the window.
class EngineerDialog final : public QDialog {
 public:
  EngineerDialog(std::function<void(const std::string&)> given, QWidget* parent);

  QLineEdit& passwordEdit() const { return *password_; }
  QPushButton& okButton() const { return *ok_; }

  // Opens it, empty, over the window without blocking it.
  void Ask();

 private:
  void Give();
  void GiveBackFocus();

  std::function<void(const std::string&)> given_;
  QLineEdit* password_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace pgm::console::ui
