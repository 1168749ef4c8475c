#include "station/engineer_password.h"

#include <sodium.h>

#include <fstream>
#include <vector>

namespace pgm::station {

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
  return std::string(hash.data());
}

bool EngineerPasswordMatches(const std::string& hash, std::string_view password) {
  return sodium_init() >= 0 && hash.size() < crypto_pwhash_STRBYTES &&
         crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool ReadEngineerPasswordHash(const std::filesystem::path& file, std::string& hash,
                              std::string& error) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) {
    error = file.string() + ": cannot be read";
    return false;
  }
  if (!line.starts_with("$argon2id$") || line.size() >= crypto_pwhash_STRBYTES) {
    error = file.string() + ": not a password hash of pgm engineer-password";
    return false;
  }
  hash = line;
  return true;
}

}  // namespace pgm::station
