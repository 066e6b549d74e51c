#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace brevant {

// A file a delivery job sends, open for reading. Opening never follows a
// symlink at the path's last step and never blocks, and only a regular file
// is taken: a FIFO, a device or a folder where the file should be is refused
// with the reason. Whoever starts the job opens the file, so what goes out is
// what was checked, even if the name is given to another file afterwards.
// Reads take their offset, so one file may serve several jobs at once.
class DeliveryFile {
 public:
  static std::shared_ptr<const DeliveryFile> Open(const std::string& path, std::string* error);
  // Takes over a descriptor (handed over by another process): it must be a
  // regular file open for reading; refused (and closed) otherwise.
  static std::shared_ptr<const DeliveryFile> Adopt(int descriptor, std::string* error);

  ~DeliveryFile();
  DeliveryFile(const DeliveryFile&) = delete;
  DeliveryFile& operator=(const DeliveryFile&) = delete;

  int Descriptor() const { return fd_; }
  // The size now; nothing when it can no longer be read.
  std::optional<std::uint64_t> Size() const;
  // The bytes at `offset` into the part, as many as there are up to its
  // length; fewer only at the end of the file or at a read error.
  std::uint64_t ReadAt(const iovec& part, std::uint64_t offset) const;
  // The bytes at `offset` into the parts in turn, in one system call: however
  // many it gave (0 at an error).
  std::uint64_t ReadAt(const iovec* parts, std::size_t count, std::uint64_t offset) const;

 private:
  explicit DeliveryFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace brevant
