#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pgm::service {

// What a token lets its holder do: an operator reads and starts or stops runs; an engineer also
// loads a job.
enum class Role { Operator, Engineer };

// The station's tokens, read from a file of lines "operator TOKEN" or "engineer TOKEN" (blank
// lines and lines starting with '#' are passed over). A token presented is compared with each in
// constant time; the tokens themselves are kept only as their SHA-256 digests and never shown.
class AccessTokens {
 public:
  // The file is refused, with the reason in `error`, when others than its owner may read or
  // write it, when it is not a regular file, or when a line is not "ROLE TOKEN".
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

// Whether a client may do what needs `needed` with `held`.
bool Allows(Role held, Role needed);

}  // namespace pgm::service
