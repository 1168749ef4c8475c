/*
 * Reads a password twice from standard input, hashes it and writes the hash, followed by a
 * newline, to the given file. The file is replaced only after the two entries match, the length is
 * sufficient and the hash has been made. Prompts and errors go to standard error, and the closing
 * confirmation to standard output.
 */
#include "cli/engineer_password_command.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>

#include "cli/exit_status.h"
#include "common/atomic_file_writer.h"
#include "common/file_reason.h"
#include "station/engineer_password.h"

namespace pgm::cli {
namespace {

// The shortest password worth its hash.
constexpr std::size_t kShortestPassword = 8;

// A line of standard input, not echoed when it is a terminal; none at its end.
std::optional<std::string> ReadSecretLine(const char* prompt) {
  // Input from a pipe or file has no echo to switch off and needs no prompt, so the terminal steps
  // are skipped for it.
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal) {
    std::cerr << prompt << std::flush;
    ::tcgetattr(STDIN_FILENO, &saved);
    // Only the echo bit changes, and only in a copy; the saved settings are put back after the
    // read.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // With echo off, the Enter key does not move the cursor to a new line, so this does.
    std::cerr << "\n";
  }
  // Keeps the end of input apart from an empty line, which is returned as an empty string.
  if (!read) {
    return std::nullopt;
  }
  // Input with CRLF line ends would otherwise carry the carriage return into the password and its
  // hash.
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

}  // namespace

EngineerPasswordCommand::EngineerPasswordCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "engineer-password",
          "write the hash (argon2id) of the engineer's password that unlocks a station under a "
          "job; the password is read twice from standard input")) {
  command_->add_option("FILE", file_, "the hash file (/etc/pgm-tools/engineer.hash)")->required();
}

int EngineerPasswordCommand::Run(const CommandEnv&) const {
  std::optional<std::string> password = ReadSecretLine("Engineer's password: ");
  std::optional<std::string> again = ReadSecretLine("The same again: ");
  // An entry missing because the input ended counts as a mismatch too. Past the check of this flag
  // the password is known to hold a value, which the code below relies on.
  const bool same = password && again && *password == *again;
  if (again) {
    // sodium_memzero is used because a compiler may drop a plain memset on memory that is not read
    // again.
    sodium_memzero(again->data(), again->size());
  }
  if (!same) {
    std::cerr << "pgm: engineer-password: the two passwords differ\n";
    return kExitUnusable;
  }
  if (password->size() < kShortestPassword) {
    std::cerr << "pgm: engineer-password: a password of at least " << kShortestPassword
              << " characters\n";
    return kExitUnusable;
  }
  const std::optional<std::string> hash = station::HashEngineerPassword(*password);
  sodium_memzero(password->data(), password->size());
  if (!hash) {
    std::cerr << "pgm: engineer-password: the hash cannot be made (memory)\n";
    return kExitFailure;
  }
  const std::string text = *hash + "\n";
  // The hash is the key to an offline guess of the password: its owner's alone.
  if (const FileWriteResult written = ReplaceFile(file_, text, NewFileMode::OwnerOnly);
      !written.ok()) {
    std::cerr << "pgm: " << file_ << ": " << FileReasonText(written.reason()) << "\n";
    return kExitFailure;
  }
  std::cout << file_ << ": the engineer's password hash\n";
  return kExitSuccess;
}

}  // namespace pgm::cli
