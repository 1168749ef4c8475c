/*
 * Reads a store of production records and serial numbers and prints it as a table, CSV, JSON Lines
 * or events. The constructor builds the two command groups; Run guards Read with a stop-signal
 * watcher, and Read checks the store's path, opens it for reading and passes it to the handler of
 * the subcommand that was parsed. Show and Export fetch rows through the same Attempts call and
 * share RecordJson for their JSON fields. Verify and SerialStatus also tell what waits in the
 * local journal; when the store cannot be opened, that is worked out from its path instead.
 */
#include "cli/records_commands.h"
#include "app/stop_signal_watcher.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#include "cli/event_output.h"
#include "cli/exit_status.h"
#include "cli/json_text.h"
#include "common/atomic_file_writer.h"
#include "common/file_reason.h"
#include "common/hex_format.h"
#include "station/record_time.h"

namespace pgm::cli {
namespace {

using station::StoredAttempt;

// A number the store did not hand out is marked with where it came from.
std::string SerialText(const station::AttemptRecord& r) {
  if (!r.serial) {
    return "-";
  }
  std::string text = Hex8(static_cast<std::uint32_t>(*r.serial));
  // A record that names no source gets no mark either, just as one from the store.
  if (!r.serialFrom.empty() && r.serialFrom != station::kSerialFromStore) {
    text += " " + r.serialFrom;
  }
  return text;
}

// A failed attempt carries its code behind the result: "verify" with code 5 reads "verify (5)".
std::string ResultText(const station::AttemptRecord& r) {
  return r.passed ? std::string("passed") : r.result + " (" + std::to_string(r.systemCode) + ")";
}

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return quoted + "\"";
}

// A missing value gives an empty field, which keeps it apart from a real 0.
std::string OptionalText(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : std::string();
}

// The names stand in the same order as the values in CsvLine's `fields`. Nothing ties the two
// together at compile time, so a column added, moved or dropped here must change there at the same
// place.
constexpr const char* kCsvHeader =
    "station,seq,started_utc,ended_utc,box_path,programmer_id,firmware_version,operation,port,"
    "model,attempt,file_name,image_sha256,file_crc,project_crc,config_words,serial,passed,result,"
    "system_code,duration_ms,lines,prev_hash,hash,slot,slot_label,serial_from,job_id,job_name,"
    "job_signer,patches";

std::string CsvLine(const StoredAttempt& a) {
  const station::AttemptRecord& r = a.record;
  const std::string fields[] = {r.station,
                                std::to_string(a.seq),
                                r.started,
                                r.ended,
                                r.boxPath,
                                OptionalText(r.programmerId),
                                OptionalText(r.firmwareVersion),
                                r.operation,
                                r.port,
                                r.model,
                                std::to_string(r.attempt),
                                r.fileName,
                                r.imageSha256,
                                Hex4(static_cast<std::uint32_t>(r.fileCrc)),
                                Hex4(static_cast<std::uint32_t>(r.projectCrc)),
                                r.configWords,
                                r.serial ? Hex8(static_cast<std::uint32_t>(*r.serial)) : "",
                                r.passed ? "1" : "0",
                                r.result,
                                std::to_string(r.systemCode),
                                std::to_string(r.durationMs),
                                r.lines,
                                a.prevHash,
                                a.hash,
                                r.slot,
                                r.slotLabel,
                                r.serialFrom,
                                r.jobId,
                                r.jobName,
                                r.jobSigner,
                                r.patches};
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) {
      line += ',';
    }
    line += CsvField(field);
  }
  // Rows end with CR LF, as the header line does in Export.
  return line + "\r\n";
}

}  // namespace

// Stands outside the unnamed namespaces, so other source files can call it. The CRCs are hex text
// as in the CSV, but the serial goes through OrNull instead of Hex8, and a missing programmer ID,
// firmware version or serial takes the same way.
Json RecordJson(const StoredAttempt& a) {
  const station::AttemptRecord& r = a.record;
  return {
      {"station", r.station},
      {"seq", a.seq},
      {"started_utc", r.started},
      {"ended_utc", r.ended},
      {"box_path", r.boxPath},
      {"slot", r.slot},
      {"slot_label", r.slotLabel},
      {"programmer_id", OrNull(r.programmerId)},
      {"firmware_version", OrNull(r.firmwareVersion)},
      {"operation", r.operation},
      {"port", r.port},
      {"model", r.model},
      {"attempt", r.attempt},
      {"file_name", r.fileName},
      {"image_sha256", r.imageSha256},
      {"file_crc", Hex4(static_cast<std::uint32_t>(r.fileCrc))},
      {"project_crc", Hex4(static_cast<std::uint32_t>(r.projectCrc))},
      {"config_words", r.configWords},
      {"serial", OrNull(r.serial)},
      {"serial_from", r.serialFrom},
      {"passed", r.passed},
      {"result", r.result},
      {"system_code", r.systemCode},
      {"duration_ms", r.durationMs},
      {"lines", r.lines},
      {"job_id", r.jobId},
      {"job_name", r.jobName},
      {"job_signer", r.jobSigner},
      {"patches", r.patches},
      {"prev_hash", a.prevHash},
      {"hash", a.hash},
  };
}

