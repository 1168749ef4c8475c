/*
 * Makes, reads and uses Ed25519 keys through libsodium. A key pair lives in two one-line text
 * files, told apart by a tag word, so one cannot be loaded in place of the other. Generating and
 * reading start the library through Ready before they touch a key, and a SecretKey wipes its bytes
 * when it is destroyed or moved from. TrustedKeys builds on the public reader: it loads one file
 * or a folder of them, and then answers whether a given key is among those loaded.
 */
#include "station/signing_keys.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/private_file.h"
#include "common/scoped_fd.h"
#include "common/trusted_path.h"
#include "station/sha256.h"

namespace pgm::station {
namespace {

constexpr char kSecretTag[] = "pgm-ed25519-secret-key";
constexpr char kPublicTag[] = "pgm-ed25519-public-key";
// A key file is one line.
constexpr std::size_t kMaxKeyFileBytes = 4096;

bool Ready(std::string& error) {
  if (sodium_init() < 0) {
    error = "the cryptography library cannot be used";
    return false;
  }
  return true;
}

std::string HexOf(std::span<const std::uint8_t> bytes) {
  // sodium_bin2hex also writes a terminating NUL, which needs the extra byte and is then dropped:
  // 32 bytes take 65 characters, 64 of them kept.
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  return hex;
}

// Exactly `out.size()` bytes as hex digits, nothing else.
bool FromHex(const std::string& hex, std::span<std::uint8_t> out) {
  std::size_t length = 0;
  const char* end = nullptr;
  // The length is compared first, so a key of another size is refused before decoding. With no
  // characters to ignore, the end check then refuses a stray character anywhere.
  return hex.size() == out.size() * 2 &&
         sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &length, &end) ==
             0 &&
         length == out.size() && end == hex.data() + hex.size();
}

// The words of a key file's one line: its tag, the key in hex and, in a public key, a name.
bool KeyLine(const std::string& text, const char* tag, std::string& hex) {
  std::istringstream line(text);
  std::string first;
  line >> first >> hex;
  return first == tag && !hex.empty();
}

// Writes a new file (refused when there is one) with `mode`, and syncs it.
bool WriteNew(const std::filesystem::path& file, const std::string& text, mode_t mode,
              std::string& error) {
  const std::string name = file.string();
  // O_EXCL makes creation fail when the name exists, even as a symbolic link, and the mode applies
  // from the moment the file appears (less the umask).
  const ScopedFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    error = name + ": " + std::strerror(errno);
    return false;
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t wrote = ::write(fd.get(), text.data() + written, text.size() - written);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote < 0) {
      error = name + ": " + std::strerror(errno);
      return false;
    }
    written += static_cast<std::size_t>(wrote);
  }
  if (::fsync(fd.get()) != 0) {
    error = name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::filesystem::path WithExtension(const std::filesystem::path& name, const char* extension) {
  // Appended rather than replaced, so line.2 becomes line.2.key and not line.key.
  return std::filesystem::path(name.string() + extension);
}

}  // namespace

SecretKey::~SecretKey() {
  sodium_memzero(bytes_.data(), bytes_.size());
}

// A move copies the bytes and then wipes the source, so the key does not linger in the old object.
SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) {
  sodium_memzero(other.bytes_.data(), other.bytes_.size());
}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  // Without this test, moving a key onto itself would wipe it.
  if (this != &other) {
    bytes_ = other.bytes_;
    sodium_memzero(other.bytes_.data(), other.bytes_.size());
  }
  return *this;
}

PublicKey SecretKey::publicKey() const {
  PublicKey key{};
  // The public half is part of libsodium's 64-byte secret key, so it is copied out, not computed.
  crypto_sign_ed25519_sk_to_pk(key.data(), bytes_.data());
  return key;
}

bool GenerateSigningKey(const std::filesystem::path& name, std::string& error) {
  if (!Ready(error)) {
    return false;
  }
  const std::filesystem::path secretFile = WithExtension(name, ".key");
  const std::filesystem::path publicFile = WithExtension(name, ".pub");
  for (const std::filesystem::path& file : {secretFile, publicFile}) {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link counts as a taken name too.
    // Checking both names first avoids making a key when either is taken.
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ignored))) {
      error = file.string() + ": there is a file of that name already";
      return false;
    }
  }
  SecretKey secret;
  PublicKey key{};
  crypto_sign_keypair(key.data(), secret.bytes().data());
  std::string secretText = std::string(kSecretTag) + " " + HexOf(secret.bytes()) + "\n";
  const bool written = WriteNew(secretFile, secretText, 0600, error);
  // Wiped before the result is tested, so that this buffer is cleared after a failed write as
  // well.
  sodium_memzero(secretText.data(), secretText.size());
  if (!written) {
    return false;
  }
  const std::string publicText =
      std::string(kPublicTag) + " " + HexOf(key) + " " + name.filename().string() + "\n";
  if (!WriteNew(publicFile, publicText, 0644, error)) {
    std::error_code ignored;
    // Left behind, the secret file would make the next try under this name fail the check above.
    std::filesystem::remove(secretFile, ignored);
    return false;
  }
  return true;
}

