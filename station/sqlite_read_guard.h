#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace pgm::station {

// What lets a reader that may not make files beside a store in WAL mode (its folder is read
// only to it) read the store's main file alone, in SQLite's immutable mode, which takes no lock
// and ignores the log. That is right only while no writer is at work: in WAL mode the main file
// changes only by a checkpoint, which copies a log that is there, and the log is removed only by
// the last connection to close, once it holds the file's exclusive lock. The guard holds a share
// of SQLite's own shared lock on the file (an open file description lock, which SQLite's locks
// meet), so while it is held a log that appears stays: no log before and after a read means that
// no writer changed the file during it. A log that is there is read through SQLite's own way.
class SqliteReadGuard {
 public:
  // Waits while a writer holds the exclusive lock (a last connection closing); null with `error`
  // when the file cannot be opened or locked.
  static std::unique_ptr<SqliteReadGuard> Take(const std::filesystem::path& store,
                                               std::string& error);
  ~SqliteReadGuard();
  SqliteReadGuard(const SqliteReadGuard&) = delete;
  SqliteReadGuard& operator=(const SqliteReadGuard&) = delete;

  // Whether the store is without a log now (false when that cannot be told).
  bool NoLog() const;
  const std::filesystem::path& log() const { return log_; }

 private:
  SqliteReadGuard(int fd, std::filesystem::path log) : fd_(fd), log_(std::move(log)) {}

  int fd_;
  std::filesystem::path log_;
};

}  // namespace pgm::station
