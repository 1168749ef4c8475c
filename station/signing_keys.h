#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pgm::station {

// Ed25519 (libsodium) keys that sign job files.
using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

// A secret key, wiped from memory when it goes.
class SecretKey {
 public:
  SecretKey() = default;
  ~SecretKey();
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&& other) noexcept;

  std::span<std::uint8_t, 64> bytes() { return bytes_; }
  std::span<const std::uint8_t, 64> bytes() const { return bytes_; }
  PublicKey publicKey() const;

 private:
  std::array<std::uint8_t, 64> bytes_{};
};

// Makes a new key pair as NAME.key (the secret, mode 0600) and NAME.pub. Refused, with nothing
// written, when either file is there already.
[[nodiscard]] bool GenerateSigningKey(const std::filesystem::path& name, std::string& error);

// Reads NAME.key: refused when group or others may read or write it.
[[nodiscard]] std::optional<SecretKey> ReadSecretKey(const std::filesystem::path& file,
                                                     std::string& error);
[[nodiscard]] std::optional<PublicKey> ReadPublicKey(const std::filesystem::path& file,
                                                     std::string& error);

// The key's fingerprint: "SHA256:" and the first 16 bytes of its SHA-256, in hex.
std::string Fingerprint(const PublicKey& key);

Signature Sign(const SecretKey& key, std::span<const std::uint8_t> message);
[[nodiscard]] bool Verify(const PublicKey& key, std::span<const std::uint8_t> message,
                          const Signature& signature);

// Where a station keeps the public keys it trusts when none are named.
inline constexpr char kTrustedKeysFolder[] = "/etc/pgm-tools/trusted-keys";

// The public keys a station trusts: one .pub file, or every .pub file of a folder. Load refuses
// a file or folder that anyone but root and the user running the program could change, or that
// lies below a folder such a one could change (CheckTrustedPath).
class TrustedKeys {
 public:
  [[nodiscard]] static std::optional<TrustedKeys> Load(const std::filesystem::path& where,
                                                       std::string& error);
  explicit TrustedKeys(std::vector<PublicKey> keys) : keys_(std::move(keys)) {}
  bool Trusts(const PublicKey& key) const;
  bool empty() const { return keys_.empty(); }

 private:
  std::vector<PublicKey> keys_;
};

}  // namespace pgm::station
