#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

#include "common/message_boxes.h"

namespace pgm::qtview {

// Message boxes as QMessageBox. Made on the user-interface thread. A box asked for on that thread
// is modal and returns when closed; should one be asked for on another thread, it is shown later
// on the user-interface thread and the call returns at once, because that thread joins the other
// threads when the window closes and must never be waited for by them.
class QtMessageBoxes final : public MessageBoxes {
 public:
  explicit QtMessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}
  QtMessageBoxes(const QtMessageBoxes&) = delete;
  QtMessageBoxes& operator=(const QtMessageBoxes&) = delete;

  // An empty caption stands for the application's display name.
  void ShowMessage(std::string_view text, std::string_view caption) override;
  using MessageBoxes::ShowMessage;
  // Asked on the user-interface thread only: the answer is awaited there.
  [[nodiscard]] Answer AskYesNo(std::string_view question, std::string_view caption) override;
  using MessageBoxes::AskYesNo;

 private:
  void Show(const QString& text, const QString& caption);

  QObject receiver_;  // on the user-interface thread; boxes posted to a dead one are dropped
  QPointer<QWidget> parent_;
};

// A window program that cannot start: `error` goes to standard error after the program's name
// and into a critical box with `title`. The exit status to return (1).
int RefuseToStart(std::string_view program, const QString& title, const std::string& error);

}  // namespace pgm::qtview
