#include "service/access_tokens.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace pgm::service {
namespace {

std::string Digest(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

// The whole file through the descriptor whose mode was checked, so the file read is the file
// checked.
bool ReadAll(int fd, std::string& text) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      return true;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::optional<AccessTokens> AccessTokens::Load(const std::filesystem::path& file,
                                               std::string& error) {
  const std::string name = file.string();
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  std::string text;
  const bool read = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ReadAll(fd, text);
  const int readErrno = errno;
  ::close(fd);
  if (!S_ISREG(status.st_mode)) {
    error = name + ": not a regular file";
    return std::nullopt;
  }
  // Anyone else who may read it holds every token; anyone else who may write it can add one.
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    error = name + ": group or others may read or write it (chmod 600 " + name + ")";
    return std::nullopt;
  }
  if (!read) {
    error = name + ": " + std::strerror(readErrno);
    return std::nullopt;
  }
  AccessTokens tokens;
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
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
    fields >> token >> more;
    if ((role != "operator" && role != "engineer") || token.empty() || !more.empty()) {
      // The line itself is not repeated: it may hold a token.
      error =
          name + ":" + std::to_string(number) + ": not \"operator TOKEN\" or \"engineer TOKEN\"";
      return std::nullopt;
    }
    tokens.entries_.push_back(
        {role == "engineer" ? Role::Engineer : Role::Operator, Digest(token)});
  }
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
    if (CRYPTO_memcmp(entry.digest.data(), digest.data(), digest.size()) == 0 && !found) {
      found = entry.role;
    }
  }
  return found;
}

bool Allows(Role held, Role needed) {
  return held == Role::Engineer || needed == Role::Operator;
}

}  // namespace pgm::service
