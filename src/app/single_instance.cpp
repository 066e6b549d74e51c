/*
 * Keeps an exclusive, non-blocking flock on a lock file, with the open descriptor owned by a
 * move-only guard. Closing that descriptor releases the lock, whether through the destructor or
 * through move-assignment onto a guard that already holds one. Acquire turns a name into a path
 * through LockPath, then passes it to AcquireFile, which opens the file, checks it and locks it.
 * RaiseOpenFileLimit is a separate helper that lifts the process's descriptor soft limit.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/exe_dir.h"
#include "files/files.h"

namespace brevant {

std::optional<std::string> SingleInstanceGuard::LockPath(const std::string& name,
                                                         std::string* why) {
  // With no private folder, the reason from PrivateRuntimeDirectory is passed on in *why, and no
  // path is built.
  const auto folder = PrivateRuntimeDirectory(why);
  if (!folder)
    return std::nullopt;
  return (*folder / name).string();
}

std::optional<SingleInstanceGuard> SingleInstanceGuard::Acquire(const std::string& name,
                                                                std::string* problem) {
  std::string why;
  const auto path = LockPath(name, &why);
  if (!path) {
    // This message is set only when the folder is missing. A lock held by another process returns
    // nothing from AcquireFile and leaves *problem empty, and callers use that to tell the two
    // cases apart.
    if (problem != nullptr)
      *problem = "no private folder for Brevant's lock: " + why;
    return std::nullopt;
  }
  return AcquireFile(*path, problem);
}

std::optional<SingleInstanceGuard> SingleInstanceGuard::AcquireFile(const std::string& path,
                                                                    std::string* problem) {
  // O_NOFOLLOW makes a symbolic link as the last path element fail with ELOOP. O_NONBLOCK keeps
  // open from waiting on a FIFO. A file created here gets mode 0600.
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  struct stat info {};
  // open also succeeds on a FIFO or a device, so fstat and S_ISREG refuse anything but a regular
  // file. errno is read in the message before close can change it.
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (problem != nullptr) {
      *problem = fd < 0 && errno == ELOOP ? path + " is a symbolic link, not a lock file"
                 : fd < 0                 ? path + ": " + std::strerror(errno)
                          : path + " is " + EntryKind(info.st_mode) + ", not a lock file";
    }
    if (fd >= 0)
      ::close(fd);
    return std::nullopt;
  }
  // With LOCK_NB, a lock held elsewhere fails at once instead of waiting. No *problem is set,
  // because this case means another copy runs.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return SingleInstanceGuard(fd);
}

SingleInstanceGuard::SingleInstanceGuard(SingleInstanceGuard&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

SingleInstanceGuard& SingleInstanceGuard::operator=(SingleInstanceGuard&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    // The source is left with -1, so its destructor closes nothing and the lock stays with this
    // guard.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (fd_ >= 0)
    ::close(fd_);
}

void RaiseOpenFileLimit() {
  struct rlimit limit {};
  // The soft limit is only ever raised, never lowered. A failing getrlimit or setrlimit leaves the
  // limit as it was, with no report.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace brevant
