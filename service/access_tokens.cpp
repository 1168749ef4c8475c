/*
 * Turns a token file into a table of roles and digests, finds the role of a presented token, and
 * makes new tokens. Load fills the table and RoleOf searches it; both hash through Digest, so
 * equal tokens meet as equal digests. Allows then weighs the role found against the one an action
 * needs.
 */
#include "service/access_tokens.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <array>
#include <map>
#include <sstream>

#include "common/private_file.h"

namespace pgm::service {
namespace {

// A file of tokens is a few lines; anything far longer is not one.
constexpr std::size_t kMaxTokenFileBytes = 64 * 1024;

// The result is the 32 raw bytes, not hex. They may hold zeros, so the string is built with its
// length.
std::string Digest(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

}  // namespace

std::optional<AccessTokens> AccessTokens::Load(const std::filesystem::path& file,
                                               std::string& error) {
  const std::string name = file.string();
  std::string text;
  if (!ReadPrivateFile(file, kMaxTokenFileBytes, text, error)) {
    return std::nullopt;
  }
  AccessTokens tokens;
  std::map<std::string, int> lineOf;  // each token's digest, to the line it stands on
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    // Blank and comment lines count too, so the number in an error matches the one an editor
    // shows.
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    std::istringstream fields(line);
    std::string role;
    std::string token;
    std::string more;
    fields >> role;
    if (role.empty() || role.front() == '#') {
      continue;
    }
    // A third word is read only to refuse it: a remark after the token makes the line invalid.
    fields >> token >> more;
    if ((role != "operator" && role != "engineer") || token.empty() || !more.empty()) {
      // The line itself is not repeated: it may hold a token.
      error =
          name + ":" + std::to_string(number) + ": not \"operator TOKEN\" or \"engineer TOKEN\"";
      return std::nullopt;
    }
    if (token.size() < kShortestToken) {
      error = name + ":" + std::to_string(number) + ": a token shorter than " +
              std::to_string(kShortestToken) + " characters (128 random bits); pgm token makes one";
      return std::nullopt;
    }
    const std::string digest = Digest(token);
    // emplace keeps the earlier entry when the digest is there already, so `at` gives the line
    // that had the token first.
    if (const auto [at, first] = lineOf.emplace(digest, number); !first) {
      error = name + ":" + std::to_string(number) + ": the token of line " +
              std::to_string(at->second) + " again; each token is for one role, once";
      return std::nullopt;
    }
    tokens.entries_.push_back({role == "engineer" ? Role::Engineer : Role::Operator, digest});
  }
  // A file of comments alone is an error, so a table that Load returns has at least one entry.
  if (tokens.entries_.empty()) {
    error = name + ": no token";
    return std::nullopt;
  }
  return tokens;
}

std::optional<Role> AccessTokens::RoleOf(std::string_view presented) const {
  // Digests of equal length, each compared whole, every entry compared: the time taken tells
  // nothing of how much of a token was right.
  const std::string digest = Digest(presented);
  std::optional<Role> found;
  for (const Entry& entry : entries_) {
    // The comparison stands before !found, so it still runs for the entries after a match.
    if (CRYPTO_memcmp(entry.digest.data(), digest.data(), digest.size()) == 0 && !found) {
      found = entry.role;
    }
  }
  return found;
}

std::string NewToken() {
  // sodium_init gives 1 when it has run before, so only a negative result is a failure.
  if (sodium_init() < 0) {
    return {};
  }
  std::array<unsigned char, 32> random{};
  randombytes_buf(random.data(), random.size());
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The length includes the closing zero: 44 for 32 bytes, cut to 43 characters below.
  std::string text(sodium_base64_ENCODED_LEN(random.size(), kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), random.data(), random.size(), kVariant);
  sodium_memzero(random.data(), random.size());
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

bool Allows(Role held, Role needed) {
  // An engineer may do everything; an operator only what needs an operator.
  return held == Role::Engineer || needed == Role::Operator;
}

}  // namespace pgm::service
