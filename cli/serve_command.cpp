/*
 * Runs the station as a long-lived service in which HTTP clients, stream clients and an optional
 * control port share one gang of slots and one loaded job. Run checks the options, prepares or
 * takes up a job, and wires lambdas into StationActions, through which both servers act. Events of
 * a run go to the slot board in full and to the event hub thinned. The plan and its JSON
 * description change together under jobMutex, which starting a run and loading a job both hold, so
 * neither can overlap the other. The servers start last, and shutdown stops the sources of new
 * runs before the gang is finished and the hub closed.
 */
#include "cli/serve_command.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "app/device_monitor_choice.h"
#include "app/stop_signal_watcher.h"
#include "cli/exit_status.h"
#include "cli/loaded_job_folder.h"
#include "cli/records_commands.h"
#include "cli/shared_output.h"
#include "cli/slot_run.h"
#include "cli/store_options.h"
#include "cli/time_serials.h"
#include "common/atomic_file_writer.h"
#include "common/hex_format.h"
#include "common/private_file.h"
#include "service/control_port.h"
#include "service/event_hub.h"
#include "service/http_api.h"
#include "service/slot_board.h"
#include "station/gang.h"
#include "station/job_file.h"
#include "station/run_facts.h"
#include "station/station_identity.h"
#include "station/store_location.h"
#include "target/mcu_models.h"

namespace pgm::cli {
namespace {

// HOST:PORT, the host in brackets when it is an IPv6 address.
bool SplitHostPort(const std::string& text, std::string& host, int& port) {
  // The last colon splits the text, so the colons of an IPv6 host do no harm: "[::1]:8470" gives
  // the host "::1" and the port 8470. An empty host is refused.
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
  // The whole remainder must be a number: "80x" stops before its end, and "host:" has no digits to
  // read. Port 0 is accepted.
  return error == std::errc() && end == digits.data() + digits.size() && port >= 0 && port <= 65535;
}

// What the page and GET /api/v1/station show of a job.
service::Json JobOf(const std::string& file, const RunPlan& plan) {
  const station::RunRequest& request = plan.request;
  // Points into the plan's own work, so it is valid just as long as the plan is; everything taken
  // from it is copied into the JSON below.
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
  // The length is held in 32-bit words, so 16384 words show as 65536 bytes. The casts keep the low
  // 16 bits of each checksum, so 0x12345 is shown from 0x2345. The hash is taken from the facts,
  // which the caller must have filled in beforehand.
  service::Json job = {
      {"file", file},
      {"sha256", request.facts.imageSha256},
      {"model", std::string(McuModelAt(model).settingsName)},
      {"port", port},
      {"image_bytes", static_cast<std::int64_t>(image->lengthWords) * 4},
      {"file_checksum", Hex4(static_cast<std::uint16_t>(image->checksum))},
      {"project_checksum", Hex4(static_cast<std::uint16_t>(image->projectChecksum))}};
  if (plan.released) {
    job["name"] = plan.released->manifest.name;
    job["signer"] = station::Fingerprint(plan.released->signer);
  }
  return job;
}

// The events a stream client may be behind before it is told to reload: a few rounds of a full
// station.
constexpr std::size_t kStreamBacklog = 1024;

// A run's progress for the streams: once a whole percent of each operation (a 64 KB run has a
// thousand steps, and every stream client would wake for each), and its last step.
class ProgressThinner {
 public:
  // Remembers the operation and percent of the last event let through. With a total of 1000, step
  // 10 passes as 1 percent, steps 11 to 19 are held back and step 20 passes. Events of other types
  // pass without touching this state.
  [[nodiscard]] bool Passes(const service::Json& event) {
    if (event.value("type", "") != "progress") {
      return true;
    }
    const std::string operation = event.value("operation", "");
    const std::int64_t done = event.value("done", std::int64_t{0});
    const std::int64_t total = event.value("total", std::int64_t{0});
    // A total of zero counts as 0 percent, which avoids a division by zero.
    const std::int64_t percent = total > 0 ? done * 100 / total : 0;
    // A new operation passes even at the same percent, and the last step passes even if its
    // percent was already sent, so a client always sees an operation reach its end.
    if (operation == operation_ && percent == percent_ && done != total) {
      return false;
    }
    operation_ = operation;
    percent_ = percent;
    return true;
  }

