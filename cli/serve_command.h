#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/run_plan.h"

namespace pgm::cli {

// pgm serve [FILE] --devices SLOT,...|--all [options of pgm program] [--listen HOST:PORT]
// [--tokens FILE] [--tls-cert FILE --tls-key FILE] [--control HOST:PORT]: the station as a
// service. The boxes are its
// slots (followed as they come and go), the runs are pgm program's through one record store and
// one source of serial numbers, and its HTTP/JSON API, event stream and page start them and show
// them. It runs until SIGINT or SIGTERM: the runs under way end at their current step and are
// recorded.
class ServeCommand final : public Command {
 public:
  explicit ServeCommand(CLI::App& app);
  bool parsed() const override { return serve_->parsed(); }
  int Run(const CommandEnv& env) const override;

 private:
  CLI::App* serve_;
  RunOptions options_;
  std::vector<std::string> slots_;
  bool all_ = false;
  std::string listen_ = "127.0.0.1:8470";
  std::string tokens_;
  std::string control_;
  std::vector<std::string> serverNames_;
  std::string tlsCertificate_;
  std::string tlsKey_;
  std::size_t eventClients_ = 64;
  std::size_t jobBytes_ = 64 * 1024 * 1024;
};

}  // namespace pgm::cli
