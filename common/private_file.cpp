/*
 * Refuses files of secrets that are not regular files or that give group or others any permission,
 * with a message naming the file. CheckPrivateFile judges by path and goes on to the owner and the
 * folders above through CheckTrustedPath; ReadPrivateFile judges the open descriptor and then
 * reads from it.
 */
#include "common/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/scoped_fd.h"
#include "common/trusted_path.h"

namespace pgm {

bool CheckPrivateFile(const std::filesystem::path& file, std::string& error) {
  const std::string name = file.string();
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) {
    error = name + ": " + std::strerror(errno);
    return false;
  }
  // stat follows links, so a link to a regular file passes and the mode tested is that of its
  // target.
  if (!S_ISREG(status.st_mode)) {
    error = name + ": not a regular file";
    return false;
  }
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    error = name + ": group or others may read or write it (chmod 600 " + name + ")";
    return false;
  }
  return CheckTrustedPath(file, "anyone could change the secret", error);
}

bool ReadPrivateFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& text,
                     std::string& error) {
  const std::string name = file.string();
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, so the type check
  // below gets to refuse it. O_NOCTTY keeps a terminal from becoming the controlling one.
  const ScopedFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    error = name + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    error = name + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = name + ": not a regular file";
    return false;
  }
  // Anyone else who may read it holds the secret; anyone else who may write it can change it.
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    error = name + ": group or others may read or write it (chmod 600 " + name + ")";
    return false;
  }
  if (static_cast<std::size_t>(status.st_size) > maxBytes) {
    error = name + ": longer than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  std::string read;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      error = name + ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) {
      break;
    }
    read.append(buffer, static_cast<std::size_t>(got));
    // The file may grow after fstat, so the limit is applied again to what was really read.
    if (read.size() > maxBytes) {
      error = name + ": longer than " + std::to_string(maxBytes) + " bytes";
      return false;
    }
  }
  // The caller's text changes only here, after the whole file has been read.
  text = std::move(read);
  return true;
}

}  // namespace pgm
