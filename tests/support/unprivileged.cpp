/*
 * Lets tests meet permission checks that root would bypass, by forking children that switch to
 * nobody. One way runs a function in the child and brings its text back through a pipe; the other
 * executes the test binary again for the current test.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace pgm::test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotDrop = 125;

bool DropPrivileges() {
  if (::geteuid() != 0) {
    return true;
  }
  // The groups go first, because after setresuid the process may no longer change them. Setting
  // the real, effective and saved IDs together leaves no way back to root.
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0 && ::geteuid() == kNobody;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

std::optional<std::string> RunUnprivileged(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    return std::nullopt;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(pipeFds[0]);
    if (!DropPrivileges()) {
      ::_exit(kCannotDrop);
    }
    // The child leaves by _exit, so the forked copy neither runs the test program's exit handlers
    // nor flushes its buffered output a second time.
    const bool written = WriteAll(pipeFds[1], body());
    ::_exit(written ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  // Read to the end before waiting: a child whose text exceeds the pipe's capacity blocks until
  // someone reads. The end arrives only because the parent closed its own write end first.
  for (;;) {
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return text;
}

void GiveToUnprivileged(const std::filesystem::path& folder) {
  if (::geteuid() != 0) {
    return;
  }
  ::lchown(folder.c_str(), kNobody, kNobody);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    ::lchown(entry.path().c_str(), kNobody, kNobody);
  }
}

std::optional<int> RerunThisTestUnprivileged() {
  // This also ends the recursion: the rerun is no longer root, gets nullopt here and goes on to
  // the test's body.
  if (::geteuid() != 0) {
    return std::nullopt;
  }
  // Call this only from inside a running test, as there is no current test info elsewhere.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  const pid_t pid = ::fork();
  if (pid < 0) {
    return -1;
  }
  if (pid == 0) {
    if (!DropPrivileges()) {
      ::_exit(kCannotDrop);
    }
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter.data(), nullptr};
    ::execv(self, argv);
    ::_exit(kCannotDrop);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A passing rerun gives 0; one killed by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace pgm::test
