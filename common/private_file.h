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

}  // namespace pgm
