#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pgm::service {

// What a token lets its holder do: an operator reads and starts or stops runs; an engineer also
// loads a job.
enum class Role { Operator, Engineer };

// The fewest characters of a token: 128 random bits written in base64url (as NewToken's, of 256
// bits, are longer still). A shorter one could be guessed.
inline constexpr std::size_t kShortestToken = 22;

// The station's tokens, read from a file of lines "operator TOKEN" or "engineer TOKEN" (blank
// lines and lines starting with '#' are passed over). A token presented is compared with each in
// constant time; the tokens themselves are kept only as their SHA-256 digests and never shown.
class AccessTokens {
 public:
  // The file is refused, with the reason in `error`, when others than its owner may read or
  // write it, when it is not a regular file, when a line is not "ROLE TOKEN", when a token is
  // shorter than kShortestToken, or when a token stands twice in it (for one role or both). The
  // reason names the line, never the token.
  [[nodiscard]] static std::optional<AccessTokens> Load(const std::filesystem::path& file,
                                                        std::string& error);

  // The role of `presented`, none when it is no token of the file.
  std::optional<Role> RoleOf(std::string_view presented) const;

  bool empty() const { return entries_.empty(); }

 private:
  struct Entry {
    Role role;
    std::string digest;  // SHA-256 of the token, 32 bytes
  };
  std::vector<Entry> entries_;
};

// A new token: 32 bytes of libsodium's random source in base64url without padding (43
// characters); empty when the random source cannot be had.
std::string NewToken();

// Whether a client may do what needs `needed` with `held`.
bool Allows(Role held, Role needed);

}  // namespace pgm::service
