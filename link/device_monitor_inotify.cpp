/*
 * Watches one folder through inotify and turns the creation, deletion and renaming of socket files
 * in it into batches of device changes. StartReporting opens the descriptor, adds the watch and
 * hands both descriptor and callback to a thread, which runs Drain to empty the queue. Stop, also
 * run by the destructor and before a new start, undoes this.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "link/device_monitor.h"
#include "link/monitor_thread.h"

namespace pgm {
namespace {

class SimFolderMonitor final : public DeviceMonitor {
 public:
  explicit SimFolderMonitor(std::string folder) : folder_(std::move(folder)) {}
  ~SimFolderMonitor() override { Stop(); }

  bool StartReporting(ChangesCallback onChanges) override {
    Stop();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
      return false;
    }
    if (::inotify_add_watch(fd_, folder_.c_str(),
                            IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
      Close();
      return false;
    }
    // The thread gets its own copies of descriptor and folder, so Drain touches no member.
    const int fd = fd_;
    if (!thread_.Start(fd, [fd, folder = folder_, onChanges = std::move(onChanges)] {
          Drain(fd, folder, onChanges);
        })) {
      Close();
      return false;
    }
    return true;
  }

  void Stop() override {
    // The thread goes first, because Drain reads from the descriptor that Close gives back.
    thread_.Stop();
    Close();
  }

 private:
  // One call per batch of events read, if the batch touched any device socket.
  static void Drain(int fd, const std::string& folder, const ChangesCallback& onChanges) {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    std::vector<DeviceChange> changes;
    for (;;) {
      // The descriptor is non-blocking, so an empty queue ends the loop with an error instead of
      // hanging the thread.
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got <= 0) {
        break;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        const std::string_view name(event->len > 0 ? event->name : "");
        if (name.size() > 5 && name.substr(name.size() - 5) == ".sock") {
          const bool added = (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
          changes.push_back({added ? DeviceChange::Kind::Added : DeviceChange::Kind::Removed,
                             folder + "/" + std::string(name)});
        }
        // Events vary in length: a 16-byte header with a len of 16 puts the next event 32 bytes
        // on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (!changes.empty()) {
      onChanges(changes);
    }
  }

  void Close() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

  std::string folder_;
  int fd_ = -1;
  MonitorThread thread_;
};

}  // namespace

std::unique_ptr<DeviceMonitor> MakeSimFolderMonitor(std::string folder) {
  return std::make_unique<SimFolderMonitor>(std::move(folder));
}

}  // namespace pgm