std::optional<SecretKey> ReadSecretKey(const std::filesystem::path& file, std::string& error) {
  if (!Ready(error)) {
    return std::nullopt;
  }
  std::string text;
  if (!ReadPrivateFile(file, kMaxKeyFileBytes, text, error)) {
    return std::nullopt;
  }
  std::string hex;
  SecretKey key;
  const bool read = KeyLine(text, kSecretTag, hex) && FromHex(hex, key.bytes());
  // Both outcomes pass through the wipe, which is why the result is kept in a variable first.
  sodium_memzero(text.data(), text.size());
  sodium_memzero(hex.data(), hex.size());
  if (!read) {
    error = file.string() + ": not a signing key of pgm key generate";
    return std::nullopt;
  }
  return key;
}

std::optional<PublicKey> ReadPublicKey(const std::filesystem::path& file, std::string& error) {
  if (!Ready(error)) {
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text;
  if (!in || !std::getline(in, text) || text.size() > kMaxKeyFileBytes) {
    error = file.string() + ": " +
            (in ? "not a public key of pgm key generate" : std::string(std::strerror(errno)));
    return std::nullopt;
  }
  std::string hex;
  PublicKey key{};
  if (!KeyLine(text, kPublicTag, hex) || !FromHex(hex, key)) {
    error = file.string() + ": not a public key of pgm key generate";
    return std::nullopt;
  }
  return key;
}

std::string Fingerprint(const PublicKey& key) {
  // The 32 hex digits kept are the first 16 bytes of the hash, not the whole digest.
  return "SHA256:" + Sha256Hex(std::span<const std::uint8_t>(key)).substr(0, 32);
}

Signature Sign(const SecretKey& key, std::span<const std::uint8_t> message) {
  Signature signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                       key.bytes().data());
  return signature;
}

bool Verify(const PublicKey& key, std::span<const std::uint8_t> message,
            const Signature& signature) {
  std::string error;
  return Ready(error) && crypto_sign_verify_detached(signature.data(), message.data(),
                                                     message.size(), key.data()) == 0;
}

namespace {

// Whoever may change what is trusted could have their own jobs run.
constexpr std::string_view kTrustHarm = "anyone could add a key";

}  // namespace

std::optional<TrustedKeys> TrustedKeys::Load(const std::filesystem::path& where,
                                             std::string& error) {
  std::error_code failure;
  std::vector<std::filesystem::path> files;
  if (!CheckTrustedPath(where, kTrustHarm, error)) {
    return std::nullopt;
  }
  if (std::filesystem::is_directory(where, failure)) {
    for (const auto& entry : std::filesystem::directory_iterator(where, failure)) {
      if (entry.path().extension() == ".pub") {
        files.push_back(entry.path());
      }
    }
    // A folder that cannot be opened yields an empty loop, so the error must be tested before the
    // files are counted; otherwise it would be reported as having no key.
    if (failure) {
      error = where.string() + ": " + failure.message();
      return std::nullopt;
    }
    // Folder order is unspecified; sorting makes the first file reported as bad the same from run
    // to run.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
      error = where.string() + ": no public key (.pub) in the folder";
      return std::nullopt;
    }
  } else {
    files.push_back(where);
  }
  std::vector<PublicKey> keys;
  for (const std::filesystem::path& file : files) {
    if (file != where && !CheckTrustedPath(file, kTrustHarm, error)) {
      return std::nullopt;
    }
    const std::optional<PublicKey> key = ReadPublicKey(file, error);
    // One unreadable key fails the whole load rather than leaving a shorter list in use.
    if (!key) {
      return std::nullopt;
    }
    keys.push_back(*key);
  }
  return TrustedKeys(std::move(keys));
}

bool TrustedKeys::Trusts(const PublicKey& key) const {
  return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

}  // namespace pgm::station
