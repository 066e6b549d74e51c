/*
 * Opens a path, or takes over a descriptor, and keeps it only after checking that it is a regular
 * file open for reading; a refused descriptor is closed there. Reads always pass an explicit
 * offset through pread or preadv, so the descriptor's own position is never used or moved.
 */
#include "link/delivery_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brevant {

namespace {

// Why a descriptor cannot be sent from; empty when it can.
std::string Unusable(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return std::strerror(errno);
  if (S_ISDIR(info.st_mode))
    return "a folder, not a file";
  if (!S_ISREG(info.st_mode))
    return "not a plain file";
  const int flags = ::fcntl(fd, F_GETFL);
  // Masking with O_ACCMODE is needed because O_RDONLY is zero and cannot be tested as a bit; a
  // write-only descriptor is refused.
  if (flags < 0 || ((flags & O_ACCMODE) != O_RDONLY && (flags & O_ACCMODE) != O_RDWR))
    return "not open for reading";
  return {};
}

}  // namespace

std::shared_ptr<const DeliveryFile> DeliveryFile::Open(const std::string& path,
                                                       std::string* error) {
  // O_NONBLOCK keeps opening a FIFO from waiting for a writer, and O_NOFOLLOW makes a symlink at
  // the last step fail with ELOOP, reported below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    if (error != nullptr)
      *error = errno == ELOOP ? "a symbolic link, not a file" : std::strerror(errno);
    return nullptr;
  }
  return Adopt(fd, error);
}

std::shared_ptr<const DeliveryFile> DeliveryFile::Adopt(int descriptor, std::string* error) {
  if (descriptor < 0) {
    if (error != nullptr)
      *error = "no file";
    return nullptr;
  }
  // Open's descriptor also reaches this check, so it is closed here too when refused.
  if (std::string why = Unusable(descriptor); !why.empty()) {
    ::close(descriptor);
    if (error != nullptr)
      *error = std::move(why);
    return nullptr;
  }
  return std::shared_ptr<const DeliveryFile>(new DeliveryFile(descriptor));
}

DeliveryFile::~DeliveryFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

std::optional<std::uint64_t> DeliveryFile::Size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t DeliveryFile::ReadAt(const iovec& part, std::uint64_t offset) const {
  auto* buffer = static_cast<std::uint8_t*>(part.iov_base);
  std::size_t total = 0;
  // Restarts on EINTR and continues after short reads, stopping at end of file (0) or an error.
  // With 300 bytes left and a 1024-byte part, it reads 300, then 0, and returns 300.
  while (total < part.iov_len) {
    const ssize_t n =
        ::pread(fd_, buffer + total, part.iov_len - total, static_cast<off_t>(offset + total));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

std::uint64_t DeliveryFile::ReadAt(const iovec* parts, std::size_t count,
                                   std::uint64_t offset) const {
  for (;;) {
    // A short count is returned as it is, without another call.
    const ssize_t n = ::preadv(fd_, parts, static_cast<int>(count), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR)
      continue;
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
  }
}

}  // namespace brevant
