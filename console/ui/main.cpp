// PgmConsole: the programmer console's window.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <iostream>

#include "app/device_monitor_choice.h"
#include "app/device_options.h"
#include "app/device_source.h"
#include "app/key_file_lookup.h"
#include "app/stop_signal_watcher.h"
#include "console/ui/main_window.h"
#include "qtview/qt_message_boxes.h"
#include "qtview/qt_text.h"
#include "qtview/ready_line.h"
#include "qtview/stop_signal_close.h"
#include "station/serial_source.h"
#include "station/slot_map.h"

int main(int argc, char* argv[]) {
  // Before any thread starts: Ctrl-C and SIGTERM reach the watcher below only.
  pgm::app::StopSignalWatcher::BlockStopSignals();
  // Takes Qt's own options (-platform, -style, ...) out of argv before ours are parsed.
  QApplication application(argc, argv);
  pgm::qtview::CloseOnStopSignal stopSignals;
  const QString title = pgm::qtview::ToQString(pgm::console::DesignedControls().form1Caption);
  QApplication::setApplicationName(QStringLiteral("PgmConsole"));
  QApplication::setApplicationDisplayName(title);

  CLI::App cli{"The programmer console", "PgmConsole"};
  pgm::app::DeviceOptions options;
  pgm::app::AddDeviceOptions(cli, options);
  std::string records = "records/station.db";
  std::string station;
  cli.add_option("--records", records,
                 "record store of every attempt and serial number: an SQLite file (below the "
                 "current folder unless absolute), a postgresql:// URI, or none "
                 "(default records/station.db)");
  cli.add_option("--station", station, "the station's name in the records (default: the host's)");
  std::string serialSource = "clock";
  cli.add_option("--serial-source", serialSource,
                 "where the generated serial numbers come from, through the record store: clock, "
                 "counter:START[:STEP] (decimal, or hex after 0x) or list:FILE (default clock)");
  std::string slotsFile;
  cli.add_option("--slots", slotsFile,
                 "slot map: lines \"slot name = label\" naming the bench's positions (default: "
                 "slots.ini when it exists)");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return cli.exit(error);
  }

  pgm::LinkKeys keys = pgm::DefaultLinkKeys();
  if (std::string error; !pgm::app::LookUpLinkKeys(options.keysFile, keys, error)) {
    return pgm::qtview::RefuseToStart("PgmConsole", title, error);
  }
  pgm::station::SerialSourceParse serials = pgm::station::ParseSerialSource(serialSource);
  if (!serials.spec) {
    return pgm::qtview::RefuseToStart("PgmConsole", title, "--serial-source: " + serials.error);
  }
  if (records == "none" && cli.count("--serial-source") > 0) {
    return pgm::qtview::RefuseToStart(
        "PgmConsole", title,
        "--serial-source: the numbers come from the record store, and --records is none");
  }
  pgm::station::SlotMapRead slotMap = pgm::station::LookUpSlotMap(slotsFile);
  if (!slotMap.map) {
    return pgm::qtview::RefuseToStart("PgmConsole", title, slotMap.error);
  }
  std::string error;
  const std::unique_ptr<pgm::app::DeviceSource> source =
      pgm::app::OpenDeviceSource(options, pgm::sim::BoxMode::Normal, keys, error);
  if (!source) {
    return pgm::qtview::RefuseToStart("PgmConsole", title, error);
  }

  // The settings file is user/user.ini below the current folder, as the model's default says.
  pgm::console::ui::TForm1 window(source->enumerator(),
                                  {.model = {.keys = std::move(keys),
                                             .replyLimit = pgm::app::ReplyLimit(options),
                                             .records = records,
                                             .station = station,
                                             .slotLabels = std::move(*slotMap.map),
                                             .serialSource = std::move(serials.spec)},
                                   .monitor = pgm::app::MakeDeviceMonitor(options, *source)});
  if (!window.monitoring()) {
    std::cerr << "PgmConsole: device changes cannot be watched; the box is looked for at start "
                 "only\n";
  }
  stopSignals.Watch(window);
  window.show();
  pgm::qtview::AnnounceReadyOnceRunning("PgmConsole");
  return application.exec();
}
