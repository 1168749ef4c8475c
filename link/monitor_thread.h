#pragma once

#include <functional>
#include <thread>

namespace pgm {

// A thread that waits on one notification descriptor and on its own stop signal, and calls
// `onReadable` whenever the descriptor has something to read.
class MonitorThread {
 public:
  MonitorThread() = default;
  ~MonitorThread();
  MonitorThread(const MonitorThread&) = delete;
  MonitorThread& operator=(const MonitorThread&) = delete;

  bool Start(int fd, std::function<void()> onReadable);
  void Stop();

 private:
  int stopFd_ = -1;
  std::thread thread_;
};

}  // namespace pgm
