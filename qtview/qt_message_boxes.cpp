/*
 * Shows messages and questions as modal boxes and reports a failed start. ShowMessage compares the
 * calling thread with that of `receiver_` and either shows the box directly or queues it there.
 */
#include "qtview/qt_message_boxes.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>
#include <iostream>

#include "qtview/qt_text.h"
#include "qtview/ready_line.h"

namespace pgm::qtview {

void QtMessageBoxes::ShowMessage(std::string_view text, std::string_view caption) {
  // Converted to owned strings first: the caller's views may be gone by the time a queued call
  // runs.
  QString qtText = ToQString(text);
  QString qtCaption = ToQString(caption);
  if (QThread::currentThread() == receiver_.thread()) {
    Show(qtText, qtCaption);
    return;
  }
  QMetaObject::invokeMethod(
      &receiver_,
      [this, qtText = std::move(qtText), qtCaption = std::move(qtCaption)] {
        Show(qtText, qtCaption);
      },
      Qt::QueuedConnection);
}

void QtMessageBoxes::Show(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::NoIcon,
                  caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption, text,
                  QMessageBox::Ok, parent_.data());
  box.exec();
}

Answer QtMessageBoxes::AskYesNo(std::string_view question, std::string_view caption) {
  const QString qtCaption = ToQString(caption);
  QMessageBox box(QMessageBox::Question,
                  qtCaption.isEmpty() ? QGuiApplication::applicationDisplayName() : qtCaption,
                  ToQString(question), QMessageBox::Yes | QMessageBox::No, parent_.data());
  // Enter, Escape and closing the box all give No, so Yes takes a deliberate choice.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

int RefuseToStart(std::string_view program, const QString& title, const std::string& error) {
  std::cerr << program << ": " << error << '\n';
  // Must come before the box, because critical() returns only when the user closes it.
  AnnounceReadyOnceRunning(program);
  QMessageBox::critical(nullptr, title, ToQString(error));
  return 1;
}

}  // namespace pgm::qtview
