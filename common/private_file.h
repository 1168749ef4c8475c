#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace pgm {

// Reads a file that holds secrets (tokens, a signing key): a regular file of at most `maxBytes`
// that neither group nor others may read or write, checked and read through one descriptor so
// the file read is the file checked. False, with the reason (the file named), when it is not.
[[nodiscard]] bool ReadPrivateFile(const std::filesystem::path& file, std::size_t maxBytes,
                                   std::string& text, std::string& error);

// Checks a file of secrets that another library reads (a TLS key) as ReadPrivateFile would: a
// regular file that neither group nor others may read or write, on a path nobody but root and
// the user running the program can change (CheckTrustedPath). False, with the reason.
[[nodiscard]] bool CheckPrivateFile(const std::filesystem::path& file, std::string& error);

}  // namespace pgm
