#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "app/station_options.h"
#include "cli/command.h"
#include "cli/config_options.h"

namespace pgm::cli {

// pgm key generate and pgm job create|show|verify|status: the keys that sign released jobs, the
// signed job files themselves, and how many units of a job the line has programmed.
class JobCommands final : public Command {
 public:
  explicit JobCommands(CLI::App& app);
  bool parsed() const override { return key_->parsed() || job_->parsed(); }
  bool needsBox() const override { return false; }
  int Run(const CommandEnv& env) const override;

 private:
  int Generate() const;
  int Create(EventOutput& output) const;
  int Show(EventOutput& output) const;
  int Verify(EventOutput& output) const;
  int Status(EventOutput& output) const;

  CLI::App* key_;
  CLI::App* generate_;
  CLI::App* job_;
  CLI::App* create_;
  CLI::App* show_;
  CLI::App* verify_;
  CLI::App* status_;
  std::string keyName_;
  // job create
  std::string file_;
  std::string out_;
  std::string signWith_;
  std::string name_;
  std::string port_ = "multiwire";
  bool acceptChecksumError_ = false;
  ConfigOptions config_;
  std::int64_t countLimit_ = 0;
  std::string serialSource_;
  std::vector<std::string> patches_;
  // job show, job verify
  std::string jobFile_;
  std::string trust_;
  // job status
  app::StationOptions store_;
};

}  // namespace pgm::cli
