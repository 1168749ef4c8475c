/*
 * Runs a callback on its own thread whenever a descriptor is readable; the thread sleeps in poll
 * on that descriptor and on an eventfd, which Stop writes to end it.
 */
#include "link/monitor_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace pgm {

MonitorThread::~MonitorThread() {
  Stop();
}

bool MonitorThread::Start(int fd, std::function<void()> onReadable) {
  // A thread that ended by itself stays joinable, so Start refuses until Stop has joined it.
  if (thread_.joinable()) {
    return false;
  }
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) {
    return false;
  }
  thread_ = std::thread([fd, stop = stopFd_, onReadable = std::move(onReadable)] {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
      fds[0].revents = 0;
      fds[1].revents = 0;
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        return;
      }
      // Stop wins over pending input: with both ready, the callback is not run again.
      if ((fds[1].revents & POLLIN) != 0) {
        return;
      }
      if ((fds[0].revents & POLLIN) != 0) {
        onReadable();
      } else if (fds[0].revents != 0) {
        return;  // the notification descriptor failed
      }
    }
  });
  return true;
}

void MonitorThread::Stop() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (stopFd_ >= 0) {
    ::close(stopFd_);
    stopFd_ = -1;
  }
}

}  // namespace pgm
