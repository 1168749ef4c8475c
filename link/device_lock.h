#pragma once

#include <memory>
#include <string>
#include <utility>

#include "common/scoped_fd.h"

namespace pgm {

// A box taken by this program: an exclusive advisory lock (flock) held until this goes. The
// system drops such a lock with its holder, so a program that was killed leaves the box free.
class DeviceLock {
 public:
  // A lock file at `lockFile` is removed, still under the lock, when this goes.
  explicit DeviceLock(int fd, std::string lockFile = {});
  ~DeviceLock();
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

 private:
  ScopedFd fd_;
  std::string lockFile_;
};

enum class ClaimStatus { Claimed, InUse, Failed };

struct [[nodiscard]] DeviceClaim {
  ClaimStatus status = ClaimStatus::Failed;
  std::unique_ptr<DeviceLock> lock;  // Claimed
  int holderPid = 0;                 // InUse: the holding process, 0 when the system hides it
  int error = 0;                     // Failed: the system error number
};

// Locks the device node itself (a hidraw node), opened for reading and writing, so a node this
// user may not use fails here with the system's reason.
DeviceClaim ClaimDeviceNode(const std::string& nodePath);

// Locks the file named after `devicePath` (made absolute) in `lockFolder`, for a device that
// cannot be opened as a file (a simulated box's socket). The holder writes its PID into it.
DeviceClaim ClaimLockFile(const std::string& devicePath, const std::string& lockFolder);

// Where lock files go: /run/lock when this user may write there, else the runtime folder
// ($XDG_RUNTIME_DIR), else the temporary folder.
std::string LockFolder();

// The lock file's name for `devicePath`: "pgm-", the absolute path with '%' and '/' escaped
// as "%25" and "%2F", and ".lock".
std::string LockFileName(const std::string& devicePath);

}  // namespace pgm
