#include "station/sqlite_read_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_reason.h"

namespace pgm::station {
namespace {

// SQLite's shared lock on a database file: a read lock on 510 bytes after its pending byte
// (0x40000000); its exclusive lock is a write lock on the same bytes.
constexpr off_t kSharedFirst = 0x40000000 + 2;
constexpr off_t kSharedSize = 510;

}  // namespace

std::unique_ptr<SqliteReadGuard> SqliteReadGuard::Take(const std::filesystem::path& store,
                                                       std::string& error) {
  const int fd = ::open(store.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = FileReasonClause(FileReason::System(errno));
    return nullptr;
  }
  struct flock shared {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  shared.l_start = kSharedFirst;
  shared.l_len = kSharedSize;
  int locked = 0;
  while ((locked = ::fcntl(fd, F_OFD_SETLKW, &shared)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    error = FileReasonClause(FileReason::System(errno));
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<SqliteReadGuard>(new SqliteReadGuard(fd, store.string() + "-wal"));
}

SqliteReadGuard::~SqliteReadGuard() {
  ::close(fd_);
}

bool SqliteReadGuard::NoLog() const {
  std::error_code error;
  const bool there = std::filesystem::exists(log_, error);
  return !there && !error;
}

}  // namespace pgm::station
