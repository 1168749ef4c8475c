// boxsim: serves one simulated programmer box in a folder until it is stopped.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstring>
#include <iostream>

#include "sim/sim_box.h"

int main(int argc, char** argv) {
  CLI::App app{"Simulated programmer box"};
  std::string folder;
  std::string mode = "normal";
  std::string name = "boxsim";
  int latencyMs = 0;
  std::vector<std::string> faultTexts;
  app.add_option("--dir", folder, "folder of the simulated devices")->required();
  app.add_option("--mode", mode, "normal (programmer) or update (boot loader)")
      ->check(CLI::IsMember({"normal", "update"}));
  app.add_option("--name", name, "device name in the socket file name");
  app.add_option("--latency-ms", latencyMs, "delay before every reply")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--fault", faultTexts,
                 "KIND[@OPCODE][#NTH][=VALUE]; KIND: no-reply, wrong-echo, status, short, "
                 "unsolicited, disconnect");
  CLI11_PARSE(app, argc, argv);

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

  // Block the stop signals before any thread starts, then wait for one of them here.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  pgm::sim::SimBox box(options);
  if (const int error = box.Plug(); error != 0) {
    std::cerr << "boxsim: cannot serve " << box.SocketPath() << ": " << std::strerror(error)
              << "\n";
    return 1;
  }
  std::cout << "boxsim: serving " << box.SocketPath() << std::endl;
  int received = 0;
  sigwait(&stopSignals, &received);
  box.Unplug();
  return 0;
}
