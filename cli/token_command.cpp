/*
 * Adds the token subcommand to the application and, when run, prints one fresh token on standard
 * output or a failure line on standard error.
 */
#include "cli/token_command.h"

#include <iostream>
#include <string>

#include "cli/exit_status.h"
#include "service/access_tokens.h"

namespace pgm::cli {

TokenCommand::TokenCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "token",
          "print a new random access token (256 bits, base64url) for a line \"operator TOKEN\" "
          "or \"engineer TOKEN\" of pgm serve's --tokens file")) {}

int TokenCommand::Run(const CommandEnv&) const {
  const std::string token = service::NewToken();
  // An empty token means failure, so standard output stays empty.
  if (token.empty()) {
    std::cerr << "pgm: token: the system's random source cannot be had\n";
    return kExitFailure;
  }
  std::cout << token << std::endl;
  return kExitSuccess;
}

}  // namespace pgm::cli
