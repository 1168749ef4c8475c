// Drives PgmConsole's window through a connect, a load and a multi-wire run, opens the
// configuration dialog, and saves both as PNGs: the README's pictures
// (scripts/screenshot-console). Takes the window's device options.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <iostream>

#include "app/device_options.h"
#include "app/device_source.h"
#include "console/ui/main_window.h"
#include "qtview/qt_text.h"
#include "support/temp_folder.h"
#include "updater_ui/ui_doubles.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(
      pgm::qtview::ToQString(pgm::console::DesignedControls().form1Caption));

  CLI::App cli{"Saves PgmConsole's window after a run, and its dialog", "console_screenshot"};
  pgm::app::DeviceOptions options;
  pgm::app::AddDeviceOptions(cli, options);
  std::string image;
  std::string windowPng;
  std::string dialogPng;
  cli.add_option("--file", image, "the image to load and program")->required();
  cli.add_option("--png", windowPng, "where the window's picture goes")->required();
  cli.add_option("--config-png", dialogPng, "where the dialog's picture goes")->required();
  CLI11_PARSE(cli, argc, argv);

  std::string error;
  const auto source =
      pgm::app::OpenDeviceSource(options, pgm::sim::BoxMode::Normal, pgm::DefaultLinkKeys(), error);
  if (!source) {
    std::cerr << error << '\n';
    return 1;
  }
  // A settings folder of its own, so no operator's settings show and none are changed.
  pgm::test::TempFolder work;
  std::filesystem::create_directories(std::filesystem::path(work.path()) / "user");
  pgm::test::ScriptedFileChooser files;
  // The name as given: the status bar shows it, and a relative one keeps the folders of whoever
  // made the picture out of it.
  files.answer = image;
  pgm::test::RecordedMessageBoxes boxes;  // the missing settings file's "Open fail!"
  pgm::console::ui::TForm1 window(
      source->enumerator(),
      {.model = {.workFolder = work.path()}, .messageBoxes = &boxes, .files = &files});
  window.show();

  using pgm::console::ButtonId;
  if (!QTest::qWaitFor(
          [&] { return window.memo2().toPlainText().contains(QStringLiteral("Connect pass")); },
          5000)) {
    std::cerr << "no programmer connected\n";
    return 1;
  }
  window.button(ButtonId::BtnINPUT).click();
  window.radioItem(0).click();
  window.button(ButtonId::BtnPRG).click();
  // The run goes on the window's worker; the window shows its end.
  if (!QTest::qWaitFor([&] { return !window.model().controls().operationRunning; }, 20000)) {
    std::cerr << "the run did not end\n";
    return 1;
  }
  QTest::qWait(200);  // lets the last paint events run
  bool saved = window.grab().save(QString::fromStdString(windowPng), "PNG");

  window.button(ButtonId::BtnCFG).click();
  QTest::qWait(200);
  saved = window.form2().grab().save(QString::fromStdString(dialogPng), "PNG") && saved;
  if (!saved) {
    std::cerr << "cannot write the pictures\n";
    return 1;
  }
  return window.memo2().toPlainText().contains(QStringLiteral("All is OK!")) ? 0 : 1;
}
