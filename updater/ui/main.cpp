// PgmFwUpdate: the box firmware updater's window.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <iostream>
#include <optional>

#include "app/device_monitor_choice.h"
#include "app/device_options.h"
#include "app/device_source.h"
#include "app/early_help.h"
#include "app/key_file_lookup.h"
#include "app/stop_signal_watcher.h"
#include "qtview/qt_message_boxes.h"
#include "qtview/ready_line.h"
#include "qtview/stop_signal_close.h"
#include "updater/ui/application_title.h"
#include "updater/ui/updater_window.h"

int main(int argc, char* argv[]) {
  // Before any thread starts: Ctrl-C and SIGTERM reach the watcher below only.
  pgm::app::StopSignalWatcher::BlockStopSignals();

  CLI::App cli{"The box firmware updater", "PgmFwUpdate"};
  cli.set_version_flag("--version", "PgmFwUpdate " PGM_VERSION, "print the version and exit");
  pgm::app::DeviceOptions options;
  pgm::app::AddDeviceOptions(cli, options);
  if (const std::optional<int> answered = pgm::app::AnswerHelpOrVersion(cli, argc, argv)) {
    return *answered;
  }

  // Takes Qt's own options (-platform, -style, ...) out of argv before ours are parsed.
  QApplication application(argc, argv);
  pgm::qtview::CloseOnStopSignal stopSignals;
  pgm::updater::ui::SetApplicationTitle();
  const QString title = QApplication::applicationName();
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return cli.exit(error);
  }

  // The updater's box needs no keys; --device ID=N does, to read the ID of a box in normal mode.
  pgm::LinkKeys keys = pgm::DefaultLinkKeys();
  if (std::string error; !pgm::app::LookUpLinkKeys(options.keysFile, keys, error)) {
    return pgm::qtview::RefuseToStart("PgmFwUpdate", title, error);
  }
  std::string error;
  const std::unique_ptr<pgm::app::DeviceSource> source =
      pgm::app::OpenDeviceSource(options, pgm::sim::BoxMode::Update, keys, error);
  if (!source) {
    return pgm::qtview::RefuseToStart("PgmFwUpdate", title, error);
  }

  pgm::updater::ui::UpdaterWindow window(
      source->enumerator(), {.model = {.replyLimit = pgm::app::ReplyLimit(options)},
                             .monitor = pgm::app::MakeDeviceMonitor(options, *source)});
  if (!window.monitoring()) {
    std::cerr << "PgmFwUpdate: device changes cannot be watched; plug the box in before "
                 "starting\n";
  }
  stopSignals.Watch(window);
  window.show();
  pgm::qtview::AnnounceReadyOnceRunning("PgmFwUpdate");
  return application.exec();
}
