// boxsim: serves one simulated programmer box in a folder until it is stopped.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>

#include "link/box_protocol.h"
#include "link/programmer_report.h"
#include "sim/box_firmware.h"
#include "sim/sim_box.h"

namespace {

// Writes the dump next to its final name first, so a reader never sees half a file.
void WriteDump(const std::string& path, const pgm::sim::TargetMcu& target) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << pgm::sim::FormatTargetDump(target);
    if (!out.flush()) {
      std::cerr << "boxsim: cannot write " << temporary << "\n";
      return;
    }
  }
  std::rename(temporary.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Simulated programmer box"};
  std::string folder;
  std::string mode = "normal";
  std::string name = "boxsim";
  std::string keysFile;
  std::string dumpFile;
  int latencyMs = 0;
  bool plain = false;
  std::vector<std::string> faultTexts;
  pgm::sim::BoxFirmware::Config firmware;
  bool noTarget = false;
  bool fuseLocked = false;
  app.add_option("--dir", folder, "folder of the simulated devices")->required();
  app.add_option("--mode", mode, "normal (programmer) or update (boot loader)")
      ->check(CLI::IsMember({"normal", "update"}));
  app.add_option("--name", name, "device name in the socket file name");
  app.add_option("--latency-ms", latencyMs, "delay before every reply")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--fault", faultTexts,
                 "KIND[@OPCODE][#NTH][=VALUE]; KIND: no-reply, wrong-echo, status, short, "
                 "unsolicited, disconnect");
  app.add_flag("--plain", plain, "answer every request with its plain echo (link tests)");
  app.add_option("--id", firmware.programmerId, "the programmer ID");
  app.add_option("--default-port", firmware.defaultPort, "1 multi-wire only, 2 SWD only, 3 both");
  app.add_option("--keys", keysFile, "key file (HOSTKEY, DEVICEKEY, CHALLENGEn, IDGUARD lines)");
  app.add_flag("--no-target", noTarget, "no target MCU answers on the multi-wire port");
  app.add_flag("--fuse-locked", fuseLocked, "the target's fuse flash refuses writes");
  app.add_option("--dump", dumpFile, "write what the target holds here after every run");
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

  pgm::sim::SimBox::Options options;
  options.folder = folder;
  options.name = name;
  options.mode = mode == "update" ? pgm::sim::BoxMode::Update : pgm::sim::BoxMode::Normal;
  options.latency = std::chrono::milliseconds(latencyMs);
  for (const std::string& text : faultTexts) {
    const auto rule = pgm::sim::ParseFaultRule(text);
    if (!rule) {
      std::cerr << "boxsim: cannot read fault '" << text << "'\n";
      return 2;
    }
    options.faults.push_back(*rule);
  }
  pgm::sim::BoxFirmware box(firmware);
  if (options.mode == pgm::sim::BoxMode::Normal && !plain) {
    options.responder = [&box, &dumpFile](const pgm::ProgrammerReport& request) {
      auto reply = box.Respond(request);
      if (!dumpFile.empty() &&
          pgm::protocol::OpcodeOf(request.commandWord) == pgm::protocol::op::kEndOfProgramming) {
        WriteDump(dumpFile, box.Target());
      }
      return reply;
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
  if (!dumpFile.empty()) {
    WriteDump(dumpFile, box.Target());
  }
  return 0;
}
