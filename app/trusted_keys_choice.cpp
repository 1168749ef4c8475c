/*
 * Settles where the trusted keys come from, an explicit choice going before the station's folder,
 * and loads them; finding no place to load from counts as success with no keys.
 */
#include "app/trusted_keys_choice.h"

#include <filesystem>
#include <system_error>

namespace pgm::app {

bool ChooseTrustedKeys(const std::string& trust, std::optional<station::TrustedKeys>& keys,
                       std::string& whyNone, std::string& error) {
  std::string where = trust;
  std::error_code ignored;
  // The error_code overload does not throw; a folder that cannot be examined is treated like one
  // that does not exist.
  if (where.empty() && std::filesystem::is_directory(station::kTrustedKeysFolder, ignored)) {
    where = station::kTrustedKeysFolder;
  }
  if (where.empty()) {
    keys.reset();
    whyNone = std::string("no key to check its signer against (--trust, or ") +
              station::kTrustedKeysFolder + "/)";
    return true;
  }
  keys = station::TrustedKeys::Load(where, error);
  if (!keys) {
    error = "--trust: " + error;
    return false;
  }
  return true;
}

}  // namespace pgm::app
