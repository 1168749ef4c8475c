/*
 * Turns the options of a programming run into a plan that fits every box, and runs that plan on
 * one box at a time. PrepareRun refuses options that do not go together, loads the job through
 * JobLoader, lets a signed job's manifest add its terms, and stores one of three kinds of work in
 * the request: download, SWD or multiwire. RunPlanOn copies that request, fills in what the
 * connected box reports about itself, and turns the outcome into an exit status. The plan stays
 * unchanged throughout, so one preparation serves a single box as well as a gang.
 */
#include "cli/run_plan.h"

#include <filesystem>
#include <iostream>
#include <span>
#include <type_traits>
#include <variant>

#include "app/trusted_keys_choice.h"
#include "cli/box_session.h"
#include "cli/exit_status.h"
#include "cli/job_loader.h"
#include "image/image_placing.h"
#include "station/job_file.h"
#include "station/run_facts.h"
#include "station/serial_source.h"
#include "station/signing_keys.h"

namespace pgm::cli {
namespace {

// The SWD run writes the firmware words alone, and the window disables the fuse, serial and
// configuration controls on that port; the download sends no fuse choice. Such an option would be
// silently dropped, so it is refused.
std::vector<std::string> UnusedBySwd() {
  std::vector<std::string> options = {"--fuse", "--serial", "--serial-source"};
  const std::vector<std::string> config = ConfigOptionFlags();
  options.insert(options.end(), config.begin(), config.end());
  return options;
}
const std::vector<std::string> kUnusedByDownload = {"--fuse"};

// Names each unused option before answering, so the user sees all of them in one go. CLI11's
// get_option throws for a name the command does not have, so every name passed in must be
// registered on that command.
bool RefuseUnused(const CLI::App& command, std::span<const std::string> options, const char* user,
                  std::ostream& errors) {
  bool refused = false;
  for (const std::string& option : options) {
    if (command.get_option(option)->count() > 0) {
      errors << "pgm: " << option << ": " << user << " does not use it\n";
      refused = true;
    }
  }
  return refused;
}

}  // namespace

// Set options.kind before the call: it decides whether --port exists at all. The options are bound
// by reference, so the struct has to live until the command line is parsed.
void AddRunOptions(CLI::App& command, RunOptions& options) {
  command.add_option("FILE", options.file, "image or project file")->required();
  if (options.kind == RunOptions::Kind::Program) {
    command.add_option("--port", options.port, "programming port (default multiwire)")
        ->check(CLI::IsMember({"multiwire", "swd"}));
  }
  command.add_flag("--accept-checksum-error", options.acceptChecksumError,
                   "use a project whose stored checksum does not match its content");
  AddConfigOptions(command, options.config);
  app::AddSerialSourceOption(command, options.station);
  app::AddStoreOptions(command, options.station);
  command.add_option("--trust", options.trust,
                     "the public key (.pub) or folder of them that a signed job must be signed "
                     "by (default /etc/pgm-tools/trusted-keys/)");
  command.add_flag("--require-signed", options.requireSigned,
                   "take only a signed job, whole and signed by a trusted key");
}

namespace {

// The keys a signed job must be signed by: --trust, else the station's folder when it has one.
bool TrustOptions(const RunOptions& options, JobLoader& loader, std::ostream& errors) {
  // Having no keys is no failure here. The loader then gets an empty set together with the reason
  // in whyNone, and a false return is left for a --trust choice that could not be made.
  std::optional<station::TrustedKeys> keys;
  std::string whyNone;
  std::string error;
  if (!app::ChooseTrustedKeys(options.trust, keys, whyNone, error)) {
    errors << "pgm: " << error << "\n";
    return false;
  }
  loader.TrustKeys(std::move(keys), std::move(whyNone), options.requireSigned);
  return true;
}

}  // namespace

std::optional<RunPlan> PrepareRun(const CLI::App& command, const RunOptions& options,
                                  EventOutput& output, ops::SerialSource& serials, int& status,
                                  std::ostream& errors) {
  // Every early return below relies on this status; it becomes success just before the finished
  // plan is returned.
  status = kExitUnusable;
  const bool download = options.kind == RunOptions::Kind::Download;
  bool swd = !download && options.port == "swd";
  if ((swd && RefuseUnused(command, UnusedBySwd(), "programming through SWD", errors)) ||
      (download && RefuseUnused(command, kUnusedByDownload, "the stand-alone download", errors))) {
    return std::nullopt;
  }
  RunPlan plan;
  station::RunRequest& request = plan.request;
  if (!options.station.serialSource.empty() && !options.config.serial.empty()) {
    errors << "pgm: --serial-source: --serial names the numbers already\n";
    return std::nullopt;
  }
  std::optional<station::SerialSourceSpec> serialSource;
  if (std::string error; !app::ReadSerialSource(options.station, serialSource, error)) {
    errors << "pgm: " << error << "\n";
    return std::nullopt;
  }

  JobLoader loader(output, serials, errors);
  if (!TrustOptions(options, loader, errors)) {
    return std::nullopt;
  }
  // An image is measured against the model it is programmed for; a project brings its own, which
  // the option then changes.
  if ((!options.config.model.empty() && !loader.SelectModel(options.config.model)) ||
      !loader.OpenForUse(options.file, options.config.base, options.acceptChecksumError,
                         download ? "downloads it" : "programs it")) {
    return std::nullopt;
  }
  // A signed job brings its port unless one is given (and then it must be the job's).
  const std::optional<station::ReleasedJob>& released = loader.released();
  // The count is asked, not the text, because options.port reads "multiwire" both when it was
  // typed and when it was left out. A signed SWD job without --port therefore turns swd to true,
  // while an explicit --port keeps the value set above.
  if (released && !download && command.get_option("--port")->count() == 0) {
    swd = loader.job().port == ProgrammingPort::Swd;
  }
  // The download names its own port in its set-up and leaves the selection as it is.
  std::optional<ProgrammingPort> port;
  if (!download) {
    port = swd ? ProgrammingPort::Swd : ProgrammingPort::MultiWire;
  }
  if (!loader.ApplyOptions(options.config, port)) {
    return std::nullopt;
  }
  if (released) {
    const station::JobManifest& manifest = released->manifest;
    // A unit limit and patches need a count kept across units. A download has no station beside
    // each unit and --records none has no store, so both are refused before the terms go into the
    // request.
    if (manifest.countLimit || !manifest.patches.empty()) {
      if (download) {
        errors << "pgm: " << options.file
               << ": a job with a unit limit or patches is not downloaded: the box would program "
                  "units on its own\n";
        return std::nullopt;
      }
      if (options.station.none()) {
        errors << "pgm: --records none: the job's unit limit and patches are kept by a store\n";
        return std::nullopt;
      }
      request.units = station::TermsOf(released->id, manifest);
    }
    if (!manifest.serialSource.empty()) {
      // The two sources are compared as text, so the option has to be spelled exactly as in the
      // manifest. When they agree, or the option is absent, the manifest's source replaces
      // whatever the options gave.
      if (!options.station.serialSource.empty() &&
          options.station.serialSource != manifest.serialSource) {
        errors << "pgm: --serial-source: the signed job's numbers come from "
               << manifest.serialSource << "\n";
        return std::nullopt;
      }
      if (options.station.none()) {
        errors << "pgm: --records none: the signed job's serial numbers come from a store\n";
        return std::nullopt;
      }
      serialSource = station::ParseSerialSource(manifest.serialSource).spec;
    }
  }
  const station::Job& job = loader.job();
  const ops::Target target = station::TargetOf(job);
  const ops::ImageRecord image = ImageForRun(job.image);
  if (download) {
    ops::Download run;
    run.image = image;
    run.model = target.model;
    run.power = target.power;
    // A source named makes the box write numbers, and they are the store's.
    run.boxSerials = job.programSerial || serialSource.has_value();
    run.boxGeneratesSerials = job.autoMakeId || serialSource.has_value();
    request.work = std::move(run);
  } else if (swd) {
    // Connected is a placeholder, since no box is known yet; RunPlanOn overwrites lastConnection
    // with the result of the real connection.
    request.work = ops::SwdRun{image, target, {}, ops::ConnectionResult::Connected};
  } else {
    ops::MultiWireRun run;
    run.image = image;
    run.target = target;
    run.writeFuse = job.fuse;
    run.serial = station::SerialPolicyOf(job, nullptr);
    // A source named means each attempt draws its number from it.
    if (serialSource) {
      run.serial.kind = ops::SerialPolicy::Kind::Next;
    }
    run.attempts.endsOnStop = true;
    request.work = std::move(run);
  }
  request.serialSource = std::move(serialSource);
  plan.released = released;
  // These facts read request.work, so the work must be in place by now. Under --records none they
  // stay empty, the file's SHA-256 included, and a caller that wants to show the hash has to
  // compute it itself.
  if (!options.station.none()) {
    request.facts = station::FactsOfRun(job.image, station::OperationOf(request.work), target.model,
                                        options.file, {}, std::nullopt, std::nullopt);
    // Read once for every box the plan goes to.
    request.facts.imageSha256 = station::FileSha256(options.file);
    if (released) {
      request.facts.jobId = released->id;
      request.facts.jobName = released->manifest.name;
      request.facts.jobSigner = station::Fingerprint(released->signer);
    }
  }
  status = kExitSuccess;
  return plan;
}

BoxRunEnd RunPlanOn(BoxSession& session, const RunPlan& plan, station::RecordStore* store) {
  BoxRunEnd end;
  if (!session.Connect()) {
    end.status = kExitFailure;
    return end;
  }
  end.connected = true;
  const ops::Connection& connection = session.connection();
  // A copy, because the box's own facts are written into it and the request is then moved into the
  // run; the plan has to stay as it was for the next box.
  station::RunRequest request = plan.request;
  // Each kind of work takes the connection's result, but just the multiwire run has a field for
  // the programmer's ID, which becomes 0 when the box gave none.
  std::visit(
      [&connection](auto& work) {
        using Work = std::decay_t<decltype(work)>;
        work.lastConnection = connection.result;
        if constexpr (std::is_same_v<Work, ops::MultiWireRun>) {
          work.programmerId = connection.programmerId.value_or(0);
        }
      },
      request.work);
  if (store) {
    request.store = store;
    request.facts.boxPath = session.boxPath();
    request.facts.slot = session.boxSlot();
    request.facts.slotLabel = session.boxLabel();
    request.facts.programmerId = connection.programmerId;
    request.facts.firmwareVersion = connection.firmwareVersion;
  }
  const station::RunOutcome outcome =
      station::Run(session.context(), session.serials(), std::move(request));
  session.EndProgress();
  // At the job's unit limit the result comes from the outcome itself, not from the session's last
  // attempt. The status is a failure when that was recorded, and a records error when it was not.
  if (outcome.readiness == station::AttemptRecorder::Readiness::LimitReached) {
    end.status = outcome.recorded ? kExitFailure : kExitRecords;
    end.result = std::visit([](auto result) { return std::string(ops::ResultName(result)); },
                            outcome.result);
    return end;
  }
  // For any other state than Ready the records are at fault, so the result stays empty and the
  // status says so.
  if (outcome.readiness != station::AttemptRecorder::Readiness::Ready) {
    end.status = kExitRecords;
    return end;
  }
  if (const std::optional<BoxSession::AttemptSeen>& last = session.lastAttempt()) {
    end.result = last->result;
    end.serial = last->serialNumber;
  }
  // Recording outranks the unit's result: a unit that passed but could not be recorded ends with
  // kExitRecords, not with success.
  end.status = !outcome.recorded ? kExitRecords : outcome.passed ? kExitSuccess : kExitFailure;
  return end;
}

}  // namespace pgm::cli
