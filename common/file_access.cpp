#include "common/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/scoped_fd.h"

namespace pgm {
namespace {

// Temporary names differ per process and per attempt, so two writers never share one.
constexpr int kTemporaryNameAttempts = 16;

}  // namespace

int ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                  std::vector<std::uint8_t>& bytes) {
  const ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return kFileUnreadable;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return kFileUnreadable;
  }
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (size > maxBytes) {
    return kFileTooLarge;
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t got = ::read(fd.get(), data.data() + done, data.size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // A file that shrinks under the read is as unreadable as one that fails.
    if (got <= 0) {
      return kFileUnreadable;
    }
    done += static_cast<std::size_t>(got);
  }
  bytes = std::move(data);
  return kFileOk;
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : target_(std::move(target)) {}

AtomicFileWriter::~AtomicFileWriter() {
  Discard();
}

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

int AtomicFileWriter::Create() {
  Discard();
  const std::string stem = "." + target_.filename().string() + ".tmp-" + std::to_string(::getpid());
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::filesystem::path candidate =
        target_.parent_path() / (stem + "-" + std::to_string(attempt));
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = std::move(candidate);
      return 0;
    }
    if (errno != EEXIST) {
      return errno;
    }
  }
  return EEXIST;
}

int AtomicFileWriter::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) {
    return EBADF;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      const int error = put < 0 ? errno : EIO;
      Discard();
      return error;
    }
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

int AtomicFileWriter::Commit() {
  if (fd_ < 0) {
    return EBADF;
  }
  int error = 0;
  if (::fsync(fd_) != 0) {
    error = errno;
  }
  if (::close(fd_) != 0 && error == 0) {
    error = errno;
  }
  fd_ = -1;
  if (error == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    Discard();
    return error;
  }
  temporary_.clear();
  return 0;
}

}  // namespace pgm