namespace {

std::string JsonLine(const StoredAttempt& a) {
  return JsonText(RecordJson(a)) + "\n";
}

// The same fields as a JSON Lines row, plus the "type" that tells a record from the other events.
Json RecordEvent(const StoredAttempt& a) {
  Json json = {{"type", "record"}};
  // Held in a variable because items() refers to the object it is called on; a temporary might be
  // gone before the loop reads it.
  const Json fields = RecordJson(a);
  for (const auto& [name, value] : fields.items()) {
    json[name] = value;
  }
  return json;
}

// What waits in the local journal, when anything does.
void SayWaiting(EventOutput& output, const std::filesystem::path& journal, std::int64_t waiting) {
  // The event is emitted for a count of 0 too; only the text line needs something waiting.
  output.Emit(Json{{"type", "journal"}, {"journal", journal.string()}, {"waiting", waiting}});
  if (!output.json() && waiting > 0) {
    std::cout << "waiting in the local journal " << journal.string() << ": " << waiting
              << " (forwarded when a run finds the store)\n";
  }
}

}  // namespace

// The subcommands are added to records_ and serials_, so those two must be initialised before
// them. C++ follows the order in which the class declares its members, not the order of this list,
// so moving a declaration can break this.
RecordsCommands::RecordsCommands(CLI::App& app)
    : records_(app.add_subcommand("records", "the production records of a station's store")),
      show_(records_->add_subcommand("show", "list the attempts recorded, oldest first")),
      export_(records_->add_subcommand("export",
                                       "write every record, every field, as CSV or "
                                       "JSON Lines")),
      verify_(records_->add_subcommand("verify",
                                       "check every station's chain of records: exit "
                                       "0 when all are whole, 1 naming the first "
                                       "row that is not")),
      serials_(app.add_subcommand("serials", "the serial numbers a store has handed out")),
      status_(serials_->add_subcommand("status",
                                       "how many are reserved, committed and voided, "
                                       "and each counter's and list's next")) {
  // Each group takes exactly one subcommand; Read relies on this when it picks its handler.
  records_->require_subcommand(1);
  serials_->require_subcommand(1);
  // The four share one store_, since a command line picks only one of them. This must come before
  // the get_option call below, which throws when --station has not been added yet.
  for (CLI::App* command : {show_, export_, verify_, status_}) {
    app::AddStoreOptions(*command, store_);
  }
  show_->get_option("--station")
      ->description("only the attempts of this station (default: every station's)");
  show_->add_option("--last", last_, "only the last N")->check(CLI::PositiveNumber);
  show_->add_option("--serial", serial_, "only the attempts at this serial number (hex)")
      ->check(CLI::Validator(
          [](const std::string& value) {
            // An empty string accepts the value. Eight hex digits reach at most FFFFFFFF, or
            // 4294967295, so the std::stoul in Show can neither overflow nor meet text that is no
            // number.
            return !value.empty() && value.size() <= 8 &&
                           value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos
                       ? std::string()
                       : std::string("--serial takes 1 to 8 hex digits");
          },
          "HEX"));
  show_
      ->add_option("--since", since_,
                   "only the attempts started at or after this UTC time "
                   "(2026-12-17, 2026-12-17T04:30, ...)")
      ->check(CLI::Validator(
          [](const std::string& value) {
            return station::IsRecordTime(value) ? std::string()
                                                : std::string(
                                                      "--since takes a UTC time such as "
                                                      "2026-12-17T04:30");
          },
          "TIME"));
  auto* format = export_->add_option_group("format");
  format->add_flag("--csv", csv_, "comma-separated values, a header line first");
  format->add_flag("--jsonl", jsonl_, "one JSON object a line");
  // Exactly one of the two flags must be given, so Export tests csv_ alone and takes false to mean
  // JSON Lines.
  format->require_option(1);
  export_->add_option("-o,--output", output_,
                      "write to this file (replaced whole) instead of "
                      "standard output");
}

// The watcher is made before Read starts and outlives it, so it covers the whole of the work;
// StatusAfterStop then settles the exit status from the watcher and Read's own result.
int RecordsCommands::Run(const CommandEnv& env) const {
  const app::StopSignalWatcher watcher;
  return StatusAfterStop(watcher, Read(env.output));
}