 private:
  std::string operation_;
  // Below any real percent, so the first progress event passes.
  std::int64_t percent_ = -1;
};

// The options a job sent through the API may have, as pgm program's: flags and valued ones.
bool IsJobFlag(const std::string& name) {
  // Built once, on the first call. The configuration flags come with their leading "--", which is
  // cut off because the API and CLI11's single names are without it.
  static const std::set<std::string> kFlags = [] {
    std::set<std::string> flags = {"fuse", "power", "accept-checksum-error"};
    for (const std::string& flag : ConfigOptionFlags()) {
      flags.insert(flag.substr(2));
    }
    return flags;
  }();
  return kFlags.contains(name);
}
bool IsJobValue(const std::string& name) {
  return name == "port" || name == "model" || name == "serial" || name == "pvd" || name == "base";
}

// A name for the job's file in the station's own folder: its last part, with nothing but
// letters, digits, '.', '-' and '_' (so no name reaches beyond the folder); "job.bin" when
// none is given. Its extension tells a project (.qxprj) from an image.
std::string JobFileName(const std::string& given) {
  // Taking the last part first drops any folders: "../a b.bin" becomes "a b.bin" and then
  // "a_b.bin".
  std::string name = std::filesystem::path(given).filename().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') {
      c = '_';
    }
  }
  // A leading dot would give a hidden file or "..", and a name without a dot has no extension to
  // tell the kind of file by; both become "job.bin", so "firmware" does too.
  if (name.empty() || name.front() == '.' || name.find('.') == std::string::npos) {
    name = "job.bin";
  }
  return name;
}

// pgm program's command line for a job sent with `options` (the values as the API gives them).
bool JobArguments(const service::Json& options, const std::string& path,
                  std::vector<std::string>& arguments, std::string& error) {
  // The path comes first as the positional FILE. The order is the natural one; the caller reverses
  // it for CLI11.
  arguments = {path};
  for (const auto& [name, value] : options.items()) {
    // The name was used for the staged file and is no option of the command line.
    if (name == "name") {
      continue;
    }
    // A string is taken as it is, and anything else as its JSON text, so true and "true" mean the
    // same, and the number 1 works for a flag as well.
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    // A valued option first: --pvd is a configuration option that takes its level.
    if (IsJobValue(name)) {
      arguments.push_back("--" + name);
      arguments.push_back(text);
    } else if (IsJobFlag(name)) {
      // A flag has no "off" form on the command line, so false or 0 adds nothing, and any other
      // text is an error.
      if (text == "true" || text == "1") {
        arguments.push_back("--" + name);
      } else if (text != "false" && text != "0") {
        error = name + ": true or false";
        return false;
      }
    } else {
      error = name + ": no option of a job";
      return false;
    }
  }
  return true;
}

// Without a job FILE, a job's own options would be dropped: they are refused. Those of the
// station (the store, the serial source) stay.
bool JobOptionsLeftOut(const CLI::App& command) {
  // Reports every such option before answering. The result is true when none was given, which is
  // what lets serve go on.
  bool refused = false;
  for (const CLI::Option* option : command.get_options()) {
    const std::string& name = option->get_single_name();
    if (option->count() > 0 && (IsJobFlag(name) || IsJobValue(name))) {
      std::cerr << "pgm: --" << name << ": an option of the job, and serve is given no FILE\n";
      refused = true;
    }
  }
  return !refused;
}

}  // namespace

