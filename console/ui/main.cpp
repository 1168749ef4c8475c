// PgmConsole: the programmer console's window.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "app/device_monitor_choice.h"
#include "app/device_options.h"
#include "app/device_source.h"
#include "app/early_help.h"
#include "app/key_file_lookup.h"
#include "app/station_options.h"
#include "app/stop_signal_watcher.h"
#include "app/trusted_keys_choice.h"
#include "app/user_folder.h"
#include "console/model/console_messages.h"
#include "console/model/default_settings_file.h"
#include "console/ui/main_window.h"
#include "qtview/qt_message_boxes.h"
#include "qtview/qt_text.h"
#include "qtview/ready_line.h"
#include "qtview/stop_signal_close.h"
#include "station/serial_source.h"
#include "station/slot_map.h"

namespace {

// Makes `folder` the console's current folder, made when missing and given a settings file of
// the defaults when it has none. False, with `error` set, when it cannot be.
bool EnterWorkFolder(const std::filesystem::path& folder, std::string& error) {
  // Done while the current folder is still the starting one: a relative `folder` such as "work"
  // would mean work/work once current_path has changed.
  if (!pgm::console::ProvideDefaultSettingsFile(folder, error)) {
    return false;
  }
  // With an error code current_path reports a failure here instead of throwing, so the caller can
  // show it as a refusal to start.
  std::error_code status;
  std::filesystem::current_path(folder, status);
  if (status) {
    error = folder.string() + ": " + status.message();
    return false;
  }
  return true;
}

}  // namespace

