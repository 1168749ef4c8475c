#pragma once

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace pgm::test {

// A PostgreSQL server of the test's own, from the system's packages: a cluster made by initdb in
// a temporary folder and started by pg_ctl, listening on a Unix socket in that folder only, as
// the unprivileged user when the test runs as root (the server refuses root). Stopped, and the
// folder removed, when it goes.
class PostgresServer {
 public:
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  bool started() const { return started_; }
  // Why the server did not start: the failed step and its log.
  const std::string& why() const { return why_; }
  // Stops the server as an operator's restart does (its clients are cut off), and starts it
  // again on the same data, socket and port.
  bool Stop();
  bool Start();
  // Makes an empty database and gives the URI a store opens it with.
  std::string CreateDatabase(const std::string& name);

 private:
  // Runs a server program as the server's user; true when it exits with 0.
  bool RunTool(const std::string& tool, const std::vector<std::string>& arguments);
  std::string Uri(const std::string& database) const;

  TempFolder folder_;
  std::string bin_;
  bool started_ = false;
  std::string why_;
};

// The one server of a test program, started at its first use.
PostgresServer& SharedPostgresServer();

}  // namespace pgm::test