ServeCommand::ServeCommand(CLI::App& app)
    : serve_(app.add_subcommand(
          "serve", "run the station as a service: an HTTP/JSON API, its page and event stream")) {
  // Set before AddRunOptions, which registers --port for this kind; jobs sent through the API are
  // parsed with the same kind.
  options_.kind = RunOptions::Kind::Program;
  AddRunOptions(*serve_, options_);
  // A station may start without a job and have one loaded through the API.
  serve_->get_option("FILE")->required(false)->description(
      "image or project file of the job (none: load one through the API)");
  auto* which = serve_->add_option_group("boxes");
  which->add_option("--devices", slots_, "the slots of the station (as pgm devices lists them)")
      ->delimiter(',');
  which->add_flag("--all", all_, "every box in normal mode, as boxes come and go");
  // Exactly one of --devices and --all must be given, so the slots are either a fixed list or
  // whatever is plugged in.
  which->require_option(1);
  serve_->add_option("--listen", listen_,
                     "HOST:PORT of the API and page (default 127.0.0.1:8470); a host other than "
                     "the loopback interface needs --tokens");
  serve_->add_option("--server-name", serverNames_,
                     "a further name the station answers to (repeatable; its listen address, "
                     "localhost and this machine's name are answered to anyway)");
  serve_->add_option("--tokens", tokens_,
                     "file of lines \"operator TOKEN\" and \"engineer TOKEN\", readable by its "
                     "owner alone: every request then needs one");
  auto* certificate =
      serve_->add_option("--tls-cert", tlsCertificate_, "serve HTTPS with this certificate (PEM)");
  auto* key = serve_->add_option("--tls-key", tlsKey_, "... and this key (PEM)");
  // Each of the pair needs the other, so Run can take a certificate as the sign that a key was
  // given too.
  certificate->needs(key);
  key->needs(certificate);
  serve_->add_option("--control", control_,
                     "HOST:PORT of the line-control port for test rigs and PLCs (off by default); "
                     "a host other than the loopback interface needs --tokens");
  serve_->add_option("--max-clients", eventClients_, "event streams open at once (default 64)")
      ->check(CLI::Range(1, 1024));
  serve_
      ->add_option("--max-job-bytes", jobBytes_,
                   "the largest job file the API takes (default 64 MiB)")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 30));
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
  std::string controlHost;
  int controlPort = 0;
  if (!control_.empty()) {
    if (!SplitHostPort(control_, controlHost, controlPort)) {
      std::cerr << "pgm: --control: HOST:PORT, not " << control_ << "\n";
      return kExitUnusable;
    }
    // The control port can start runs as well, so it follows the same rule as --listen.
    if (!service::IsLoopback(controlHost) && tokens_.empty()) {
      std::cerr << "pgm: --control " << control_ << ": other hosts may reach it; give --tokens\n";
      return kExitUnusable;
    }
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
  // The job: the runs take the one loaded when they start; a job is loaded while no run is
  // under way, and no run starts while one is loaded.
  std::mutex jobMutex;
  // Null means no job is loaded. A plan is replaced as a whole and not altered once it is here, so
  // a run can go on using the one it holds; job is its JSON description and must change with it.
  std::shared_ptr<const RunPlan> plan;
  service::Json job;
  if (options_.file.empty()) {
    std::optional<station::SerialSourceSpec> source;
    if (std::string error; !app::ReadSerialSource(options_.station, source, error)) {
      std::cerr << "pgm: " << error << "\n";
      return kExitUnusable;
    }
    if (!JobOptionsLeftOut(*serve_)) {
      return kExitUnusable;
    }
  } else {
    int status = kExitUnusable;
    std::optional<RunPlan> first = PrepareRun(*serve_, options_, link.output, serials, status);
    if (!first) {
      return status;
    }
    // PrepareRun computes the hash along with the records' facts, which it skips under --records
    // none, but the page shows it in either case.
    if (first->request.facts.imageSha256.empty()) {
      first->request.facts.imageSha256 = station::FileSha256(options_.file);
    }
    plan = std::make_shared<const RunPlan>(std::move(*first));
    // The file's name, never the folder it is in.
    job = JobOf(std::filesystem::path(options_.file).filename().string(), *plan);
  }
  // Opened just to find out now, not at the first run, that the store cannot be used; the store is
  // let go again at once.
  if (!options_.station.none() && !OpenStore(options_.station, clock)) {
    return kExitRecords;
  }
  // Hands out the plan and its description as one pair, so a reader cannot get the plan of one job
  // with the JSON of another. Do not call it with jobMutex held: a std::mutex cannot be taken
  // twice by one thread.
  const auto currentPlan = [&] {
    std::lock_guard lock(jobMutex);
    return std::pair(plan, job);
  };
  std::optional<LoadedJobFolder> jobFolder;
  {
    std::error_code ec;
    std::string error;
    jobFolder = LoadedJobFolder::Open(std::filesystem::current_path(ec), error);
    if (!jobFolder) {
      std::cerr << "pgm: serve: no folder for the jobs sent: " << error << "\n";
      return kExitUnusable;
    }
  }
  const std::string stationName = station::ThisStation(options_.station.station).name;

  service::EventHub hub(kStreamBacklog, service::JsonText({{"schema", service::kEventSchemaVersion},
                                                           {"type", "reload"},
                                                           {"why", "the stream fell behind"}}));
  const auto publish = [&hub](const service::Json& event) {
    hub.Publish(service::JsonText(event));
  };
  // With --all the board starts without slots and learns them from look; with --devices it knows
  // them from the start.
  service::SlotBoard board(
      all_ ? std::vector<std::string>{} : slots_,
      [&link](const std::string& slot) { return link.slots.Label(slot); }, publish);
  SharedOutput shared({});
  const auto writeGate = std::make_shared<std::mutex>();
  // Runs one slot from start to end. The board sees every event before the streams do, and the
  // streams get progress thinned. The thinner belongs to this one run, so slots do not hold back
  // each other's percents.
  station::Gang gang(slots_, [&](const std::string& slot, std::size_t index, std::stop_token stop) {
    board.RunStarted(slot);
    EventOutput output(EventOutput::Style::Text, {index, slot, link.slots.Label(slot), &shared});
    ProgressThinner thinner;
    output.Forward([&board, &publish, &slot, &thinner](const service::Json& event) {
      board.RunEvent(slot, event);
      if (thinner.Passes(event)) {
        publish(event);
      }
    });
    // The job loaded when the run starts, kept by the run to its end.
    const std::shared_ptr<const RunPlan> runPlan = currentPlan().first;
    // The plan is not null here: start refuses before StartSlot when none is loaded, and a loaded
    // plan is replaced but not taken away.
    return RunSlot(output, link, *runPlan, options_.station, writeGate, slot, std::move(stop));
  });
  gang.OnEachEnd([&board](const station::SlotEnd& end) {
    const station::SlotOutcome& outcome = end.outcome;
    board.RunEnded(end.slot, outcome.end == station::SlotOutcome::End::Passed, outcome.result,
                   outcome.serial, end.seconds, outcome.systemCode, outcome.reason);
  });
  std::mutex presenceMutex;
  std::set<std::string> present;
  // Called from the device monitor and once from Run, so the set is guarded. The devices are
  // listed before the lock is taken, which keeps a slow listing from holding up start. With
  // --devices, boxes in slots that were not named are left out.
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
  // Takes jobMutex first and presenceMutex second; keep that order wherever both are needed.
  // jobMutex stays held through StartSlot, so loadJob either sees the run under way or finishes
  // before it starts.
  const auto start = [&](const std::string& slot) {
    const std::lock_guard jobLock(jobMutex);
    if (!plan) {
      return board.Knows(slot) ? service::StartAnswer::NoJob : service::StartAnswer::UnknownSlot;
    }
    {
      // The board may know a slot whose box is gone: that answers NoBox, while a slot the board
      // does not know answers UnknownSlot. The lock covers these two checks and is released before
      // the gang is asked.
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
  // A signed job's own serial source is the one its runs draw from.
  const auto serialSourceOf = [this](const RunPlan* plan) {
    if (plan != nullptr && plan->released && !plan->released->manifest.serialSource.empty()) {
      return plan->released->manifest.serialSource;
    }
    return options_.station.serialSource.empty() ? std::string("clock")
                                                 : options_.station.serialSource;
  };
  actions.station = [&] {
    const auto current = currentPlan();
    const service::UnitFigures figures = board.JobFigures();
    const std::string& records = options_.station.records;
    return service::Json{{"name", stationName},
                         {"version", PGM_VERSION},
                         {"store", station::StoreKindName(station::KindOfStore(records))},
                         {"serial_source", serialSourceOf(current.first.get())},
                         {"job", current.second},
                         {"counts", {{"passed", figures.passed}, {"failed", figures.failed}}}};
  };
  actions.start = start;
  // Each slot is started by itself, so one that is busy does not keep the others from starting.
  // With slot A free and B running, the answer is started ["A"] and not_started {"B": "busy"}.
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
        case service::StartAnswer::NoJob:
          notStarted[slot.name] = "no job";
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
  // Holds jobMutex from the check for runs to the swap of the plan, so no run can start in
  // between. Each refusal returns before that swap and leaves the earlier job in force: 409 while
  // a run is under way, 400 when the job or its options are refused, 500 when the file cannot be
  // kept.
  actions.loadJob = [&](const std::string& body, const service::Json& given) {
    const std::lock_guard jobLock(jobMutex);
    for (const service::SlotView& slot : board.Slots()) {
      if (gang.Running(slot.name)) {
        return service::JobAnswer{409, "a run is under way in slot " + slot.name, {}};
      }
    }
    const std::string name =
        JobFileName(given.contains("name") && given["name"].is_string() ? given["name"] : "");
    std::string error;
    const std::optional<std::filesystem::path> staged = jobFolder->Stage(name, body, error);
    if (!staged) {
      return service::JobAnswer{500, "the job's file cannot be kept: " + error, {}};
    }
    const std::string path = staged->string();
    // What is said of the job names its file, never the station's folders.
    const auto named = [&path, &name](std::string text) {
      for (auto at = text.find(path); at != std::string::npos; at = text.find(path, at)) {
        text.replace(at, path.size(), name);
      }
      return text;
    };
    std::vector<std::string> arguments;
    if (!JobArguments(given, path, arguments, error)) {
      return service::JobAnswer{400, error, {}};
    }
    // A fresh command for each job, because PrepareRun asks how often an option was given, and
    // counts from serve's own command line or an earlier job would mislead it.
    CLI::App command;
    RunOptions jobOptions;
    jobOptions.kind = RunOptions::Kind::Program;
    AddRunOptions(command, jobOptions);
    std::reverse(arguments.begin(), arguments.end());  // as CLI11 takes a vector
    try {
      command.parse(arguments);
    } catch (const CLI::ParseError& refused) {
      return service::JobAnswer{400, named(refused.what()), {}};
    }
    jobOptions.station = options_.station;
    // A signed job brings its own serial source; the station's is for the jobs that do not.
    if (station::LooksLikeJobFile(
            {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()})) {
      // PrepareRun refuses a source that differs from the manifest's, so leaving the station's in
      // place would turn such a job away.
      jobOptions.station.serialSource.clear();
    }
    // The station's trust is its own; under a signed job, only a signed job follows it.
    jobOptions.trust = options_.trust;
    // Once a signed job is loaded, this keeps an unsigned one from replacing it. The plan is read
    // directly because jobMutex is already held here.
    jobOptions.requireSigned = options_.requireSigned || (plan && plan->released.has_value());
    // What loading the job says goes to the station's output; its refusals and message boxes
    // are the answer's reason too.
    std::ostringstream refusals;
    std::vector<std::string> messages;
    EventOutput output(EventOutput::Style::Text);
    output.Forward([&messages](const service::Json& event) {
      if (event.value("type", "") == "message") {
        messages.push_back(event.value("text", ""));
      }
    });
    int loadStatus = kExitUnusable;
    std::optional<RunPlan> loaded =
        PrepareRun(command, jobOptions, output, serials, loadStatus, refusals);
    if (!loaded) {
      // Refusals come first, then one line for each message box. The station's error output gets
      // the text with its line ends; the answer gets it without the trailing ones, or a general
      // sentence when nothing was said.
      std::string why = named(refusals.str());
      for (const std::string& message : messages) {
        why += named(message) + "\n";
      }
      std::cerr << why;
      while (!why.empty() && why.back() == '\n') {
        why.pop_back();
      }
      return service::JobAnswer{400, why.empty() ? "the job was refused" : why, {}};
    }
    // PrepareRun was given the staged path as the file, so the records would otherwise be handed
    // that path and not the job's name.
    loaded->request.facts.fileName = name;
    if (loaded->request.facts.imageSha256.empty()) {
      loaded->request.facts.imageSha256 = station::FileSha256(path);
    }
    // Comes before the swap, so when keeping fails the earlier job is still the loaded one.
    if (!jobFolder->Keep(name, given, error)) {
      return service::JobAnswer{500, "the job's file cannot be kept: " + error, {}};
    }
    plan = std::make_shared<const RunPlan>(std::move(*loaded));
    job = JobOf(name, *plan);
    board.JobLoaded();
    // The job's fields are laid flat beside schema and type; JobOf uses neither of these two
    // names, so nothing is overwritten.
    service::Json event = {{"schema", service::kEventSchemaVersion}, {"type", "job"}};
    for (const auto& [key, value] : job.items()) {
      event[key] = value;
    }
    publish(event);
    std::cout << "pgm serve: job " << name << " loaded (" << job["sha256"].get<std::string>() << ")"
              << std::endl;
    return service::JobAnswer{200, {}, job};
  };
  // Opens the store anew for each query, for reading alone, and closes it on return. Without a
  // store the answer is an empty list and not an error; false comes with the reason in error.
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

  // A job loaded through the API before a restart is taken up again, as it was loaded; a job
  // given on the command line stands instead.
  if (options_.file.empty()) {
    std::string error;
    // Goes through loadJob with the kept bytes and options, so the job meets the same checks as
    // when it was sent. A refusal is reported and serve goes on without a job; when nothing was
    // kept and no error was given, nothing is said.
    if (const std::optional<LoadedJobFolder::Kept> kept = jobFolder->Previous(jobBytes_, error)) {
      const service::JobAnswer answer = actions.loadJob(kept->bytes, kept->options);
      if (answer.status != 200) {
        std::cerr << "pgm serve: the job loaded before, " << kept->name
                  << ", is not taken up again: " << answer.error << "\n";
      }
    } else if (!error.empty()) {
      std::cerr << "pgm serve: the job loaded before is not taken up again: " << error << "\n";
    }
  }

  // Built before the API, whose construction moves the tokens away.
  service::ControlPort control(actions, board, tokens);
  service::HttpApi api(actions, board, hub, std::move(tokens),
                       {.jobBytes = jobBytes_, .eventClients = eventClients_, .http = {}},
                       serverNames_);
  std::string error;
  if (!tlsCertificate_.empty() && !CheckPrivateFile(tlsKey_, error)) {
    std::cerr << "pgm: --tls-key: " << error << "\n";
    return kExitUnusable;
  }
  if (!tlsCertificate_.empty() && !api.UseTls(tlsCertificate_, tlsKey_, error)) {
    std::cerr << "pgm: --tls-cert: " << error << "\n";
    return kExitUnusable;
  }
  // Listening comes before the monitor and the control port, so an address already in use ends the
  // command early; requests are served from Serve on.
  if (!api.Listen(host, port, error)) {
    std::cerr << "pgm: --listen: " << error << "\n";
    return kExitUnusable;
  }
  // The monitor and the watcher are declared after everything their callbacks touch, so they are
  // destroyed first on every way out. Keep that order.
  const std::unique_ptr<DeviceMonitor> monitor =
      app::MakeDeviceMonitor(env.deviceOptions, *env.source);
  if (!monitor || !monitor->Start(look)) {
    std::cerr << "pgm: serve: device changes cannot be watched here\n";
    return kExitUnusable;
  }
  if (!control_.empty() && !control.Start(controlHost, controlPort, error)) {
    std::cerr << "pgm: --control: " << error << "\n";
    return kExitUnusable;
  }
  // Finds the boxes that are already plugged in. The monitor is running by now, so a box that
  // arrives around this moment is not missed.
  look();
  // On a stop signal the gang is told first, then the API, whose stop lets Serve below return.
  const app::StopSignalWatcher watcher([&] {
    gang.StopAll();
    api.Stop();
  });
  // Prints the port the server reports and not the one parsed, since with port 0 the system picks
  // the number. The API's line below does the same.
  if (!control_.empty()) {
    std::cout << "pgm serve: control " << controlHost << ":" << control.port() << std::endl;
  }
  std::cout << "pgm serve: " << (tlsCertificate_.empty() ? "http" : "https") << "://" << host << ":"
            << api.port() << "/" << std::endl;
  api.Serve();
  // First the control port and the monitor stop, so neither brings new work. The gang is stopped
  // here too, as Serve may return without a signal, and then its runs are waited for. The hub
  // closes last because runs publish to it until they end. The gang's result is dropped: a failed
  // unit does not make the service's exit status a failure.
  control.Stop();
  monitor->Stop();
  gang.StopAll();
  static_cast<void>(gang.Finish());
  hub.Close();
  return kExitSuccess;
}

}  // namespace pgm::cli
