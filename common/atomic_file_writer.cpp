#include "common/atomic_file_writer.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "common/scoped_fd.h"

namespace pgm {
namespace {

// The system's own bound on the links of one path name.
constexpr int kMaxLinkHops = 40;

// A short name of fixed length, so the temporary file fits beside a target of any legal name.
constexpr std::string_view kTemporaryPrefix = ".pgm-";
constexpr std::size_t kTemporaryRandomCharacters = 10;
constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
static_assert(kNameCharacters.size() == 64);
constexpr int kTemporaryNameAttempts = 8;

// The file a name leads to, each symbolic link's target taken relative to the link's folder.
// A link to a missing file leads to that file, which the replacement creates.
int FollowLinks(const std::filesystem::path& name, std::filesystem::path& file) {
  std::filesystem::path current = name;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        return errno;
      }
      file = current;
      return 0;
    }
    if (!S_ISLNK(info.st_mode)) {
      file = current;
      return 0;
    }
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) {
      return error.value();
    }
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return ELOOP;
}

int TemporaryName(const std::filesystem::path& folder, std::filesystem::path& name) {
  std::array<unsigned char, kTemporaryRandomCharacters> random{};
  const ssize_t got = ::getrandom(random.data(), random.size(), 0);
  if (got < 0) {
    return errno;
  }
  if (static_cast<std::size_t>(got) != random.size()) {
    return EAGAIN;
  }
  std::string leaf(kTemporaryPrefix);
  for (const unsigned char value : random) {
    leaf += kNameCharacters[value % kNameCharacters.size()];
  }
  name = folder / leaf;
  return 0;
}

// Makes the rename itself durable. A folder that cannot be synced does not undo the
// replacement that already happened, so it does not fail the save.
void SyncFolder(const std::filesystem::path& folder) {
  const ScopedFd fd(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) {
    ::fsync(fd.get());
  }
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, NewFileMode mode)
    : target_(std::move(target)), mode_(mode) {}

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

FileWriteResult AtomicFileWriter::Create() {
  Discard();
  oldMode_.reset();
  if (const int error = FollowLinks(target_, replaced_); error != 0) {
    return {error};
  }
  struct stat old {};
  if (::stat(replaced_.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) {
      return {EISDIR};
    }
    // The rename needs only the folder's permission; a file its owner made read-only is
    // refused as writing into it would be.
    if (::faccessat(AT_FDCWD, replaced_.c_str(), W_OK, AT_EACCESS) != 0) {
      return {errno};
    }
    oldMode_ = old.st_mode & 07777;
  } else if (errno != ENOENT) {
    return {errno};
  }
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::filesystem::path candidate;
    if (const int error = TemporaryName(replaced_.parent_path(), candidate); error != 0) {
      return {error};
    }
    // A new file gets the usual 0666 less the umask; a replaced one its own bits at Commit. An
    // owner's file is the owner's alone from its first byte.
    const mode_t bits = mode_ == NewFileMode::OwnerOnly ? 0600 : 0666;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = std::move(candidate);
      return {};
    }
    if (errno != EEXIST) {
      return {errno};
    }
  }
  return {EEXIST};
}

FileWriteResult AtomicFileWriter::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) {
    return {EBADF};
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
      return {error};
    }
    done += static_cast<std::size_t>(put);
  }
  return {};
}

FileWriteResult AtomicFileWriter::Commit() {
  if (fd_ < 0) {
    return {EBADF};
  }
  int error = 0;
  const std::optional<mode_t> bits =
      mode_ == NewFileMode::OwnerOnly ? std::optional<mode_t>(0600) : oldMode_;
  if (bits && ::fchmod(fd_, *bits) != 0) {
    error = errno;
  }
  if (error == 0 && ::fsync(fd_) != 0) {
    error = errno;
  }
  if (::close(fd_) != 0 && error == 0) {
    error = errno;
  }
  fd_ = -1;
  if (error == 0 && ::rename(temporary_.c_str(), replaced_.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    Discard();
    return {error};
  }
  temporary_.clear();
  SyncFolder(replaced_.parent_path());
  return {};
}

FileWriteResult ReplaceFile(const std::filesystem::path& target, std::string_view bytes,
                            NewFileMode mode) {
  AtomicFileWriter writer(target, mode);
  FileWriteResult result = writer.Create();
  if (result.ok()) {
    result =
        writer.Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  if (result.ok()) {
    result = writer.Commit();
  }
  return result;
}

}  // namespace pgm