// Start-up goes in a fixed order: block the stop signals, answer help or version, create the Qt
// application, parse the options, enter the work folder, read keys and station files, open the
// device source, then build and show the window. After parsing, a step that fails hands its
// message to RefuseToStart and ends the program with the code that returns, before any window
// exists.
int main(int argc, char* argv[]) {
  // Before any thread starts: Ctrl-C and SIGTERM reach the watcher below only.
  pgm::app::StopSignalWatcher::BlockStopSignals();

  CLI::App cli{"The programmer console", "PgmConsole"};
  cli.set_version_flag("--version", "PgmConsole " PGM_VERSION, "print the version and exit");
  pgm::app::DeviceOptions options;
  pgm::app::AddDeviceOptions(cli, options);
  pgm::app::StationOptions stationOptions;
  pgm::app::AddStationOptions(cli, stationOptions);
  // Stays empty when the option is not given, which reaches the model as nullopt; "enter" becomes
  // true and "pause" false.
  std::string scanEnd;
  cli.add_option("--scan-end", scanEnd,
                 "what ends a scan in scan mode: enter (the scanner's Enter key, for scanners "
                 "that send one) or pause (100 ms without a key); default: the settings file's "
                 "ScanEnd, else pause")
      ->check(CLI::IsMember({"enter", "pause"}));
  std::string workFolder;
  auto* workDir = cli.add_option(
      "--work-dir", workFolder,
      "work in this folder as if started there: made when missing, and given a settings file of "
      "the defaults (user/user.ini) when it has none; the other options' relative paths are taken "
      "below it");
  bool userFolder = false;
  cli.add_flag("--user-folder", userFolder,
               "work in the user's folder of the tools as --work-dir does: "
               "$XDG_DATA_HOME/pgm-tools, by default ~/.local/share/pgm-tools (the desktop "
               "menu's entry starts the console so)")
      ->excludes(workDir);
  std::string trust;
  cli.add_option("--trust", trust,
                 "the public key (.pub) or folder of them that a signed job (.pgmjob) must be "
                 "signed by (default /etc/pgm-tools/trusted-keys/ when it exists; with no keys "
                 "every job is refused)");
  std::string engineerHash = "/etc/pgm-tools/engineer.hash";
  cli.add_option("--engineer", engineerHash,
                 "the engineer's password hash (pgm engineer-password), which unlocks a signed "
                 "job's locked controls from " +
                     std::string(pgm::console::kEngineerKey))
      ->capture_default_str();
  // Comes before the QApplication, so asking for help or the version needs no display. An empty
  // answer means the start goes on.
  if (const std::optional<int> answered = pgm::app::AnswerHelpOrVersion(cli, argc, argv)) {
    return *answered;
  }

  // Takes Qt's own options (-platform, -style, ...) out of argv before ours are parsed.
  QApplication application(argc, argv);
  pgm::qtview::CloseOnStopSignal stopSignals;
  const QString title = pgm::qtview::ToQString(pgm::console::DesignedControls().form1Caption);
  QApplication::setApplicationName(QStringLiteral("PgmConsole"));
  QApplication::setApplicationDisplayName(title);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 prints the message that goes with the error and gives the exit code for it.
    return cli.exit(error);
  }

  // The two folder options exclude each other, so no --work-dir value is overwritten here. From
  // this point both take the same path through EnterWorkFolder.
  if (userFolder) {
    workFolder = pgm::app::UserFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")).string();
    if (workFolder.empty()) {
      return pgm::qtview::RefuseToStart(
          "PgmConsole", title,
          "--user-folder: neither XDG_DATA_HOME nor HOME names an absolute folder");
    }
  }
  // Must come before the key, trust and slot files are looked up, because relative paths resolve
  // against the current folder: with --work-dir /w, a --trust of keys means /w/keys. An empty
  // folder leaves the program where it was started.
  if (std::string error; !workFolder.empty() && !EnterWorkFolder(workFolder, error)) {
    return pgm::qtview::RefuseToStart("PgmConsole", title,
                                      (userFolder ? "--user-folder: " : "--work-dir: ") + error);
  }

  // Filled with the defaults before the lookup, which receives them by reference together with the
  // option's file.
  pgm::LinkKeys keys = pgm::DefaultLinkKeys();
  if (std::string error; !pgm::app::LookUpLinkKeys(options.keysFile, keys, error)) {
    return pgm::qtview::RefuseToStart("PgmConsole", title, error);
  }
  std::optional<pgm::station::SerialSourceSpec> serialSource;
  if (std::string error; !pgm::app::ReadSerialSource(stationOptions, serialSource, error)) {
    return pgm::qtview::RefuseToStart("PgmConsole", title, error);
  }
  // Having no trusted keys does not stop the start: the empty optional and its reason in whyNoKeys
  // both go on to the model. A filled `error` with a false result does stop it.
  std::optional<pgm::station::TrustedKeys> trustedKeys;
  std::string whyNoKeys;
  if (std::string error; !pgm::app::ChooseTrustedKeys(trust, trustedKeys, whyNoKeys, error)) {
    return pgm::qtview::RefuseToStart("PgmConsole", title, error);
  }
  pgm::station::SlotMapRead slotMap = pgm::station::LookUpSlotMap(stationOptions.slotsFile);
  if (!slotMap.map) {
    return pgm::qtview::RefuseToStart("PgmConsole", title, slotMap.error);
  }
  std::string error;
  // Declared before the window, so it is destroyed after it; the window works with its enumerator
  // and with the monitor made from it. The keys are used here before they are moved into the
  // window's setup.
  const std::unique_ptr<pgm::app::DeviceSource> source =
      pgm::app::OpenDeviceSource(options, pgm::sim::BoxMode::Normal, keys, error);
  if (!source) {
    return pgm::qtview::RefuseToStart("PgmConsole", title, error);
  }

  // The settings file is user/user.ini below the current folder (the work folder once entered),
  // as the model's default says.
  pgm::console::ui::TForm1 window(
      source->enumerator(),
      {.model = {.keys = std::move(keys),
                 .replyLimit = pgm::app::ReplyLimit(options),
                 .records = stationOptions.records,
                 .station = stationOptions.station,
                 .slotLabels = std::move(*slotMap.map),
                 .serialSource = std::move(serialSource),
                 .scanEndsWithEnter =
                     scanEnd.empty() ? std::nullopt : std::optional<bool>(scanEnd == "enter"),
                 .trustedKeys = std::move(trustedKeys),
                 .whyNoKeys = std::move(whyNoKeys),
                 .engineerHashFile = engineerHash},
       .monitor = pgm::app::MakeDeviceMonitor(options, *source)});
  // A missing monitor is no reason to refuse the start, so a warning goes to the error output and
  // the program carries on.
  if (!window.monitoring()) {
    std::cerr << "PgmConsole: device changes cannot be watched; the box is looked for at start "
                 "only\n";
  }
  stopSignals.Watch(window);
  window.show();
  // Asked for before exec, which does not return until the application ends.
  pgm::qtview::AnnounceReadyOnceRunning("PgmConsole");
  return application.exec();
}
