/*
 * Walks from a path up to the root and stops at the first owner or write permission that would let
 * another user change what the path names. CheckTrustedPath judges the path itself with CheckOne,
 * then the folders above it as given, then those above its resolved form. The first fault fills
 * the error and ends the check.
 */
#include "common/trusted_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pgm {
namespace {

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // An unknown user gives 0 with found left null, so both are tested. The name points into buffer
  // and is copied into the returned string.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return entry.pw_name;
  }
  return "user " + std::to_string(uid);
}

bool OwnerMayBeTrusted(uid_t owner) {
  return owner == 0 || owner == ::geteuid();
}

// One path of the chain, its links followed. `above` names the path it holds, for a folder
// above it; empty for the path itself.
bool CheckOne(const std::filesystem::path& at, const std::filesystem::path& above,
              std::string_view harm, std::string& error) {
  struct stat status {};
  if (::stat(at.c_str(), &status) != 0) {
    error = at.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!OwnerMayBeTrusted(status.st_uid)) {
    const uid_t user = ::geteuid();
    error = at.string() + ": owned by " + UserName(status.st_uid) +
            (user == 0 ? ", not by root" : ", neither root nor " + UserName(user)) +
            " (chown root " + at.string() + ")";
    return false;
  }
  const bool othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  const bool stickyFolder = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
  // A folder of mode 1777 therefore passes when it lies above the path, but fails when it is the
  // path itself, where others could add entries.
  if (othersMayWrite && (above.empty() || !stickyFolder)) {
    const std::string consequence = above.empty()
                                        ? std::string(harm)
                                        : "anyone could put another in place of " + above.string();
    error = at.string() + ": group or others may write it, so " + consequence + " (chmod go-w " +
            at.string() + ")";
    return false;
  }
  return true;
}

// Every folder above `path` (absolute), nearest first.
bool CheckFoldersAbove(const std::filesystem::path& path, std::string& error) {
  std::filesystem::path below = path;
  for (std::filesystem::path folder = path.parent_path(); !folder.empty();
       folder = folder.parent_path()) {
    if (!CheckOne(folder, below, {}, error)) {
      return false;
    }
    // The root is its own parent, so without this break the loop would never end.
    if (folder == folder.parent_path()) {
      break;
    }
    below = folder;
  }
  return true;
}

}  // namespace

bool CheckTrustedPath(const std::filesystem::path& path, std::string_view harm,
                      std::string& error) {
  if (!CheckOne(path, {}, harm, error)) {
    return false;
  }
  std::error_code failure;
  std::filesystem::path given = std::filesystem::absolute(path, failure);
  if (failure) {
    error = path.string() + ": " + failure.message();
    return false;
  }
  // A trailing slash leaves an empty last part; without this step the folder keys would be judged
  // again as a folder above itself, and would not equal its resolved form.
  if (!given.has_filename()) {
    given = given.parent_path();  // "keys/" names the folder keys
  }
  if (!CheckFoldersAbove(given, error)) {
    return false;
  }
  // canonical follows every link, so a difference from the given path means there is a second
  // chain of folders to judge.
  const std::filesystem::path resolved = std::filesystem::canonical(path, failure);
  if (failure) {
    error = path.string() + ": " + failure.message();
    return false;
  }
  // The path itself was judged through its links already.
  return resolved == given || CheckFoldersAbove(resolved, error);
}

}  // namespace pgm