int RecordsCommands::Read(EventOutput& output) const {
  // A store that is not there yet is not made by a command that only reads it; one whose folder
  // this user may not search is named with the system's reason.
  if (!store_.none() && store_.records.find("://") == std::string::npos) {
    std::error_code error;
    // A value holding "://" is not taken for a file path and skips this check. For a path, a file
    // that is simply missing leaves `error` clear, so the two messages below do not mix; testing
    // `there` first would report a folder that cannot be searched as a missing store.
    const bool there = std::filesystem::exists(store_.records, error);
    if (error) {
      std::cerr << "pgm: records " << store_.records << ": "
                << FileReasonClause(FileReason::System(error.value())) << "\n";
      return kExitRecords;
    }
    if (!there) {
      std::cerr << "pgm: records " << store_.records << ": no such store\n";
      return kExitRecords;
    }
  }
  if (store_.none()) {
    std::cerr << "pgm: --records: none keeps no records to read\n";
    return kExitUnusable;
  }
  const SystemClock clock;
  // Reading changes nothing: an auditor's read access is enough, and a full disk is no trouble.
  const std::unique_ptr<station::RecordStore> store =
      OpenStore(store_, clock, station::StoreAccess::ReadOnly);
  if (!store) {
    // Attempts may be waiting on this machine even when the store cannot be opened. Whatever the
    // journal says, the status stays kExitRecords.
    SayPendingOfUnreachable(output);
    return kExitRecords;
  }
  if (show_->parsed()) {
    return Show(*store, output);
  }
  if (export_->parsed()) {
    return Export(*store, output);
  }
  if (verify_->parsed()) {
    return Verify(*store, output);
  }
  // With the three record commands ruled out, only serials status is left.
  return SerialStatus(*store, output);
}

int RecordsCommands::Show(station::RecordStore& store, EventOutput& output) const {
  station::AttemptQuery query;
  query.last = last_;
  // --station names whose records are shown; without it, every station's.
  if (show_->get_option("--station")->count() > 0) {
    query.station = store_.station;
  }
  if (!serial_.empty()) {
    // Read as base 16, so "1F" asks for serial 31.
    query.serial = static_cast<std::int64_t>(std::stoul(serial_, nullptr, 16));
  }
  if (!since_.empty()) {
    query.since = since_;
  }
  std::vector<StoredAttempt> rows;
  if (store.Attempts(query, rows) != station::StoreResult::Ok) {
    std::cerr << "pgm: records: " << store.lastError() << "\n";
    return kExitRecords;
  }
  // The events go out before the table, and under --json the method returns right after them,
  // which keeps the table off standard output.
  for (const StoredAttempt& row : rows) {
    output.Emit(RecordEvent(row));
  }
  if (output.json()) {
    return kExitSuccess;
  }
  std::printf("%-24s  %-12s  %5s  %-16s  %-14s  %-5s  %-17s  %-24s  %8s  %s\n", "STARTED (UTC)",
              "STATION", "SEQ", "SLOT", "OPERATION", "MODEL", "SERIAL", "RESULT", "SECONDS",
              "FILE");
  for (const StoredAttempt& row : rows) {
    const station::AttemptRecord& r = row.record;
    // Slot "2" with the label "left" shows as "2 (left)"; when both are empty the table prints
    // "-".
    const std::string slot = r.slotLabel.empty() ? r.slot : r.slot + " (" + r.slotLabel + ")";
    // The widths pad but do not cut, so a long value pushes the rest of its row to the right. They
    // repeat those of the heading above and must change with them. Milliseconds become seconds
    // with one decimal: 1540 prints as 1.5.
    std::printf("%-24s  %-12s  %5lld  %-16s  %-14s  %-5s  %-17s  %-24s  %8.1f  %s\n",
                r.started.c_str(), r.station.c_str(), static_cast<long long>(row.seq),
                slot.empty() ? "-" : slot.c_str(), r.operation.c_str(), r.model.c_str(),
                SerialText(r).c_str(), ResultText(r).c_str(),
                static_cast<double>(r.durationMs) / 1000.0, r.fileName.c_str());
  }
  // Output is buffered, so a write error may show only at the flush, which therefore decides the
  // status.
  return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
}

