#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pgm::station {

// The engineer's password that unlocks a station under a job, kept only as an argon2id hash
// (libsodium's crypto_pwhash_str: its salt and costs are part of the text).

// The hash of `password`; none when the system cannot spare the memory it takes.
std::optional<std::string> HashEngineerPassword(std::string_view password);

// Whether `password` is the one `hash` was made of, compared as libsodium does, in constant time.
[[nodiscard]] bool EngineerPasswordMatches(const std::string& hash, std::string_view password);

// Reads a hash file of pgm engineer-password: one line, the hash, in a regular file of a few
// bytes that nobody but root and the user running the program can change, below folders nobody
// else can change (CheckTrustedPath). False, with the reason.
[[nodiscard]] bool ReadEngineerPasswordHash(const std::filesystem::path& file, std::string& hash,
                                            std::string& error);

}  // namespace pgm::station
