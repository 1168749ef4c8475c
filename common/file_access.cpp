#include "common/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// Opens a regular file for reading; on Ok `fd` holds it and `size` is its length. The kind is
// checked before the open: opening a FIFO for reading waits for a writer.
FileReadResult OpenRegularFile(const std::filesystem::path& path, int& fd, std::uintmax_t& size) {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) {
    return Unreadable(errno);
  }
  FileReadResult refusal;
  if (!IsReadableKind(named, refusal)) {
    return refusal;
  }
  // Non-blocking, so a file swapped for a FIFO between the two looks cannot hold the open.
  ScopedFd opened(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (opened.get() < 0) {
    return Unreadable(errno);
  }
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) {
    return Unreadable(errno);
  }
  if (!IsReadableKind(info, refusal)) {
    return refusal;
  }
  if (info.st_dev != named.st_dev || info.st_ino != named.st_ino) {
    return Unreadable(FileReason{FileReason::Kind::Changed});
  }
  size = static_cast<std::uintmax_t>(info.st_size);
  fd = opened.release();
  return {FileReadStatus::Ok, {}, size};
}

// Fills `data` from the file's start.
FileReadResult ReadInto(int fd, std::vector<std::uint8_t>& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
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
  return {};
}

}  // namespace

FileReadResult ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                             std::vector<std::uint8_t>& bytes) {
  int raw = -1;
  std::uintmax_t size = 0;
  if (FileReadResult opened = OpenRegularFile(path, raw, size);
      opened.status != FileReadStatus::Ok) {
    return opened;
  }
  const ScopedFd fd(raw);
  if (size > maxBytes) {
    return {FileReadStatus::TooLarge, FileReason::System(EFBIG), size};
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  if (FileReadResult read = ReadInto(fd.get(), data); read.status != FileReadStatus::Ok) {
    return read;
  }
  bytes = std::move(data);
  return {FileReadStatus::Ok, {}, size};
}

FileReadResult ReadFileStart(const std::filesystem::path& path, std::size_t count,
                             std::vector<std::uint8_t>& bytes) {
  int raw = -1;
  std::uintmax_t size = 0;
  if (FileReadResult opened = OpenRegularFile(path, raw, size);
      opened.status != FileReadStatus::Ok) {
    return opened;
  }
  const ScopedFd fd(raw);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::min<std::uintmax_t>(size, count)));
  if (FileReadResult read = ReadInto(fd.get(), data); read.status != FileReadStatus::Ok) {
    return read;
  }
  bytes = std::move(data);
  return {FileReadStatus::Ok, {}, size};
}

}  // namespace pgm
