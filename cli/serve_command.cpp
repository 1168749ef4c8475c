#include "cli/serve_command.h"

#include <charconv>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>

#include "app/device_monitor_choice.h"
#include "app/stop_signal_watcher.h"
#include "cli/exit_status.h"
#include "cli/records_commands.h"
#include "cli/shared_output.h"
#include "cli/slot_run.h"
#include "cli/store_options.h"
#include "cli/time_serials.h"
#include "common/hex_format.h"
#include "service/event_hub.h"
#include "service/http_api.h"
#include "service/slot_board.h"
#include "station/gang.h"
#include "station/station_identity.h"
#include "station/run_facts.h"
#include "target/mcu_models.h"

namespace pgm::cli {
namespace {

// HOST:PORT, the host in brackets when it is an IPv6 address.
bool SplitHostPort(const std::string& text, std::string& host, int& port) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    return false;
  }
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string digits = text.substr(colon + 1);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  return error == std::errc() && end == digits.data() + digits.size() && port >= 0 && port <= 65535;
}

// What the page and GET /api/v1/station show of a job.
service::Json JobOf(const RunOptions& options, const RunPlan& plan) {
  const station::RunRequest& request = plan.request;
  const ImageRecord* image = nullptr;
  int model = 0;
  std::string port = "multiwire";
  std::visit(
      [&](const auto& work) {
        using Work = std::decay_t<decltype(work)>;
        image = &work.image;
        if constexpr (std::is_same_v<Work, ops::Download>) {
          model = work.model;
          port = "download";
        } else {
          model = work.target.model;
          port = work.target.port == 1 ? "swd" : "multiwire";
        }
      },
      request.work);
  return {{"file", options.file},
          {"sha256", request.facts.imageSha256.empty() ? station::FileSha256(options.file)
                                                       : request.facts.imageSha256},
          {"model", std::string(McuModelAt(model).settingsName)},
          {"port", port},
          {"image_bytes", static_cast<std::int64_t>(image->lengthWords) * 4},
          {"file_checksum", Hex4(static_cast<std::uint16_t>(image->checksum))},
          {"project_checksum", Hex4(static_cast<std::uint16_t>(image->projectChecksum))}};
}

}  // namespace

ServeCommand::ServeCommand(CLI::App& app)
    : serve_(app.add_subcommand(
          "serve", "run the station as a service: an HTTP/JSON API, its page and event stream")) {
  options_.kind = RunOptions::Kind::Program;
  AddRunOptions(*serve_, options_);
  auto* which = serve_->add_option_group("boxes");
  which->add_option("--devices", slots_, "the slots of the station (as pgm devices lists them)")
      ->delimiter(',');
  which->add_flag("--all", all_, "every box in normal mode, as boxes come and go");
  which->require_option(1);
  serve_->add_option("--listen", listen_,
                     "HOST:PORT of the API and page (default 127.0.0.1:8470); a host other than "
                     "the loopback interface needs --tokens");
  serve_->add_option("--tokens", tokens_,
                     "file of lines \"operator TOKEN\" and \"engineer TOKEN\", readable by its "
                     "owner alone: every request then needs one");
  auto* certificate =
      serve_->add_option("--tls-cert", tlsCertificate_, "serve HTTPS with this certificate (PEM)");
  auto* key = serve_->add_option("--tls-key", tlsKey_, "... and this key (PEM)");
  certificate->needs(key);
  key->needs(certificate);
  serve_->add_option("--max-clients", eventClients_, "event streams open at once (default 64)")
      ->check(CLI::Range(1, 1024));
}

