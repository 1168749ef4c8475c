// Drives PgmFwUpdate's window through a connect, a load and an update, and saves the window as a
// PNG: the README's picture (scripts/screenshot-updater). Takes the window's device options.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <iostream>

#include "app/device_options.h"
#include "app/device_source.h"
#include "ui_doubles.h"
#include "updater/ui/application_title.h"
#include "updater/ui/updater_window.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  pgm::updater::ui::SetApplicationTitle();

  CLI::App cli{"Saves PgmFwUpdate's window after an update", "updater_screenshot"};
  pgm::app::DeviceOptions options;
  pgm::app::AddDeviceOptions(cli, options);
  std::string image;
  std::string png;
  cli.add_option("--file", image, "the firmware file to load")->required();
  cli.add_option("--png", png, "where the picture goes")->required();
  CLI11_PARSE(cli, argc, argv);

  std::string error;
  const auto source =
      pgm::app::OpenDeviceSource(options, pgm::sim::BoxMode::Update, pgm::DefaultLinkKeys(), error);
  if (!source) {
    std::cerr << error << '\n';
    return 1;
  }
  pgm::test::ScriptedFileChooser files;
  files.answer = image;
  pgm::updater::ui::UpdaterWindow window(source->enumerator(), {.files = &files});
  window.show();

  using pgm::updater::ButtonId;
  if (!QTest::qWaitFor([&] { return window.button(ButtonId::BtnVAD).isEnabled(); }, 5000)) {
    std::cerr << "no update device connected\n";
    return 1;
  }
  window.button(ButtonId::BtnInput).click();
  window.button(ButtonId::BtnVAD).click();
  // The update runs on the window's worker.
  if (!QTest::qWaitFor([&] { return !window.model().OperationRunning(); }, 20000)) {
    std::cerr << "the update did not end\n";
    return 1;
  }
  QTest::qWait(200);  // lets the last paint events run
  if (!window.grab().save(QString::fromStdString(png), "PNG")) {
    std::cerr << "cannot write " << png << '\n';
    return 1;
  }
  return window.progressBar1().value() == 100 ? 0 : 1;
}
