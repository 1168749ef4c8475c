// Storage as slow as a USB stick: every fsync takes a second before it is done. Preloaded
// into pgm, it holds a save at the point where a stop signal used to strand its temporary file.
#include <dlfcn.h>
#include <time.h>

#include <cerrno>

extern "C" int fsync(int fd) {
  timespec pause{1, 0};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}