int ServeCommand::Run(const CommandEnv& env) const {
  const LinkContext& link = *env.link;
  if (!env.deviceOptions.device.empty()) {
    std::cerr << "pgm: --device: serve takes its boxes from --devices or --all\n";
    return kExitUnusable;
  }
  std::string host;
  int port = 0;
  if (!SplitHostPort(listen_, host, port)) {
    std::cerr << "pgm: --listen: HOST:PORT, not " << listen_ << "\n";
    return kExitUnusable;
  }
  // Anyone who reaches the port could start runs: beyond this host, only with tokens.
  if (!service::IsLoopback(host) && tokens_.empty()) {
    std::cerr << "pgm: --listen " << listen_ << ": other hosts may reach it; give --tokens\n";
    return kExitUnusable;
  }
  std::optional<service::AccessTokens> tokens;
  if (!tokens_.empty()) {
    std::string error;
    tokens = service::AccessTokens::Load(tokens_, error);
    if (!tokens) {
      std::cerr << "pgm: --tokens: " << error << "\n";
      return kExitUnusable;
    }
  }

  const SystemClock clock;
  TimeSerials serials(clock);
  int status = kExitUnusable;
  const std::optional<RunPlan> plan = PrepareRun(*serve_, options_, link.output, serials, status);
  if (!plan) {
    return status;
  }
  if (!options_.station.none() && !OpenStore(options_.station, clock)) {
    return kExitRecords;
  }
  const service::Json job = JobOf(options_, *plan);
  const std::string stationName = station::ThisStation(options_.station.station).name;

  service::EventHub hub(4096, service::JsonText({{"schema", service::kEventSchemaVersion},
                                                 {"type", "reload"},
                                                 {"why", "the stream fell behind"}}));
  const auto publish = [&hub](const service::Json& event) {
    hub.Publish(service::JsonText(event));
  };
  service::SlotBoard board(
      all_ ? std::vector<std::string>{} : slots_,
      [&link](const std::string& slot) { return link.slots.Label(slot); }, publish);
  SharedOutput shared({});
  const auto writeGate = std::make_shared<std::mutex>();
  station::Gang gang(slots_, [&](const std::string& slot, std::size_t index, std::stop_token stop) {
    board.RunStarted(slot);
    EventOutput output(EventOutput::Style::Text, {index, slot, link.slots.Label(slot), &shared});
    output.Forward([&board, &publish, &slot](const service::Json& event) {
      board.RunEvent(slot, event);
      publish(event);
    });
    return RunSlot(output, link, *plan, options_.station, writeGate, slot, std::move(stop));
  });
  gang.OnEachEnd([&board](const station::SlotEnd& end) {
    const station::SlotOutcome& outcome = end.outcome;
    board.RunEnded(end.slot, outcome.end == station::SlotOutcome::End::Passed, outcome.result,
                   outcome.serial, end.seconds);
  });
  std::mutex presenceMutex;
  std::set<std::string> present;
  const auto look = [&] {
    const std::vector<std::string> now = station::Gang::PresentSlots(link.devices);
    std::lock_guard lock(presenceMutex);
    present = std::set<std::string>(now.begin(), now.end());
    if (!all_) {
      std::erase_if(present, [this](const std::string& slot) {
        return std::find(slots_.begin(), slots_.end(), slot) == slots_.end();
      });
    }
    board.Present(present);
  };
  const auto start = [&](const std::string& slot) {
    {
      std::lock_guard lock(presenceMutex);
      if (!board.Knows(slot)) {
        return service::StartAnswer::UnknownSlot;
      }
      if (!present.contains(slot)) {
        return service::StartAnswer::NoBox;
      }
    }
    switch (gang.StartSlot(slot)) {
      case station::Gang::StartResult::Started:
        return service::StartAnswer::Started;
      case station::Gang::StartResult::Busy:
        return service::StartAnswer::Busy;
      case station::Gang::StartResult::Stopped:
        break;
    }
    return service::StartAnswer::Stopping;
  };

  service::StationActions actions;
  actions.station = [&] {
    const service::UnitFigures figures = board.JobFigures();
    const std::string& records = options_.station.records;
    return service::Json{
        {"name", stationName},
        {"version", PGM_VERSION},
        {"store", records == "none"                      ? "none"
                  : records.starts_with("postgresql://") ? "postgresql"
                                                         : "sqlite"},
        {"serial_source",
         options_.station.serialSource.empty() ? "clock" : options_.station.serialSource},
        {"job", job},
        {"counts", {{"passed", figures.passed}, {"failed", figures.failed}}}};
  };
  actions.start = start;
  actions.startAll = [&] {
    service::Json started = service::Json::array();
    service::Json notStarted = service::Json::object();
    for (const service::SlotView& slot : board.Slots()) {
      switch (start(slot.name)) {
        case service::StartAnswer::Started:
          started.push_back(slot.name);
          break;
        case service::StartAnswer::Busy:
          notStarted[slot.name] = "busy";
          break;
        case service::StartAnswer::NoBox:
          notStarted[slot.name] = "no box";
          break;
        case service::StartAnswer::UnknownSlot:
        case service::StartAnswer::Stopping:
          notStarted[slot.name] = "stopping";
          break;
      }
    }
    return service::Json{{"started", started}, {"not_started", notStarted}};
  };
  actions.stop = [&gang] { gang.StopRuns(); };
  actions.loadJob = [](const std::string&, const service::Json&) {
    return service::JobAnswer{501, "loading a job through the API is not built yet", {}};
  };
  actions.records = [&](const station::AttemptQuery& query, service::Json& records,
                        std::string& error) {
    if (options_.station.none()) {
      records = service::Json::array();
      return true;
    }
    const std::unique_ptr<station::RecordStore> store =
        OpenStore(options_.station, clock, station::StoreAccess::ReadOnly);
    std::vector<station::StoredAttempt> rows;
    if (!store || store->Attempts(query, rows) != station::StoreResult::Ok) {
      error = store ? store->lastError() : "the store cannot be opened";
      return false;
    }
    records = service::Json::array();
    for (const station::StoredAttempt& row : rows) {
      records.push_back(RecordJson(row));
    }
    return true;
  };

  service::HttpApi api(actions, board, hub, std::move(tokens), {.eventClients = eventClients_});
  std::string error;
  if (!tlsCertificate_.empty() && !api.UseTls(tlsCertificate_, tlsKey_, error)) {
    std::cerr << "pgm: --tls-cert: " << error << "\n";
    return kExitUnusable;
  }
  if (!api.Listen(host, port, error)) {
    std::cerr << "pgm: --listen: " << error << "\n";
    return kExitUnusable;
  }
  const std::unique_ptr<DeviceMonitor> monitor =
      app::MakeDeviceMonitor(env.deviceOptions, *env.source);
  if (!monitor || !monitor->Start(look)) {
    std::cerr << "pgm: serve: device changes cannot be watched here\n";
    return kExitUnusable;
  }
  look();
  const app::StopSignalWatcher watcher([&] {
    gang.StopAll();
    api.Stop();
  });
  std::cout << "pgm serve: " << (tlsCertificate_.empty() ? "http" : "https") << "://" << host << ":"
            << api.port() << "/" << std::endl;
  api.Serve();
  monitor->Stop();
  gang.StopAll();
  static_cast<void>(gang.Finish());
  hub.Close();
  return kExitSuccess;
}

}  // namespace pgm::cli
