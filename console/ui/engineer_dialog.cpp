#include "console/ui/engineer_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "qtview/qt_text.h"

namespace pgm::console::ui {

EngineerDialog::EngineerDialog(std::function<void(const std::string&)> given, QWidget* parent)
    : QDialog(parent), given_(std::move(given)) {
  setWindowTitle(QStringLiteral("Engineer"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Engineer password, to unlock the signed job:"), this);
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  label->setBuddy(password_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  layout->addWidget(label);
  layout->addWidget(password_);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { Give(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, [this] {
    password_->clear();
    reject();
    GiveBackFocus();
  });
}

void EngineerDialog::Ask() {
  password_->clear();
  open();
  password_->setFocus();
}

void EngineerDialog::GiveBackFocus() {
  // Without a window manager nobody gives the keyboard back to the window, and its key would
  // not reach it again.
  if (QWidget* window = parentWidget()) {
    window->activateWindow();
  }
}

void EngineerDialog::Give() {
  std::string text = qtview::ToStdString(password_->text());
  password_->clear();
  accept();
  GiveBackFocus();
  given_(text);
  // Not kept in this program's memory longer than the check.
  std::fill(text.begin(), text.end(), '\0');
}

}  // namespace pgm::console::ui