int RecordsCommands::Export(station::RecordStore& store, EventOutput& output) const {
  std::vector<StoredAttempt> rows;
  // A default query, with none of the filters Show sets.
  if (store.Attempts({}, rows) != station::StoreResult::Ok) {
    std::cerr << "pgm: records: " << store.lastError() << "\n";
    return kExitRecords;
  }
  // The header is there even with no rows: an empty store exports as one line of CSV, or as empty
  // JSON Lines.
  std::string text = csv_ ? std::string(kCsvHeader) + "\r\n" : std::string();
  for (const StoredAttempt& row : rows) {
    text += csv_ ? CsvLine(row) : JsonLine(row);
  }
  // Here the text built above is put aside and --csv or --jsonl makes no difference. With -o the
  // text still goes to the file in the chosen format, --json or not.
  if (output_.empty() && output.json()) {
    // Standard output carries events only: each record is one.
    for (const StoredAttempt& row : rows) {
      output.Emit(RecordEvent(row));
    }
    return kExitSuccess;
  }
  if (output_.empty()) {
    std::cout << text << std::flush;
    // The stream is tested after the flush, so a failed write ends in kExitFailure.
    return std::cout ? kExitSuccess : kExitFailure;
  }
  if (const FileWriteResult written = ReplaceFile(output_, text); !written.ok()) {
    std::cerr << "pgm: " << output_ << ": " << FileReasonText(written.reason()) << "\n";
    return kExitFailure;
  }
  return kExitSuccess;
}

int RecordsCommands::Verify(station::RecordStore& store, EventOutput& output) const {
  std::optional<station::ChainBreak> broken;
  // The result says whether the check could be made, `broken` what it found. So a store that
  // cannot be read ends in kExitRecords, and a chain that is not whole in kExitFailure.
  if (store.Verify(broken) != station::StoreResult::Ok) {
    std::cerr << "pgm: records: " << store.lastError() << "\n";
    return kExitRecords;
  }
  // The station, row and reason are added only when there is a break.
  Json chain = {{"type", "chain"}, {"whole", !broken}};
  if (broken) {
    chain["station"] = broken->station;
    chain["row"] = broken->seq;
    chain["why"] = broken->why;
  }
  output.Emit(chain);
  if (broken) {
    if (!output.json()) {
      std::cout << "records: station " << broken->station << ", row " << broken->seq << ": "
                << broken->why << "\n";
    }
    return kExitFailure;
  }
  if (!output.json()) {
    std::cout << "records: every chain is whole\n";
  }
  // Even with whole chains the status is kExitRecords when the waiting count cannot be read. After
  // a break the count is not asked for.
  return SayPending(store, output) ? kExitSuccess : kExitRecords;
}

// False means the count could not be read and the reason was printed; a count of 0 is still true.
bool RecordsCommands::SayPending(station::RecordStore& store, EventOutput& output) {
  std::int64_t waiting = 0;
  if (store.Pending(waiting) != station::StoreResult::Ok) {
    std::cerr << "pgm: records: " << store.lastError() << "\n";
    return false;
  }
  SayWaiting(output, store.journalPath(), waiting);
  return true;
}

// There is no open store to ask for its journal, so the path is derived from the --records value.
// Nothing is returned because Read has already settled on its status.
void RecordsCommands::SayPendingOfUnreachable(EventOutput& output) const {
  const std::filesystem::path path = station::PendingJournalPath(store_.records, "records");
  std::string error;
  std::int64_t waiting = 0;
  std::error_code unknown;
  if (!std::filesystem::exists(path, unknown)) {
    return;  // none, or none that this user can tell of: the store's reason was said
  }
  const std::unique_ptr<station::PendingJournal> journal =
      station::PendingJournal::Open(path, error, true);
  // Count is called only on a journal that opened; both steps report through the same `error`.
  if (!journal || !journal->Count(waiting, error)) {
    std::cerr << "pgm: records: " << path.string() << ": " << error << "\n";
  } else {
    SayWaiting(output, path, waiting);
  }
}

// Prints the totals, then the waiting count, then the next of each source. If the waiting count
// fails, the sources are left out.
int RecordsCommands::SerialStatus(station::RecordStore& store, EventOutput& output) const {
  station::SerialCounts counts;
  if (store.Serials(counts) != station::StoreResult::Ok) {
    std::cerr << "pgm: records: " << store.lastError() << "\n";
    return kExitRecords;
  }
  output.Emit(Json{{"type", "serials"},
                   {"reserved", counts.reserved},
                   {"committed", counts.committed},
                   {"voided", counts.voided}});
  if (!output.json()) {
    std::cout << "reserved: " << counts.reserved << "\n"
              << "committed: " << counts.committed << "\n"
              << "voided: " << counts.voided << "\n";
  }
  if (!SayPending(store, output)) {
    return kExitRecords;
  }
  for (const auto& [source, next] : counts.next) {
    // The prefix tells the two kinds of source apart: for a list `next` is a place in it, for a
    // counter it is the serial number itself.
    const bool list = source.starts_with("list:");
    output.Emit(
        Json{{"type", "serial_source"}, {"source", source}, {"next", next}, {"list", list}});
    if (!output.json()) {
      std::cout << "next of " << source << ": "
                << (list                  ? "place " + std::to_string(next)
                    : next > 0xFFFFFFFFLL ? std::string("none left")
                                          : Hex8(static_cast<std::uint32_t>(next)))
                << "\n";
    }
  }
  return kExitSuccess;
}

}  // namespace pgm::cli
