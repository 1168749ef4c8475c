/*
 * Provides simulated boxes as sequenced-packet Unix sockets, so the link code can run against them
 * as against hardware. The enumerator lists a folder's socket names, reads slot and IDs out of the
 * name, and opens a box by claiming its lock file before connecting. The connection and its claim
 * live in one SimConnection, which the SimDevice handles share and which closes when the last of
 * them is released. Reads are serialized by a mutex; writes and CancelReads bypass it, so a
 * waiting read does not hold them up.
 */
#include "link/hid_sim.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "link/device_lock.h"
#include "link/sim_device_name.h"

namespace pgm {

// One connection to a simulated device, shared by the handles opened on it.
class SimConnection {
 public:
  SimConnection(int fd, std::unique_ptr<DeviceLock> lock) : fd_(fd), lock_(std::move(lock)) {}
  ~SimConnection() { ::close(fd_); }
  SimConnection(const SimConnection&) = delete;
  SimConnection& operator=(const SimConnection&) = delete;

  WriteResult Write(std::span<const std::uint8_t> report, int timeoutMs) {
    for (;;) {
      // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
      // could end the process; MSG_DONTWAIT leaves the waiting to poll, which has the time-out.
      const ssize_t sent = ::send(fd_, report.data(), report.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent >= 0) {
        return {};
      }
      if (errno == EINTR) {
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return {WriteStatus::Failed, errno};
      }
      // Only a full socket buffer is waited on. A poll that reports an error condition also counts
      // as ready, and the next send then returns the actual error.
      pollfd p{fd_, POLLOUT, 0};
      const int ready = ::poll(&p, 1, timeoutMs);
      if (ready == 0) {
        return {WriteStatus::TimedOut};
      }
      if (ready < 0 && errno != EINTR) {
        return {WriteStatus::Failed, errno};
      }
    }
  }

  // A shut-down read side wakes a blocked recv, which then reads the end of the connection.
  void CancelReads() { ::shutdown(fd_, SHUT_RD); }

  ReadResult Read(std::span<std::uint8_t> buffer, int timeoutMs) {
    // Held for the whole read, because the receive time-out is a property of the socket and
    // readTimeoutMs_ has to match it.
    std::lock_guard lock(readMutex_);
    const int flags = timeoutMs <= 0 ? MSG_DONTWAIT : 0;  // a zero SO_RCVTIMEO would never end
    if (timeoutMs > 0 && timeoutMs != readTimeoutMs_) {
      // The option takes seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
      timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      readTimeoutMs_ = timeoutMs;
    }
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), flags);
      if (got > 0) {
        return {ReadStatus::Data, static_cast<std::size_t>(got), 0};
      }
      if (got == 0) {
        return {ReadStatus::NotConnected, 0, 0};  // the box closed the connection
      }
      switch (errno) {
        case EINTR:
          continue;
        // With a time-out set, recv reports its expiry as EAGAIN, the same code a non-blocking
        // read gives when nothing is queued.
        case EAGAIN:
          return {ReadStatus::Timeout, 0, 0};
        case ECONNRESET:
        case ENOTCONN:
        case EPIPE:
          return {ReadStatus::NotConnected, 0, errno};
        default:
          return {ReadStatus::Failed, 0, errno};
      }
    }
  }

 private:
  const int fd_;
  // Released after the destructor closed the connection, so the next holder finds it closed.
  std::unique_ptr<DeviceLock> lock_;
  std::mutex readMutex_;
  // Time-out last set on the socket; -1 equals no positive value, so the first timed read sets the
  // option.
  int readTimeoutMs_ = -1;
};

namespace {

class SimDevice final : public HidDevice {
 public:
  explicit SimDevice(std::shared_ptr<SimConnection> connection)
      : connection_(std::move(connection)) {}
  WriteResult Write(std::span<const std::uint8_t> report, int timeoutMs) override {
    return connection_->Write(report, timeoutMs);
  }
  ReadResult Read(std::span<std::uint8_t> buffer, int timeoutMs) override {
    return connection_->Read(buffer, timeoutMs);
  }
  void CancelReads() override { connection_->CancelReads(); }

 private:
  std::shared_ptr<SimConnection> connection_;
};

bool IsSocketFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

int ConnectSimSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must fit with its terminating zero, hence >= rather than >: a 108-byte sun_path holds
  // at most 107 characters.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved because close may overwrite errno, which Open reports as the reason.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

SimHidEnumerator::SimHidEnumerator(std::string folder)
    : folder_(std::move(folder)), lockFolder_(LockFolder()) {}

bool SimHidEnumerator::Enumerate(std::vector<HidInterface>& out) {
  out.clear();
  std::error_code error;
  std::filesystem::directory_iterator it(folder_, error);
  if (error) {
    return false;
  }
  std::vector<std::string> names;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    // The length test drops a file called just ".sock", which has no name part.
    if (name.size() > 5 && name.ends_with(".sock")) {
      names.push_back(name);
    }
  }
  // A directory is read in no fixed order; sorting keeps positions comparable between
  // enumerations, which the updater's search by index depends on.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // A name that does not parse is still listed, with an empty slot, and so still takes up a
    // position; ReadAttributes refuses it later.
    const auto ids = ParseSimDeviceFileName(name);
    out.push_back({(std::filesystem::path(folder_) / name).string(), kInterfaceActive,
                   ids ? ids->name : std::string()});
  }
  return true;
}

bool SimHidEnumerator::ReadAttributes(const std::string& path, HidAttributes& out) {
  const auto ids = ParseSimDeviceFileName(std::filesystem::path(path).filename().string());
  if (!ids || !IsSocketFile(path)) {
    return false;
  }
  out.vendorId = ids->vendorId;
  out.productId = ids->productId;
  return true;
}

OpenResult SimHidEnumerator::Open(const std::string& path, HidAccess access) {
  std::lock_guard lock(mutex_);
  if (access == HidAccess::Write) {
    // The lock gives null when the path had no read open or its connection has already closed; the
    // write open then claims and connects like any other.
    if (auto shared = lastReadOpen_[path].lock()) {
      return {OpenStatus::Opened, std::make_shared<SimDevice>(std::move(shared))};
    }
  }
  // The claim first: a box that another program holds is not even connected.
  DeviceClaim claim = ClaimLockFile(path, lockFolder_);
  switch (claim.status) {
    case ClaimStatus::Claimed:
      break;
    case ClaimStatus::InUse:
      return {OpenStatus::InUse, nullptr, claim.holderPid};
    case ClaimStatus::Failed:
      return {OpenStatus::Failed, nullptr, 0, claim.error};
  }
  const int fd = ConnectSimSocket(path);
  if (fd < 0) {
    return {OpenStatus::Failed, nullptr, 0, errno};
  }
  // From here the connection owns the claim. After a failed connect the claim is still local and
  // goes with the return.
  auto connection = std::make_shared<SimConnection>(fd, std::move(claim.lock));
  if (access == HidAccess::Read) {
    // Kept as a weak pointer, so the map does not hold the box once its handles are gone.
    lastReadOpen_[path] = connection;
  }
  return {OpenStatus::Opened, std::make_shared<SimDevice>(std::move(connection))};
}

}  // namespace pgm
