#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>

#include "link/device_monitor.h"
#include "link/monitor_thread.h"

namespace pgm {
namespace {

class SimFolderMonitor final : public DeviceMonitor {
 public:
  explicit SimFolderMonitor(std::string folder) : folder_(std::move(folder)) {}
  ~SimFolderMonitor() override { Stop(); }

  bool Start(Callback onChange) override {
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
    const int fd = fd_;
    if (!thread_.Start(fd, [fd, onChange = std::move(onChange)] { Drain(fd, onChange); })) {
      Close();
      return false;
    }
    return true;
  }

  void Stop() override {
    thread_.Stop();
    Close();
  }

 private:
  // One call per batch of events read, if the batch touched any device socket.
  static void Drain(int fd, const Callback& onChange) {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    bool changed = false;
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got <= 0) {
        break;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        const std::string_view name(event->len > 0 ? event->name : "");
        if (name.size() > 5 && name.substr(name.size() - 5) == ".sock") {
          changed = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (changed) {
      onChange();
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
