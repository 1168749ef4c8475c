#include "common/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/scoped_fd.h"

namespace pgm {
namespace {

FileReadResult Unreadable(FileReason reason) {
  return {FileReadStatus::Unreadable, reason};
}

FileReadResult Unreadable(int error) {
  return Unreadable(FileReason::System(error));
}

// Only a regular file is read: a folder and every other kind of file are refused by their kind.
bool IsReadableKind(const struct stat& info, FileReadResult& refusal) {
  if (S_ISREG(info.st_mode)) {
    return true;
  }
  refusal = Unreadable(S_ISDIR(info.st_mode) ? FileReason{FileReason::Kind::Folder}
                                             : FileReason{FileReason::Kind::NotRegularFile});
  return false;
}

}  // namespace

FileReadResult ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                             std::vector<std::uint8_t>& bytes) {
  // The kind is checked before the open: opening a FIFO for reading waits for a writer.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) {
    return Unreadable(errno);
  }
  FileReadResult refusal;
  if (!IsReadableKind(named, refusal)) {
    return refusal;
  }
  // Non-blocking, so a file swapped for a FIFO between the two looks cannot hold the open.
  const ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    return Unreadable(errno);
  }
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) {
    return Unreadable(errno);
  }
  if (!IsReadableKind(opened, refusal)) {
    return refusal;
  }
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    return Unreadable(FileReason{FileReason::Kind::Changed});
  }
  const auto size = static_cast<std::uintmax_t>(opened.st_size);
  if (size > maxBytes) {
    return {FileReadStatus::TooLarge, FileReason::System(EFBIG), size};
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t got = ::read(fd.get(), data.data() + done, data.size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return Unreadable(errno);
    }
    // A file that shrinks under the read is as unreadable as one whose read fails.
    if (got == 0) {
      return Unreadable(FileReason{FileReason::Kind::Changed});
    }
    done += static_cast<std::size_t>(got);
  }
  bytes = std::move(data);
  return {FileReadStatus::Ok, {}, size};
}

}  // namespace pgm
