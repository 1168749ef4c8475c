/*
 * Makes and checks the argon2id hash of the engineer's password and reads a stored one back from
 * its file. Hashing and matching each start libsodium themselves, so neither needs a setup call
 * before it. The reader checks only the path, the size and the form of the line; the text it hands
 * out is what a match later takes as its hash.
 */
#include "station/engineer_password.h"

#include <sodium.h>

#include <cstdint>
#include <vector>

#include "common/file_access.h"
#include "common/trusted_path.h"

namespace pgm::station {
namespace {

// One line of libsodium's hash; anything longer is not one.
constexpr std::size_t kMaxHashFileBytes = 4096;

}  // namespace

std::optional<std::string> HashEngineerPassword(std::string_view password) {
  if (sodium_init() < 0) {
    return std::nullopt;
  }
  std::vector<char> hash(crypto_pwhash_STRBYTES);
  if (crypto_pwhash_str(hash.data(), password.data(), password.size(),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return std::nullopt;
  }
  // The buffer holds a zero-terminated text, so the string ends at the first zero and not at the
  // buffer's full size.
  return std::string(hash.data());
}

bool EngineerPasswordMatches(const std::string& hash, std::string_view password) {
  // sodium_init gives 1 when the library is already started, so only a negative value is a
  // failure.
  return sodium_init() >= 0 && hash.size() < crypto_pwhash_STRBYTES &&
         crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool ReadEngineerPasswordHash(const std::filesystem::path& file, std::string& hash,
                              std::string& error) {
  // Whoever may change the hash may set the password that unlocks a job.
  if (!CheckTrustedPath(file, "anyone could set the engineer's password", error)) {
    return false;
  }
  std::vector<std::uint8_t> bytes;
  if (const FileReadResult read = ReadWholeFile(file, kMaxHashFileBytes, bytes);
      read.status != FileReadStatus::Ok) {
    error = file.string() + ": cannot be read (" + FileReasonText(read.reason) + ")";
    return false;
  }
  const std::string text(bytes.begin(), bytes.end());
  // Without a newline, find gives npos and substr takes the whole text, so a last line without its
  // line end is accepted.
  const std::string line = text.substr(0, text.find('\n'));
  if (!line.starts_with("$argon2id$") || line.size() >= crypto_pwhash_STRBYTES) {
    error = file.string() + ": not a password hash of pgm engineer-password";
    return false;
  }
  hash = line;
  return true;
}

}  // namespace pgm::station
