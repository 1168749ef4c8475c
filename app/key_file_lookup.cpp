/*
 * Chooses between a key file the user named and the default one; the flag passed to LoadLinkKeys
 * is true just for a named file, whose absence is an error.
 */
#include "app/key_file_lookup.h"

namespace pgm::app {

bool LookUpLinkKeys(const std::string& keysFile, LinkKeys& keys, std::string& error) {
  const LinkKeysResult result = keysFile.empty()
                                    ? LoadLinkKeys(kDefaultLinkKeysPath, false, keys, error)
                                    : LoadLinkKeys(keysFile, true, keys, error);
  return result == LinkKeysResult::Ok;
}

}  // namespace pgm::app
