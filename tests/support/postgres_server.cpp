/*
 * Runs a private PostgreSQL cluster for tests by driving the installed initdb and pg_ctl as child
 * processes. The constructor finds the programs, prepares the folder, makes the cluster and starts
 * it; a step that fails ends it with started_ still false and a reason in why_. Start and Stop act
 * on the same data folder, so databases outlive a restart. The socket folder and port given to the
 * server are the ones Uri writes into its connection strings.
 */
#include "support/postgres_server.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "station/postgres_connection.h"
#include "support/spawn.h"
#include "support/unprivileged.h"

namespace pgm::test {
namespace {

constexpr const char* kUser = "pgm";
constexpr const char* kPort = "5432";

// The newest installed server's programs.
std::string ServerBin() {
  // With the error code passed, a missing /usr/lib/postgresql gives an empty loop, not an
  // exception, and the empty result becomes the constructor's "not installed" reason.
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    if (std::filesystem::exists(entry.path() / "bin" / "initdb")) {
      found.push_back(entry.path() / "bin");
    }
  }
  if (found.empty()) {
    return {};
  }
  // Versions compare as numbers, since as text "9" would sort after "16". The number is the folder
  // above bin: /usr/lib/postgresql/16/bin gives 16.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::stoi(a.parent_path().filename().string()) <
           std::stoi(b.parent_path().filename().string());
  });
  return found.back().string();
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

PostgresServer::PostgresServer() : bin_(ServerBin()) {
  if (bin_.empty()) {
    why_ = "no PostgreSQL server installed (/usr/lib/postgresql/*/bin/initdb)";
    return;
  }
  // Must come before initdb: under root the tools run as nobody, who could not create the data
  // folder inside a folder that mkdtemp opened to its owner alone.
  GiveToUnprivileged(folder_.path());
  const std::string data = folder_.path() + "/data";
  const std::string log = folder_.path() + "/server.log";
  if (!RunTool("initdb", {"-D", data, "-U", kUser, "-A", "trust", "-E", "UTF8", "--locale=C.UTF-8",
                          "--no-sync"})) {
    why_ = "initdb failed";
    return;
  }
  static_cast<void>(Start());
}

bool PostgresServer::Start() {
  const std::string log = folder_.path() + "/server.log";
  // With -w, success means the server already accepts connections. TCP is off, so the port only
  // forms part of the socket's file name, and servers in different folders can share the number.
  if (!RunTool("pg_ctl",
               {"start", "-w", "-t", "60", "-D", folder_.path() + "/data", "-l", log, "-o",
                "-c listen_addresses= -k " + folder_.path() + " -p " + kPort + " -c fsync=off"})) {
    why_ = "pg_ctl start failed: " + ReadText(log);
    return false;
  }
  started_ = true;
  return true;
}

bool PostgresServer::Stop() {
  if (!RunTool("pg_ctl", {"stop", "-w", "-m", "fast", "-D", folder_.path() + "/data"})) {
    return false;
  }
  started_ = false;
  return true;
}

PostgresServer::~PostgresServer() {
  if (started_) {
    // An immediate stop skips the orderly shutdown, which is acceptable because the data goes too:
    // folder_ is destroyed only after this body has run.
    static_cast<void>(
        RunTool("pg_ctl", {"stop", "-w", "-m", "immediate", "-D", folder_.path() + "/data"}));
  }
}

bool PostgresServer::RunTool(const std::string& tool, const std::vector<std::string>& arguments) {
  std::string program = bin_ + "/" + tool;
  std::vector<std::string> all = arguments;
  // Under root the command becomes `runuser -u nobody -- <program> <arguments>`; the `--` keeps
  // runuser from taking the tool's options, such as -D, as its own.
  if (::geteuid() == 0) {
    all.insert(all.begin(), {"-u", "nobody", "--", program});
    program = "/usr/sbin/runuser";
  }
  // The tools' chatter goes to a file of the folder, not into the test's output.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string chatter = folder_.path() + "/" + tool + ".out";
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, chatter.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const pid_t child = SpawnProgram(program, all, &actions);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) {
    return false;
  }
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    why_ = tool + ": " + ReadText(chatter);
    return false;
  }
  return true;
}

std::string PostgresServer::Uri(const std::string& database) const {
  return "postgresql:///" + database + "?host=" + folder_.path() + "&port=" + kPort +
         "&user=" + kUser;
}

std::string PostgresServer::CreateDatabase(const std::string& name) {
  std::string error;
  // CREATE DATABASE needs a session in an existing database, and initdb always makes "postgres".
  // The URI is returned whether or not the statement succeeded, so a failure shows when the caller
  // opens it.
  const auto admin = station::PostgresConnection::Open(Uri("postgres"), error);
  if (admin) {
    static_cast<void>(admin->Run("CREATE DATABASE " + name));
  }
  return Uri(name);
}

PostgresServer& SharedPostgresServer() {
  static PostgresServer server;
  return server;
}

}  // namespace pgm::test
