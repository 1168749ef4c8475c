#include "link/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pgm {
namespace {

// The PID that /proc/locks names for the flock on the file open as `fd`; 0 when none is listed.
int FlockHolder(int fd) {
  struct stat file {};
  if (::fstat(fd, &file) != 0) {
    return 0;
  }
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:678 0 EOF"; a waiter's line has "->" after the number.
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    fields >> number >> kind >> mode >> access >> pid >> where;
    if (kind == "FLOCK" && where == id) {
      return std::atoi(pid.c_str());
    }
  }
  return 0;
}

// The PID a holder wrote into its lock file; 0 when it is not (yet) there.
int WrittenHolder(int fd) {
  char text[32] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  int pid = 0;
  if (got > 0) {
    std::from_chars(text, text + got, pid);
  }
  return pid;
}

// Takes the lock on `fd` without waiting: 0, or the system error number (EWOULDBLOCK when
// another open file holds it).
int TryLock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

bool Writable(const std::string& folder) {
  return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Whether `fd` is still the file at `path`: a holder that let go may have removed it after this
// program opened it, and a lock on a removed file keeps nobody out.
bool StillNamed(int fd, const std::string& path) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

DeviceLock::DeviceLock(int fd, std::string lockFile) : fd_(fd), lockFile_(std::move(lockFile)) {}

DeviceLock::~DeviceLock() {
  if (!lockFile_.empty()) {
    ::unlink(lockFile_.c_str());
  }
}

DeviceClaim ClaimDeviceNode(const std::string& nodePath) {
  ScopedFd fd(::open(nodePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    return {ClaimStatus::Failed, nullptr, 0, errno};
  }
  if (const int error = TryLock(fd.get()); error == EWOULDBLOCK) {
    return {ClaimStatus::InUse, nullptr, FlockHolder(fd.get()), 0};
  } else if (error != 0) {
    return {ClaimStatus::Failed, nullptr, 0, error};
  }
  return {ClaimStatus::Claimed, std::make_unique<DeviceLock>(fd.release())};
}

std::string LockFileName(const std::string& devicePath) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::weakly_canonical(devicePath, ignored);
  if (absolute.empty()) {
    absolute = std::filesystem::absolute(devicePath, ignored).lexically_normal();
  }
  std::string name = "pgm-";
  for (const char c : absolute.string()) {
    if (c == '%') {
      name += "%25";
    } else if (c == '/') {
      name += "%2F";
    } else {
      name += c;
    }
  }
  return name + ".lock";
}

DeviceClaim ClaimLockFile(const std::string& devicePath, const std::string& lockFolder) {
  const std::string path = (std::filesystem::path(lockFolder) / LockFileName(devicePath)).string();
  for (;;) {
    // An existing file is opened without O_CREAT, which a sticky folder refuses on another
    // user's file; a new one is made usable by every user of the box.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd < 0 && errno == EEXIST) {
        continue;
      }
      if (fd >= 0) {
        ::fchmod(fd, 0666);
      }
    }
    if (fd < 0) {
      return {ClaimStatus::Failed, nullptr, 0, errno};
    }
    ScopedFd owned(fd);
    if (const int error = TryLock(fd); error == EWOULDBLOCK) {
      const int written = WrittenHolder(fd);
      return {ClaimStatus::InUse, nullptr, written != 0 ? written : FlockHolder(fd), 0};
    } else if (error != 0) {
      return {ClaimStatus::Failed, nullptr, 0, error};
    }
    if (!StillNamed(fd, path)) {
      continue;  // locked a file its holder removed on letting go: open the one there now
    }
    // Only a hint for whoever finds the box taken; the lock itself is what counts.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
      [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return {ClaimStatus::Claimed, std::make_unique<DeviceLock>(owned.release(), path)};
  }
}

std::string LockFolder() {
  if (Writable("/run/lock")) {
    return "/run/lock";
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && Writable(runtime)) {
    return runtime;
  }
  std::error_code ignored;
  return std::filesystem::temp_directory_path(ignored).string();
}

}  // namespace pgm
