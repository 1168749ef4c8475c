#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "link/hid.h"

namespace pgm {

class SimConnection;

// Simulated devices: the SOCK_SEQPACKET sockets named VVVV-PPPP-NAME.sock in one folder, listed
// in file-name order. Each message either way is one whole report.
class SimHidEnumerator final : public HidEnumerator {
 public:
  // Each box is claimed through a lock file in LockFolder().
  explicit SimHidEnumerator(std::string folder);

  bool Enumerate(std::vector<HidInterface>& out) override;
  bool ReadAttributes(const std::string& path, HidAttributes& out) override;
  // A Write open shares the connection of the last Read open of the same path while that is
  // still open, so a console's two handles are one connection, as the box expects.
  OpenResult Open(const std::string& path, HidAccess access) override;

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::string lockFolder_;
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<SimConnection>> lastReadOpen_;
};

// Connects to the socket at `path`; the file descriptor, or -1 with errno set.
int ConnectSimSocket(const std::string& path);

}  // namespace pgm
