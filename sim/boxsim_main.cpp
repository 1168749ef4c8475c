// boxsim: serves one simulated programmer box in a folder until it is stopped.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <span>

#include "common/atomic_file_writer.h"
#include "common/hex_format.h"
#include "link/box_protocol.h"
#include "link/programmer_report.h"
#include "sim/boot_loader.h"
#include "sim/box_firmware.h"
#include "sim/sim_box.h"

namespace {

// Replaces the dump as one step, so a reader never sees half a file; a dump that cannot be
// written says why and leaves the last one, and nothing else, behind.
void WriteDump(const std::string& path, const pgm::sim::BoxContents& contents) {
  const std::string text = pgm::sim::FormatBoxDump(contents);
  if (const pgm::FileWriteResult result = pgm::ReplaceFile(path, text); !result.ok()) {
    std::cerr << "boxsim: cannot write " << path << ": " << std::strerror(result.systemError)
              << "\n";
  }
}

// The requests after which the box has something new to show: the end of a multi-wire run, an
// SWD erase and final check, a project description.
bool ChangesWhatTheBoxHolds(std::uint8_t opcode) {
  namespace op = pgm::protocol::op;
  return opcode == op::kEndOfProgramming || opcode == op::kSwdEraseFlash ||
         opcode == op::kSwdCheckImage || opcode == op::kDownloadDescription;
}

// The same in update mode: an erase, a check, the configuration words, a reset. Not every block,
// as an update writes hundreds.
bool ChangesWhatTheBootLoaderHolds(std::uint8_t opcode) {
  namespace op = pgm::protocol::op;
  return opcode == op::kEraseApplication || opcode == op::kCheckImageCrc ||
         opcode == op::kWriteConfigWords || opcode == op::kResetDevice;
}

// A word as the box's words are written: hex, with or without 0x.
std::optional<std::uint32_t> ParseHexWord(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Simulated programmer box"};
  app.set_version_flag("-V,--version", "boxsim " PGM_VERSION, "print the version and exit");
  std::string folder;
  std::string mode = "normal";
  std::string name = "boxsim";
  std::string keysFile;
  std::string dumpFile;
  int latencyMs = 0;
  int latencyUs = 0;
  bool plain = false;
  std::vector<std::string> faultTexts;
  std::vector<std::string> targetFaultTexts;
  pgm::sim::BoxFirmware::Config firmware;
  bool noTarget = false;
  bool fuseLocked = false;
  pgm::sim::BootLoader::Config boot;
  std::string deviceIdText;
  std::string versionText;
  std::vector<std::string> bootFaultTexts;
  app.add_option("--dir", folder, "folder of the simulated devices")->required();
  app.add_option("--mode", mode, "normal (programmer) or update (boot loader)")
      ->check(CLI::IsMember({"normal", "update"}));
  app.add_option("--name", name, "device name in the socket file name");
  auto* latencyMsOption = app.add_option("--latency-ms", latencyMs, "delay before every reply")
                              ->check(CLI::NonNegativeNumber);
  app.add_option("--latency-us", latencyUs, "delay before every reply, in microseconds")
      ->check(CLI::NonNegativeNumber)
      ->excludes(latencyMsOption);
  app.add_option("--fault", faultTexts,
                 "KIND[@OPCODE][#NTH][=VALUE]; KIND: no-reply, wrong-echo, status, short, "
                 "unsolicited, disconnect");
  app.add_option("--target-fault", targetFaultTexts,
                 "KIND[#NTH]; KIND: id-code, memory-test, run-code, erase, page, sum, store-page");
  double faultChance = 0;
  std::uint32_t faultSeed = 1;
  app.add_option("--fault-chance", faultChance,
                 "each request meets a fault of a random kind (no-reply, wrong-echo, status, "
                 "short) with this chance")
      ->check(CLI::Range(0.0, 1.0));
  app.add_option("--seed", faultSeed, "seed of the random faults (default 1)");
  app.add_flag("--plain", plain, "answer every request with its plain echo (link tests)");
  app.add_option("--id", firmware.programmerId, "the programmer ID");
  app.add_option("--default-port", firmware.defaultPort, "1 multi-wire only, 2 SWD only, 3 both");
  app.add_option("--keys", keysFile, "key file (HOSTKEY, DEVICEKEY, CHALLENGEn, IDGUARD lines)");
  app.add_flag("--no-target", noTarget, "no target MCU answers on the multi-wire port");
  app.add_flag("--fuse-locked", fuseLocked, "the target's fuse flash refuses writes");
  app.add_option("--device-id", deviceIdText,
                 "update mode: the device ID the connect reports (hex)");
  app.add_option("--fw-version", versionText,
                 "update mode: the firmware version the connect reports (hex)");
  app.add_option(
      "--size-code", boot.sizeCode,
      "update mode: the size code the connect reports; 35 selects the smaller boot size");
  app.add_option("--boot-fault", bootFaultTexts, "update mode: KIND[#NTH]; KIND: block, check");
  std::string faultLogFile;
  app.add_option("--fault-log", faultLogFile,
                 "append a line for each fault applied (its request's opcode), as it is applied");
  app.add_option("--dump", dumpFile,
                 "write what the box holds here after every run, SWD erase, SWD check and project "
                 "description, and in update mode after every erase, check, configuration and "
                 "reset");
  CLI11_PARSE(app, argc, argv);

  firmware.targetAttached = !noTarget;
  firmware.fuseWriteLocked = fuseLocked;
  if (!keysFile.empty()) {
    std::string error;
    if (pgm::LoadLinkKeys(keysFile, true, firmware.keys, error) != pgm::LinkKeysResult::Ok) {
      std::cerr << "boxsim: " << error << "\n";
      return 2;
    }
  }

  for (auto [text, word] :
       {std::pair{&deviceIdText, &boot.deviceId}, std::pair{&versionText, &boot.firmwareVersion}}) {
    if (text->empty()) {
      continue;
    }
    const auto value = ParseHexWord(*text);
    if (!value) {
      std::cerr << "boxsim: cannot read hex word '" << *text << "'\n";
      return 2;
    }
    *word = *value;
  }
  for (const std::string& text : bootFaultTexts) {
    const auto fault = pgm::sim::ParseBootFault(text);
    if (!fault) {
      std::cerr << "boxsim: cannot read boot fault '" << text << "'\n";
      return 2;
    }
    boot.faults.push_back(*fault);
  }

  pgm::sim::SimBox::Options options;
  options.folder = folder;
  options.name = name;
  options.mode = mode == "update" ? pgm::sim::BoxMode::Update : pgm::sim::BoxMode::Normal;
  options.latency = std::chrono::milliseconds(latencyMs) + std::chrono::microseconds(latencyUs);
  // No one can ask a box process for its requests: it keeps none and serves for days.
  options.requestsKept = 0;
  options.faultChance = faultChance;
  options.faultSeed = faultSeed;
  for (const std::string& text : faultTexts) {
    const auto rule = pgm::sim::ParseFaultRule(text);
    if (!rule) {
      std::cerr << "boxsim: cannot read fault '" << text << "'\n";
      return 2;
    }
    options.faults.push_back(*rule);
  }
  for (const std::string& text : targetFaultTexts) {
    const auto fault = pgm::sim::ParseTargetFault(text);
    if (!fault) {
      std::cerr << "boxsim: cannot read target fault '" << text << "'\n";
      return 2;
    }
    firmware.faults.push_back(*fault);
  }
  std::ofstream faultLog;
  std::mutex faultLogMutex;  // the connections' threads each log
  if (!faultLogFile.empty()) {
    faultLog.open(faultLogFile, std::ios::app);
    if (!faultLog) {
      std::cerr << "boxsim: cannot open " << faultLogFile << "\n";
      return 2;
    }
    options.onFault = [&faultLog, &faultLogMutex](const pgm::sim::FaultRule& /*fault*/,
                                                  const pgm::ProgrammerReport& request) {
      const std::lock_guard lock(faultLogMutex);
      faultLog << "fault on request " << pgm::Hex8(request.commandWord) << std::endl;
    };
  }
  pgm::sim::BoxFirmware box(firmware);
  pgm::sim::BootLoader loader(boot);
  const auto dump = [&box, &loader, &dumpFile](pgm::sim::BoxMode mode) {
    if (dumpFile.empty()) {
      return;
    }
    pgm::sim::BoxContents contents = box.Contents();
    contents.mode = mode;
    contents.boot = loader.Memory();
    WriteDump(dumpFile, contents);
  };
  // The normal firmware answers in normal mode, also after the boot loader's reset.
  const pgm::sim::Responder normalMode = [&box, &dump](const pgm::ProgrammerReport& request) {
    auto reply = box.Respond(request);
    if (ChangesWhatTheBoxHolds(pgm::protocol::OpcodeOf(request.commandWord))) {
      dump(pgm::sim::BoxMode::Normal);
    }
    return reply;
  };
  if (!plain && options.mode == pgm::sim::BoxMode::Normal) {
    options.responder = normalMode;
  } else if (!plain) {
    // Dumped before the reply goes out, so a host that got the reply finds the dump; after a
    // reset it already shows the mode the box restarts in.
    options.responder = [update = pgm::sim::UpdateModeResponder(loader, normalMode),
                         &dump](const pgm::ProgrammerReport& request) {
      pgm::sim::Response response = update(request);
      if (ChangesWhatTheBootLoaderHolds(pgm::protocol::OpcodeOf(request.commandWord))) {
        dump(response.restart ? response.restart->mode : pgm::sim::BoxMode::Update);
      }
      return response;
    };
  }

  // Block the stop signals before any thread starts, then wait for one of them here.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  pgm::sim::SimBox server(options);
  if (const int error = server.Plug(); error != 0) {
    std::cerr << "boxsim: cannot serve " << server.SocketPath() << ": "
              << (error == EADDRINUSE ? "another box serves it" : std::strerror(error)) << "\n";
    return 1;
  }
  std::cout << "boxsim: serving " << server.SocketPath() << std::endl;
  int received = 0;
  sigwait(&stopSignals, &received);
  server.Unplug();
  dump(server.mode());
  return 0;
}
